# Cross-builds Morvane for 64-bit Windows with Debian's mingw-w64 (the posix
# thread model, so std::thread works through winpthreads).
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Everything is linked statically: the programs import only DLLs that
# Windows itself ships (KERNEL32, msvcrt, USER32 and the like), so the zip
# runs on a bare machine. Tests run under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVANE_MINGW_PREFIX x86_64-w64-mingw32)
# Prefer the posix flavour by name: the plain name follows the alternatives
# system and may point at the win32 thread model, which has no std::thread
# in g++ 12.
find_program(CMAKE_C_COMPILER NAMES ${MORVANE_MINGW_PREFIX}-gcc-posix ${MORVANE_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${MORVANE_MINGW_PREFIX}-g++-posix ${MORVANE_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${MORVANE_MINGW_PREFIX}-windres)
find_program(CMAKE_AR NAMES ${MORVANE_MINGW_PREFIX}-ar)
find_program(CMAKE_RANLIB NAMES ${MORVANE_MINGW_PREFIX}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or libwinpthread DLLs beside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and the scripts run the programs under Wine.
find_program(MORVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVANE_WINE})
endif()
