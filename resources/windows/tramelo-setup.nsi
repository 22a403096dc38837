; The per-user installer of Tramelo Pro (NSIS 3, built by scripts/package-windows).
;
; It installs the deployed program folder as {root}\wefton, root being
; %LOCALAPPDATA%\Programs\Tramelo Pro unless the user picks another folder:
; the self-update replaces {root}\wefton by a folder it makes beside it, so
; the program must sit in a folder named wefton inside a folder the user can
; write, and no administrator is ever needed. The uninstaller lives in the
; program folder, so an update, which carries the whole folder over, keeps it
; where the entry in installed programs points.
;
; The program keeps its settings (_internal\config.json), its sign-in
; (_internal\cloud_token.json) and the user's data (compile backups, journals,
; patterns a user put there) inside the program folder. The uninstaller
; therefore removes only the files the packages brought, as listed by every
; version in _internal\shipped\*.txt (an update adds its own list), asks
; before removing the settings and sign-in (silently it keeps them), and
; leaves everything else and the folders still holding it.
;
; Defines from the command line:
;   VERSION     numeric version, e.g. 2026.09.23.4
;   LABEL       the version as shown, e.g. "2026.09.23.4 开发版"
;   PROGRAM     the deployed folder (its contents become {root}\wefton)
;   OUTFILE     the installer to write
;   ICON        the program's icon

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
${UnStrStr}

!define APP_NAME "Tramelo Pro"
!define APP_FOLDER "wefton"
!define APP_EXE "TrameloPro.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TrameloPro"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
BrandingText "${APP_NAME} ${LABEL}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=2052 "CompanyName" "Tramelo"
VIAddVersionKey /LANG=2052 "FileDescription" "${APP_NAME} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${LABEL}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Tramelo"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_DIRECTORYPAGE_TEXT_TOP "程序将安装到所选文件夹中的 ${APP_FOLDER} 文件夹。请选择您自己可以写入的文件夹（不需要管理员权限）：自动更新会在程序文件夹旁边准备新版本。"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_FOLDER}\${APP_EXE}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

Var Existed

; ---- both sides ----

; Whether the program of folder APP runs: it holds _internal\program.running
; open without sharing from its start, so the file cannot be deleted until it
; ends (the update script waits the same way). Pushes 1 when it runs.
!macro PROGRAM_RUNS UN
Function ${UN}ProgramRuns
  Exch $0
  ClearErrors
  ${If} ${FileExists} "$0\_internal\program.running"
    Delete "$0\_internal\program.running"
    ${If} ${FileExists} "$0\_internal\program.running"
      StrCpy $0 1
      Exch $0
      Return
    ${EndIf}
  ${EndIf}
  StrCpy $0 0
  Exch $0
FunctionEnd

; Asks the user to close the program until it has ended; quits when the user
; cancels (silently: at once, with exit code 2).
Function ${UN}WaitProgramEnded
  Exch $1
  Push $0
  ${Do}
    Push $1
    Call ${UN}ProgramRuns
    Pop $0
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${APP_NAME} 正在运行。请先关闭它，再点“重试”。" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
  retry:
  ${Loop}
  Pop $0
  Pop $1
FunctionEnd
!macroend
!insertmacro PROGRAM_RUNS ""
!insertmacro PROGRAM_RUNS "un."

; ---- the installer ----

Function .onInit
  ; A second run installs where the first one did.
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
    ${GetParent} $0 $0
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

; Pushes "" when the user can create files in $INSTDIR, else the message to show.
Function CheckWritable
  Push $0
  StrCpy $Existed 0
  ${If} ${FileExists} "$INSTDIR\*.*"
    StrCpy $Existed 1
  ${EndIf}
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\.tramelo-write-probe" w
  ${If} ${Errors}
    StrCpy $0 "无法写入“$INSTDIR”。请选择您自己可以写入的文件夹，例如 $LOCALAPPDATA\Programs\${APP_NAME}：程序和它的自动更新不使用管理员权限。"
  ${Else}
    FileClose $0
    Delete "$INSTDIR\.tramelo-write-probe"
    StrCpy $0 ""
  ${EndIf}
  ; A folder made only for the probe goes again (RMDir removes only an empty one).
  ${If} $Existed == 0
    RMDir "$INSTDIR"
  ${EndIf}
  Exch $0
FunctionEnd

Function DirectoryLeave
  Call CheckWritable
  Pop $0
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$0"
    Abort
  ${EndIf}
FunctionEnd

Section "${APP_NAME}"
  StrCpy $1 "$INSTDIR\${APP_FOLDER}"
  ; /D= in a silent install skips the folder page and its check.
  Call CheckWritable
  Pop $0
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
  Push $1
  Call WaitProgramEnded

  ; Over an earlier install the settings and data stay: the package holds none.
  SetOutPath "$1"
  File /r "${PROGRAM}/*.*"
  WriteUninstaller "$1\${UNINSTALLER}"

  CreateShortCut "$SMPROGRAMS\${APP_NAME}.lnk" "$1\${APP_EXE}" "" "$1\${APP_EXE}" 0
  CreateShortCut "$DESKTOP\${APP_NAME}.lnk" "$1\${APP_EXE}" "" "$1\${APP_EXE}" 0

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${LABEL}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "Tramelo"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$1\${APP_EXE}"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$1"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$1\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$1\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$1" "/S=0K" $0 $2 $3
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" "$0"
SectionEnd

; ---- the uninstaller ($INSTDIR is the program folder, {root}\wefton) ----

; Whether the manifest line on the stack names a file or folder inside the
; program folder: relative, no drive, no "..". Pushes 1 when it does.
Function un.SafeEntry
  Exch $0
  Push $1
  StrCpy $1 $0 1
  ${If} $0 == ""
  ${OrIf} $1 == "\"
  ${OrIf} $1 == "/"
    StrCpy $0 0
  ${Else}
    ${UnStrStr} $1 $0 ":"
    ${If} $1 != ""
      StrCpy $0 0
    ${Else}
      ${UnStrStr} $1 $0 ".."
      ${If} $1 != ""
        StrCpy $0 0
      ${Else}
        StrCpy $0 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

; Goes through every list in _internal\shipped: with "files" on the stack it
; deletes the files they name, with "folders" it removes the folders they
; name (lines ending in "\") that are empty by now.
Function un.RemoveShipped
  Exch $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  FindFirst $R1 $R2 "$INSTDIR\_internal\shipped\*.txt"
  ${DoWhile} $R2 != ""
    ClearErrors
    FileOpen $R3 "$INSTDIR\_internal\shipped\$R2" r
    ${IfNot} ${Errors}
      ${Do}
        ClearErrors
        FileReadUTF16LE $R3 $R4
        ${If} ${Errors}
          ${Break}
        ${EndIf}
        ; Without its line end.
        ${Do}
          StrCpy $0 $R4 1 -1
          ${If} $0 == "$\n"
          ${OrIf} $0 == "$\r"
            StrCpy $R4 $R4 -1
          ${Else}
            ${Break}
          ${EndIf}
        ${Loop}
        Push $R4
        Call un.SafeEntry
        Pop $0
        ${If} $0 == 1
          StrCpy $0 $R4 1 -1
          ${If} $0 == "\"
            ${If} $R0 == "folders"
              RMDir "$INSTDIR\$R4"
            ${EndIf}
          ${ElseIf} $R0 == "files"
            Delete "$INSTDIR\$R4"
          ${EndIf}
        ${EndIf}
      ${Loop}
      FileClose $R3
    ${EndIf}
    FindNext $R1 $R2
  ${Loop}
  FindClose $R1
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

Section "Uninstall"
  Push $INSTDIR
  Call un.WaitProgramEnded

  Push "files"
  Call un.RemoveShipped
  Push "folders"
  Call un.RemoveShipped
  Delete "$INSTDIR\_internal\shipped\*.txt"
  RMDir "$INSTDIR\_internal\shipped"

  ; What the program makes for itself: thumbnails it draws again, and the
  ; files it holds open while it runs.
  RMDir /r "$INSTDIR\.thumb_cache"
  Delete "$INSTDIR\_internal\program.running"
  Delete "$INSTDIR\_internal\compile.lock"
  Delete "$INSTDIR\_internal\config.json.lock"

  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "是否同时删除设置和登录信息？$\r$\n$\r$\n它们保存在 $INSTDIR\_internal 中（config.json 和 cloud_token.json）。选择“否”会保留它们，重新安装后可以继续使用。$\r$\n$\r$\n您的花型文件和编译备份在任何情况下都不会被删除。" /SD IDNO IDNO keep_settings
    Delete "$INSTDIR\_internal\config.json"
    Delete "$INSTDIR\_internal\config.json.bad*"
    Delete "$INSTDIR\_internal\cloud_token.json"
  keep_settings:

  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$DESKTOP\${APP_NAME}.lnk"
  ; The entry goes only when it is this install's (another install may have
  ; written it since).
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    DeleteRegKey HKCU "${UNINST_KEY}"
  ${EndIf}

  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR\_internal"
  RMDir "$INSTDIR"
  ${GetParent} $INSTDIR $0
  RMDir "$0"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "已保留 $INSTDIR 中您的文件"
    MessageBox MB_OK|MB_ICONINFORMATION "程序已卸载。文件夹 $INSTDIR 中还有不属于安装包的文件（您的设置、花型、编译备份或记录），已保留。" /SD IDOK
  ${EndIf}
SectionEnd
