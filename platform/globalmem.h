/* Movable global memory: the block type in which a host hands an event list
 * to a converter plug-in.
 *
 * A block is reached only through its handle. Its bytes have an address only
 * while the block is locked; the lock count says how many locks are open.
 * Hosts allocate event blocks here; plug-ins lock, unlock and (when an
 * append would overflow) free them. All functions are safe to call from
 * several threads on different blocks.
 */
#ifndef ZORP_GLOBALMEM_H
#define ZORP_GLOBALMEM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HGLOBAL;

#define GMEM_MOVEABLE 0x0002u /* accepted for compatibility; every block is movable */
#define GMEM_ZEROINIT 0x0040u /* fill the new block with zeros */
#define GMEM_INVALID_HANDLE 0x8000u /* GlobalFlags: the handle names no live block */

/* A new block of `bytes` bytes, unlocked; its contents are undefined unless
 * GMEM_ZEROINIT is given. Returns null when the memory cannot be had.
 * Zero bytes is allowed: the block exists and holds nothing. */
HGLOBAL GlobalAlloc(unsigned flags, size_t bytes);

/* Opens one more lock and returns the address of the block's first byte.
 * Returns null (and opens nothing) for a null or freed handle. */
void* GlobalLock(HGLOBAL block);

/* Closes one lock. Returns nonzero while the block stays locked, 0 when this
 * closed the last lock or the block was not locked (or the handle is not a
 * live block). */
int GlobalUnlock(HGLOBAL block);

/* Releases the block, locked or not. Returns null on success and the handle
 * itself when it names no live block. The handle must not be used again. */
HGLOBAL GlobalFree(HGLOBAL block);

/* Size of the block in bytes as allocated; 0 for a null or freed handle. */
size_t GlobalSize(HGLOBAL block);

/* Low byte: the block's lock count (capped at 255). GMEM_INVALID_HANDLE for
 * a null or freed handle. */
unsigned GlobalFlags(HGLOBAL block);

#ifdef __cplusplus
}
#endif

#endif
