# Cross-compiling for Windows with Debian's MinGW-w64 compilers (the posix
# thread model): packages g++-mingw-w64-x86-64-posix and its binutils.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZORP_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ZORP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORP_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${ZORP_MINGW_TRIPLE}-objdump)

# Headers and libraries come from the target's tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZORP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
