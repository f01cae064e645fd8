#pragma once
// Touching freshly allocated memory from all cores before it is filled.
//
// A large buffer or record list fresh from the system costs a page fault per page the first
// time it is written, and the kernel zeroes each page inside that fault. On virtual machines
// this costs more than filling the memory, and a single thread filling a few hundred megabytes
// spends most of its time there. Writing one byte per page on the thread pool first spreads
// that cost over every core; the later fill then runs at memory speed.
//
// Such ranges are asked for as 2 MiB pages first. On the virtual machines this was measured on,
// a fault costs about the same whatever the page's size, so a 2 MiB page takes one fault where
// 4 KiB pages take 512: 512 MiB of fresh memory took 0.02 s as 2 MiB pages on 8 threads, 0.7 s
// as 4 KiB pages (1.8 s on one thread), and the base game's first decode fell from 1.6 s to
// 0.95 s. An earlier host measured the opposite (its 2 MiB pages cost several times their 512
// small pages), so this is a measured choice, revisited with the figures when the host changes.

#include <cstddef>

namespace kelm::platform {

// Writes a zero into every page of [data, data + bytes); memory that no object lives in yet
// (fresh allocations, a vector's reserved capacity). Small ranges are left alone.
void prefault(void* data, std::size_t bytes);

// Asks for 2 MiB pages in the whole 2 MiB pages of [data, data + bytes), for memory that is about
// to be faulted in on many threads anyway (each writing its own part). Small ranges are left alone.
void prefer_large_pages(void* data, std::size_t bytes);

}  // namespace kelm::platform
