# Cross-compiling for Windows with Debian's MinGW-w64 compilers (the posix
# thread model): packages g++-mingw-w64-x86-64-posix and its binutils.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZORP_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
