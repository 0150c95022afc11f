#include "cli/run_memory.h"

#include <cstdlib>  // defines __GLIBC__ with the GNU C library
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepFreedMemoryForTheRun()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 << 20);  // blocks up to 256 MiB come from the heap and return to it
    mallopt(M_TRIM_THRESHOLD, 512 << 20);  // the heap is not cut back below 512 MiB free
#endif
}
