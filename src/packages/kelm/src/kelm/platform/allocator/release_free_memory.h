#pragma once
// Handing the memory the allocator keeps for reuse back to the system at a point where a program
// knows its next phase will not reuse it soon enough.
//
// mimalloc keeps freed pages for a while before it returns them (see tune_allocator.h), and a
// thread's pages are only looked at again when that thread allocates. Between two large phases
// (a merge's analysis and the check that validates its output) the first phase's freed memory
// would lie under the second one's for its whole start: 300-450 MB at the stress merge's
// validation.
//
// The library does not link the allocator itself (tests run under the sanitizers' own), so a
// program that does installs the release at start-up; without one this does nothing.

namespace kelm::platform {

using FreeMemoryRelease = void (*)();

// Installed once, before any thread calls `release_free_memory`.
void set_free_memory_release(FreeMemoryRelease release);

// Returns what the calling thread's allocator keeps to the system, when a release is installed.
void release_free_memory();

}  // namespace kelm::platform
