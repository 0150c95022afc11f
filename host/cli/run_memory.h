// How a run of the tool uses memory.
#pragma once

// A run converts a file track after track, each with lists and blocks of
// megabytes: this keeps what one track frees for the next, instead of giving
// it back to the kernel and taking fresh pages again. For a process that
// ends after its run (the tool), or that converts file after file.
void keepFreedMemoryForTheRun();
