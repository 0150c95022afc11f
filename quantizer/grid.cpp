#include "grid.h"

namespace {

// Note values in quarter notes, numerator over denominator.
struct NoteValue {
    int32_t numerator, denominator;
};
constexpr NoteValue noteValues[12] = {
    {4, 1}, {2, 1}, {3, 1}, {1, 1}, {2, 3}, {1, 2}, {1, 3}, {1, 4}, {1, 6}, {1, 8}, {1, 12}, {0, 1},
};

int32_t gridStep(int index, int16_t resolution)
{
    return resolution * noteValues[index].numerator / noteValues[index].denominator;
}

int32_t distance(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

}  // namespace

Grid gridFor(int index, int16_t resolution)
{
    // An index outside the table counts as off.
    if (index < 0 || index >= GRID_OFF) return Grid{false, 0, 0};
    bool hasSecond = index >= 2 && index % 2 == 0;
    Grid grid{true, gridStep(index, resolution), hasSecond ? gridStep(index - 1, resolution) : 0};
    // A main step of 0 or below cannot be snapped to, whatever the second step.
    if (grid.mainStep <= 0) grid.on = false;
    return grid;
}

int32_t snapToGrid(int32_t x, int32_t step)
{
    int32_t lower = step * (x / step);
    int32_t rest = x - lower;
    return step - rest < rest ? lower + step : lower;
}

int32_t snapToNearer(int32_t x, const Grid& grid, int32_t* winningStep)
{
    int32_t point = snapToGrid(x, grid.mainStep);
    *winningStep = grid.mainStep;
    if (grid.secondStep != 0) {
        int32_t second = snapToGrid(x, grid.secondStep);
        if (distance(second, x) < distance(point, x)) {
            point = second;
            *winningStep = grid.secondStep;
        }
    }
    return point;
}
