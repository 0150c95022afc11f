// Allocation failures on demand, for tests that every allocation a call
// makes may fail without harm. failing_new.cpp replaces the global operator
// new and delete of the program it is linked into (and so of the shared
// libraries that program loads); link it into one test program alone.
#pragma once

#include <cstddef>
#include <cstdint>

// Lets `allowed` more allocations through, then fails the next `failing`
// (std::bad_alloc, or null from the nothrow forms) and lets the rest
// through, until stopped. `failing` SIZE_MAX: memory has run out for good.
void failAllocationsAfter(size_t allowed, size_t failing = SIZE_MAX);

// Stops failing; returns whether an allocation failed since the start.
bool stopFailingAllocations();
