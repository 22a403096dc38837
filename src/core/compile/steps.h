// The steps of one file's compile that work on the CAD's compile options
// sheet: opening it by command, picking the real sheet among look-alikes,
// importing a scheme, and pressing OK. Private to the compile engine.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace tramelo::core::compile_steps {

inline constexpr platform::UINT CMD_COMPILE_OPTIONS = 42809;
inline constexpr platform::UINT CMD_SAVE = 57603;

// The CAD's main window: the first visible one titled "HqPDS", else any.
platform::Hwnd find_main_window();

// Opens the sheet by menu command, retrying for up to 40 s; true once a
// sheet (hidden included) exists.
bool open_compile_sheet(int n);

// The sheet among the windows titled "编译选项"/"Compile" that has an OK
// button, made visible when it came up hidden; 0 when there is none.
platform::Hwnd pick_compile_sheet(int n);

// Imports a scheme: a custom file through the sheet's import dialog, or a
// system scheme by double-clicking it in the sheet's scheme list.
void import_scheme(platform::Hwnd sheet, const std::string& cop_file,
                   const std::string& cop_path, bool is_custom);

// Presses the sheet's OK once it is enabled (up to 5 s); false when it never
// was. Then presses once more when the CAD showed no reaction at all.
bool press_ok(platform::Hwnd sheet, int n);

// Answers the CAD's start-up prompt ("是否恢复", hidden or not, or a visible
// "提示") with its cancel button, as the CAD expects after it was killed;
// true only when a cancel button was there and pressed.
bool answer_startup_prompt();

}  // namespace tramelo::core::compile_steps
