// The note-value grids the quantizer snaps starts and lengths to.
#pragma once

#include <cstdint>

constexpr int GRID_OFF = 11;

// A quantization's grid for one call: its main step and, for the even
// indices 2..10, the step of the note value before it in the table.
struct Grid {
    bool on;
    int32_t mainStep;
    int32_t secondStep;  // 0: none
};

// The grid of table index `index` at `resolution` ticks per quarter note.
// Off for index 11, for an index outside the table and when the main step is
// not positive (tiny or negative resolutions), so snapping never divides by
// zero or a negative step.
Grid gridFor(int index, int16_t resolution);

// x rounded to the nearest multiple of step (step > 0, x >= 0); exactly
// halfway goes down.
int32_t snapToGrid(int32_t x, int32_t step);

// x snapped to the main step, or to the second step when that point is
// strictly nearer. `winningStep` receives the step whose point was taken.
int32_t snapToNearer(int32_t x, const Grid& grid, int32_t* winningStep);
