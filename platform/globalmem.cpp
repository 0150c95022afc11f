// Movable blocks kept in a registry of live handles, so that a freed or
// foreign handle is recognised instead of dereferenced.
#include "globalmem.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct Block {
    void* bytes;
    size_t size;
    unsigned lockCount;
};

std::mutex registryMutex;

std::unordered_map<HGLOBAL, Block>& registry()
{
    static std::unordered_map<HGLOBAL, Block> blocks;
    return blocks;
}

// The handle is the address of a small heap token, never the data address,
// so a host cannot mistake one for the other.
HGLOBAL newToken() { return std::malloc(1); }

}  // namespace

extern "C" HGLOBAL GlobalAlloc(unsigned flags, size_t bytes)
{
    // Exactly the size asked for, so memory checkers catch any byte past it.
    void* data = bytes ? std::malloc(bytes) : nullptr;
    if (bytes && !data) return nullptr;
    if (data && (flags & GMEM_ZEROINIT)) std::memset(data, 0, bytes);
    HGLOBAL handle = newToken();
    if (!handle) {
        std::free(data);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(registryMutex);
    try {
        registry().emplace(handle, Block{data, bytes, 0});
    } catch (...) {
        std::free(data);
        std::free(handle);
        return nullptr;
    }
    return handle;
}

extern "C" void* GlobalLock(HGLOBAL block)
{
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = registry().find(block);
    if (it == registry().end()) return nullptr;
    Block& b = it->second;
    if (b.lockCount < ~0u) ++b.lockCount;
    // A zero-byte block still needs a non-null address to tell success from failure.
    return b.bytes ? b.bytes : static_cast<void*>(&b);
}

extern "C" int GlobalUnlock(HGLOBAL block)
{
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = registry().find(block);
    if (it == registry().end() || it->second.lockCount == 0) return 0;
    return --it->second.lockCount != 0;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL block)
{
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = registry().find(block);
    if (it == registry().end()) return block;
    std::free(it->second.bytes);
    registry().erase(it);
    std::free(block);
    return nullptr;
}

extern "C" size_t GlobalSize(HGLOBAL block)
{
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = registry().find(block);
    return it == registry().end() ? 0 : it->second.size;
}

extern "C" unsigned GlobalFlags(HGLOBAL block)
{
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = registry().find(block);
    if (it == registry().end()) return GMEM_INVALID_HANDLE;
    return it->second.lockCount > 255 ? 255 : it->second.lockCount;
}
