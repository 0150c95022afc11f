// Loads one plug-in by path, as a foreign host would: no environment, no
// link to the movable-memory library (the plug-in brings it along), then
// converts a one-note list. Exit status 0 when the call returned 1.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "zorp_plugin.h"

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
    if (!plugin) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto convert = reinterpret_cast<ZorpConvertFn>(dlsym(plugin, "ZorpConvert"));
    auto alloc = reinterpret_cast<HGLOBAL (*)(unsigned, size_t)>(dlsym(RTLD_DEFAULT, "GlobalAlloc"));
    auto lock = reinterpret_cast<void* (*)(HGLOBAL)>(dlsym(RTLD_DEFAULT, "GlobalLock"));
    auto unlock = reinterpret_cast<int (*)(HGLOBAL)>(dlsym(RTLD_DEFAULT, "GlobalUnlock"));
    auto release = reinterpret_cast<HGLOBAL (*)(HGLOBAL)>(dlsym(RTLD_DEFAULT, "GlobalFree"));
    if (!convert || !alloc || !lock || !unlock || !release) return 4;

    const unsigned char list[16] = {0, 0, 0, 60, 100, 96, 0, 0, /* end */ 0x80, 1, 0, 0xFF, 0xFF, 0, 0, 0};
    int32_t capacity = 64 * 8, used = 16;
    HGLOBAL block = alloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(capacity));
    std::memcpy(lock(block), list, sizeof list);
    unlock(block);
    unsigned char params[1024] = {};
    VariationRecord scale{}, base{};
    int32_t result = convert(0, params, &block, &capacity, &used, &scale, &base, 0x0204, 0, 96, 7);
    if (block) release(block);
    return result == 1 ? 0 : 1;
}
