# Cross-build for 64-bit Windows with MinGW-w64, posix threads (std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Libraries and packages come from the MinGW sysroot, from build/mingw-deps,
# where scripts/mingw-deps builds the other libraries, and from the Windows Qt
# in /opt/qt5-mingw64 (its moc, rcc and uic are Linux programs); never from
# the Linux system folders.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CMAKE_CURRENT_LIST_DIR}/../build/mingw-deps
  /opt/qt5-mingw64)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the Windows libraries' .pc files (scripts/mingw-deps
# installs them, relocatable), never the Linux ones. Those libraries are
# static, so --static brings their private link flags (ws2_32, crypt32,
# bcrypt, ...) along.
set(ENV{PKG_CONFIG_LIBDIR}
  "${CMAKE_CURRENT_LIST_DIR}/../build/mingw-deps/lib/pkgconfig:${CMAKE_CURRENT_LIST_DIR}/../build/mingw-deps/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments to supply to pkg-config" FORCE)
# The Qt DLLs link the shared MinGW C++ runtime, so the program does too: one
# runtime per process. scripts/deploy-windows puts libstdc++-6.dll,
# libgcc_s_seh-1.dll and libwinpthread-1.dll beside the executables. Programs
# that run straight from the build folder (the Wine suite and its test CAD)
# link the runtime statically instead, see tramelo_static_runtime.
