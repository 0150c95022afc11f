#include "note_copy.h"

int foldKey(int32_t key)
{
    if (key < 0) return key + 12 * ((11 - key) / 12);
    if (key > 127) return key - 12 * ((key - 116) / 12);
    return key;
}

int scaledVelocity(int velocity, double scale)
{
    // The product is rounded to double before it is truncated (0.7 * 100
    // gives 70, not 69). Storing it through a volatile double forces that
    // rounding where the FPU keeps extended precision (x87 on 32-bit x86);
    // with SSE it costs one store.
    volatile double rounded = double(velocity) * scale;
    double product = rounded;
    // Compare before converting: NaN and every product below 1 (down to
    // -inf) give 1, every product from 127 up (to +inf) gives 127.
    if (!(product >= 1.0)) return 1;
    if (product >= 127.0) return 127;
    return int(product);
}

bool makeCopy(const Event& note, const Event* previousNote, const DoublerParams& p, int16_t resolution, Event& copy)
{
    copy = note;

    int32_t baseKey = noteKey(note);
    if (p.fromPrevKey != 0) {
        if (!previousNote) return false;
        baseKey = noteKey(*previousNote);
    }
    copy.bytes[3] = uint8_t(foldKey(baseKey + p.transpose));

    // The shift truncates toward zero; a copy cannot start before time 0.
    int32_t time = eventTime(note) + int32_t(p.shift) * resolution / 16;
    setEventTime(copy, time < 0 ? 0 : time);

    if (p.keepLength == 0) setNoteLength(copy, int32_t(p.copyLength) * resolution / 16);

    // Compared as stored: the copy's 24-bit time plus its 16-bit length.
    if (p.clipToNote != 0 && noteEnd(copy) > noteEnd(note)) {
        int32_t clipped = noteEnd(note) - eventTime(copy);
        if (clipped < 1) return false;
        setNoteLength(copy, clipped);
    }

    setNoteVelocity(copy, scaledVelocity(noteVelocity(copy), p.velocityScale));
    return true;
}
