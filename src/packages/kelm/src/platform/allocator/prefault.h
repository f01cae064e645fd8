#pragma once
// Touching freshly allocated memory from all cores before it is filled.
//
// A large buffer or record list fresh from the system costs a page fault per page the first
// time it is written, and the kernel zeroes each page inside that fault. On virtual machines
// this costs more than filling the memory, and a single thread filling a few hundred megabytes
// spends most of its time there. Writing one byte per page on the thread pool first spreads
// that cost over every core; the later fill then runs at memory speed.

#include <cstddef>

namespace kelm::platform {

// Writes a zero into every page of [data, data + bytes); memory that no object lives in yet
// (fresh allocations, a vector's reserved capacity). Small ranges are left alone.
void prefault(void* data, std::size_t bytes);

}  // namespace kelm::platform
