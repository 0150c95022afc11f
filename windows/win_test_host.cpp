// A Windows host in miniature for testing the converter DLLs:
//   zorp_win_test_host <plugin folder> <case file>...
// loads <plugin>.dll from the folder with LoadLibrary, hands every case's
// list to ZorpConvert in a block from the system's GlobalAlloc and writes
// one result line per case to standard output (see zorp_cases.h).
// Exit status 0 when every case ran, 1 on a missing DLL or export, 2 on a
// bad command line or case file.
//
// The converters that draw random numbers seed from the C library's clock.
// To make their draws repeatable the host points the DLL's imports of the
// clock at its own function answering the case's fixed time; the movable
// memory functions stay the system's own.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "zorp_cases.h"
#include "zorp_plugin.h"

static_assert(sizeof(VariationRecord) == 36, "a variation record has 36 bytes");
static_assert(sizeof(HGLOBAL) == sizeof(void*), "a handle is a pointer");

namespace {

uint32_t fixedClock = 0;

__time64_t __cdecl fixedTime64(__time64_t* out)
{
    if (out) *out = __time64_t(fixedClock);
    return __time64_t(fixedClock);
}

__time32_t __cdecl fixedTime32(__time32_t* out)
{
    if (out) *out = __time32_t(fixedClock);
    return __time32_t(fixedClock);
}

// The replacement for an imported function of the C library's clock, or
// null for any other import.
void* clockReplacement(const char* name)
{
    if (std::strcmp(name, "_time64") == 0) return reinterpret_cast<void*>(&fixedTime64);
    if (std::strcmp(name, "_time32") == 0) return reinterpret_cast<void*>(&fixedTime32);
    // The C library's own "time" is 64-bit in 64-bit Windows, 32-bit before.
    if (std::strcmp(name, "time") == 0)
        return sizeof(void*) == 8 ? reinterpret_cast<void*>(&fixedTime64) : reinterpret_cast<void*>(&fixedTime32);
    return nullptr;
}

// Rewrites the module's import address table so that its calls of the
// clock reach fixedTime64/fixedTime32. Returns how many slots it rewrote.
int fixClockImports(HMODULE module)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return 0;
    int rewritten = 0;
    for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name; ++dll) {
        DWORD namesAt = dll->OriginalFirstThunk ? dll->OriginalFirstThunk : dll->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesAt);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            void* replacement = clockReplacement(reinterpret_cast<const char*>(byName->Name));
            if (!replacement) continue;
            DWORD oldProtection;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &oldProtection);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, oldProtection, &oldProtection);
            ++rewritten;
        }
    }
    return rewritten;
}

std::string windowsPath(std::string path)
{
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// The plug-in's ZorpConvert, loaded once; null (after a message) when the
// DLL or its export is missing.
ZorpConvertFn loadConverter(const std::string& folder, const std::string& plugin)
{
    static std::map<std::string, ZorpConvertFn> loaded;
    auto it = loaded.find(plugin);
    if (it != loaded.end()) return it->second;
    std::string path = windowsPath(folder + "/" + plugin + ".dll");
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", path.c_str(), GetLastError());
        return nullptr;
    }
    auto convert = reinterpret_cast<ZorpConvertFn>(reinterpret_cast<void*>(GetProcAddress(module, "ZorpConvert")));
    if (!convert) std::fprintf(stderr, "%s does not export ZorpConvert\n", path.c_str());
    std::printf("# %s: %d clock import(s) fixed\n", plugin.c_str(), fixClockImports(module));
    loaded.emplace(plugin, convert);
    return convert;
}

// One call the way a sequencer makes it: the list in a fresh movable block
// of exactly the case's capacity, the handle passed by address.
ZorpCaseResult runCase(ZorpConvertFn convert, const ZorpCase& c)
{
    int32_t capacity = c.blockBytes();
    int32_t used = c.usedOnEntry();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(capacity));
    if (!block) throw std::runtime_error("GlobalAlloc failed for case " + c.name);
    int32_t copied = c.listBytes() < capacity ? c.listBytes() : capacity;
    std::memcpy(GlobalLock(block), c.events.data(), size_t(copied));
    GlobalUnlock(block);

    VariationRecord scale, base;
    std::memcpy(&scale, c.scale, sizeof scale);
    std::memcpy(&base, c.base, sizeof base);
    std::vector<uint8_t> params = c.params;
    int32_t capacityArg = capacity;
    fixedClock = c.clock;

    ZorpCaseResult r;
    r.result = convert(0, params.data(), &block, &capacityArg, &used, &scale, &base, c.timeSig, 0, c.resolution,
                       c.controller);
    r.used = used;
    r.handleNull = block == nullptr;
    if (block) {
        r.lockCount = GlobalFlags(block) & GMEM_LOCKCOUNT;
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
        r.events.assign(bytes, bytes + bytesToReadBack(used, capacity));
        GlobalUnlock(block);
        GlobalFree(block);
    }
    return r;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(windowsPath(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <plugin folder> <case file>...\n", argv[0]);
        return 2;
    }
    bool allRan = true;
    try {
        for (int i = 2; i < argc; ++i) {
            for (const ZorpCase& c : parseZorpCases(readFile(argv[i]), argv[i])) {
                ZorpConvertFn convert = loadConverter(argv[1], c.plugin);
                if (!convert) {
                    allRan = false;
                    continue;
                }
                std::printf("%s\n", formatZorpResult(c.name, runCase(convert, c)).c_str());
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return allRan ? 0 : 1;
}
