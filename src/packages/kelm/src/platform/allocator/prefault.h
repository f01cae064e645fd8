#pragma once
// Touching freshly allocated memory from all cores before it is filled.
//
// A large buffer or record list fresh from the system costs a page fault per page the first
// time it is written, and the kernel zeroes each page inside that fault. On virtual machines
// this costs more than filling the memory, and a single thread filling a few hundred megabytes
// spends most of its time there. Writing one byte per page on the thread pool first spreads
// that cost over every core; the later fill then runs at memory speed.
//
// Such ranges are given 4 KiB pages first. Where the host backs a guest's memory in small
// pages, the first touch of a 2 MiB page costs several times what its 512 small pages cost
// (256 MiB of fresh memory took 0.34 s as 2 MiB pages on 8 threads, 0.06 s as 4 KiB pages).

#include <cstddef>

namespace kelm::platform {

// Writes a zero into every page of [data, data + bytes); memory that no object lives in yet
// (fresh allocations, a vector's reserved capacity). Small ranges are left alone.
void prefault(void* data, std::size_t bytes);

// Asks for 4 KiB pages in the whole pages of [data, data + bytes), for memory that is about to
// be faulted in on many threads anyway (each writing its own part). Small ranges are left alone.
void prefer_small_pages(void* data, std::size_t bytes);

}  // namespace kelm::platform
