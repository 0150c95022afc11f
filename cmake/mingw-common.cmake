# Shared by the MinGW-w64 toolchain files: Debian's cross compilers of the
# posix thread model for ZORP_MINGW_TRIPLE, and the target's own tree.
set(CMAKE_SYSTEM_NAME Windows)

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
