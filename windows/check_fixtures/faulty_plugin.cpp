// DLLs that the export and import check must refuse, one fault each, chosen
// with FAULT_*: a stdcall export (decorated ZorpConvert@44 in 32-bit code),
// a second export, and the C++ run-time taken from its own DLL.
#include <windows.h>

#include <cstdint>
#include <string>

#if defined(FAULT_STDCALL)
#define FIXTURE_CALL __stdcall
#else
#define FIXTURE_CALL __cdecl
#endif

extern "C" __declspec(dllexport) int32_t FIXTURE_CALL ZorpConvert(int32_t, const void* params, HGLOBAL*, int32_t*,
                                                                   int32_t* used, const void*, const void*, uint32_t,
                                                                   int32_t, uint32_t, uint32_t)
{
    // Something from the C++ run-time, so a dynamic one shows in the imports.
    std::string text(static_cast<const char*>(params), 4);
    return int32_t(text.size()) + *used;
}

#if defined(FAULT_SECOND_EXPORT)
extern "C" __declspec(dllexport) int32_t ZorpVersion() { return 1; }
#endif
