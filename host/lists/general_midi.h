// General MIDI's names: the 128 instruments a program change chooses and
// the drum sounds of channel 10 by key.
#pragma once

#include <string>

// "Acoustic Grand Piano" for program 0; empty beyond 127.
const char* programName(int program);

// "Acoustic Snare" for key 38; empty for keys without a drum sound (below 35, above 81).
std::string drumName(int key);

// "C4" for key 60 (middle C), "F#2" for 42; empty outside 0 to 127.
std::string noteName(int key);

constexpr int GM_DRUM_CHANNEL = 9;  // channel 10, counted from 0
