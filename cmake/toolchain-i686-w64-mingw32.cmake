# Cross-compiling for Windows with Debian's MinGW-w64 compilers (the posix
# thread model): packages g++-mingw-w64-i686-posix and its binutils.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZORP_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Double arithmetic in SSE2 registers, rounded to double at every step as in
# the 64-bit and Linux builds, instead of the x87 unit's wider registers,
# which would let a truncated result differ. Needs a processor with SSE2.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
