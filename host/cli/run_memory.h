// How a run of the tool uses memory.
#pragma once

// A run converts a file track after track, each with lists and blocks of
// megabytes: this keeps what one track frees for the next, instead of giving
// it back to the kernel and taking fresh pages again. For a process that
// ends after its run (the tool), or that converts file after file.
void keepFreedMemoryForTheRun();

// Gives back to the kernel the whole pages that lie free, for a moment when
// a large buffer was just let go and the run's peak is still to come (the
// input's bytes once the file is read): the peak then holds them no longer.
void releaseFreedMemory();
