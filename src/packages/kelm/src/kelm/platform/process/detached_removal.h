#pragma once
// Removing a large directory tree without making the user wait for it: a file system can take
// a minute to unlink a merged playset's tens of thousands of files, long after kelm has nothing
// left to do. The removal runs in a process of its own that outlives kelm.

#include <filesystem>
#include <vector>

namespace kelm::platform::process {

// Moves `dir` out of sight (see park_for_removal) and starts `rm -rf` on it in a new session (a
// terminal's interrupt or hang-up does not reach it), with its standard streams on the null
// device and `lock_fd`, an open descriptor whose lock marks the directory as owned, kept open in
// it until the removal ends: a sweep that skips locked directories leaves it alone meanwhile, and
// one that finds it unlocked later removes what a killed removal left. The shell that starts it is waited for, so no child of this
// process is left behind. False when the removal could not be started.
bool remove_tree_detached(const std::filesystem::path& dir, int lock_fd);

// Starts `rm -rf` on `paths` in a new session, as above, but held until this process has ended
// (it waits for the end of a pipe that only this process holds open), so that nothing this
// process still does can race it. Not waited for: meant for a process about to exit. False when
// the removal could not be started.
bool remove_after_exit(const std::vector<std::filesystem::path>& paths);

}  // namespace kelm::platform::process
