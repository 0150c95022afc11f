#include "variation.h"

#include <algorithm>
#include <cmath>

#include "param_bytes.h"

namespace {
// One generator per thread. The plug-ins are loaded with dlopen, where the
// general TLS model would call __tls_get_addr on every draw; the
// initial-exec model reads the state at a fixed offset from the thread
// pointer instead. It takes its 4 bytes from the static TLS room the loader
// keeps for libraries opened later, which is meant for small variables like
// this one.
#if defined(__ELF__)
#define ZORP_INITIAL_EXEC_TLS __attribute__((tls_model("initial-exec")))
#else
#define ZORP_INITIAL_EXEC_TLS
#endif
thread_local uint32_t randomState ZORP_INITIAL_EXEC_TLS = 0;
}

VariationRecord readVariationRecord(const void* record)
{
    VariationRecord r{};
    for (int i = 0; i < 9; ++i) {
        r.pairs[i].amount = readI16(record, 4 * i);
        r.pairs[i].spread = readI16(record, 4 * i + 2);
    }
    return r;
}

bool aspectActive(const VariationRecord& scale, const VariationRecord& base, int aspect)
{
    const VariationPair& s = scale.pairs[aspect];
    const VariationPair& b = base.pairs[aspect];
    return (s.amount != 0 || s.spread != 0) && (b.amount != 0 || b.spread != 0);
}

void applyOverride(VariationRecord& scaleCopy, int aspect, int16_t spread)
{
    scaleCopy.pairs[aspect] = VariationPair{scaleCopy.pairs[VAR_OVERRIDE].amount, spread};
}

void seedRandom(uint32_t seed) { randomState = seed; }

int nextRandom()
{
    randomState = randomState * 214013u + 2531011u;
    return int((randomState >> 16) & 0x7FFF);
}

int16_t drawStrength(const VariationRecord& scale, const VariationRecord& base, int aspect, int low, int high)
{
    const VariationPair& s = scale.pairs[aspect];
    const VariationPair& b = base.pairs[aspect];
    int32_t m = std::min(s.spread, b.spread);
    int32_t r = nextRandom();
    int32_t q = r * (2 * m + 1) / 32767;  // fits: |r * (2m + 1)| < 2^31 for 16-bit m
    int32_t x = b.amount - m + q;
    // The integer product can pass 32 bits; in 64 bits it is exact, and so is
    // its conversion to double.
    double v = double(int64_t(x) * s.amount) * 0.01;
    // Truncated toward zero, then clamped to the whole numbers low..high:
    // outside them the bound itself, inside the conversion truncates.
    if (v < double(low)) return int16_t(low);
    if (v > double(high)) return int16_t(high);
    return int16_t(int32_t(v));
}
