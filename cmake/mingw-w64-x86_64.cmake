# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix
# thread model, g++-mingw-w64-x86-64-posix), running the tests under wine:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NEWS_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NEWS_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NEWS_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NEWS_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NEWS_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each .exe runs alone: the compiler's runtime (libstdc++, libgcc, the
# threads library) is linked in, no DLL has to stand beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run under wine64; its debug channels stay quiet.
find_program(NEWS_WINE64 NAMES wine64 wine PATHS /usr/lib/wine)
if(NEWS_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${NEWS_WINE64})
endif()
