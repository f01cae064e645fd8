/*
 * Turns an analysed merge into the output directory by building the new tree beside the output and
 * switching it in with one rename or exchange. commit_analyzed_merge drives the stages: it opens
 * an OutputTransaction, moves the artifacts into its staging directory, rechecks what the analysis
 * relied on, then lets commit_output make the switch. The lock file next to the output is held
 * from before the first probe until the transaction is dropped. Directories are compared by device
 * and inode, so a path that has come to name something else is noticed and that tree is left
 * alone. sweep_stale_staging clears staging directories left by runs that ended early.
 */
#include "kelm/merge/output/materialize/output_transaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kelm/game/eu4/base/snapshot/installed_identity.h"
#include "kelm/input/mod_snapshot/progress_lines.h"
#include "kelm/input/resolve/input_views.h"
#include "kelm/merge/analyze/output_overlap.h"
#include "kelm/merge/output/materialize/tree_walk.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/clone.h"
#include "kelm/platform/fs/identity.h"
#include "kelm/platform/fs/lock.h"
#include "kelm/platform/fs/remove_tree.h"
#include "kelm/platform/fs/rename.h"
#include "kelm/platform/hash/blake3.h"
#include "kelm/platform/process/leftovers.h"

namespace kelm::merge::output::materialize {
namespace {

using error::MergeError;
using error::MergeErrorSubject;
using platform::fs::FsOp;

// Bounds the search for a free staging name: a candidate whose name is taken costs one attempt,
// while another mkdir error ends the search at once.
constexpr unsigned kStagingAttempts = 1024;

// Shared by staging and displaced names. Each fetch_add yields a different number, so two
// transactions in one process do not ask for the same name; the process id in the name separates
// processes.
std::atomic<std::uint64_t> g_staging_counter{0};

// Reports a refusal that no system call made: EINVAL supplies the error code and the text carries
// the explanation.
MergeError invalid_input(const std::filesystem::path& path, std::string text) {
  return MergeError::from_io(platform::fs::IoError::os_with_text(platform::fs::fs_error(FsOp::Open, path, EINVAL),
                                                                 std::move(text)));
}

void warn(const std::string& line) {
  input::mod_snapshot::emit_progress_line(line + "\n", logging::ProgressDetail::Stage);
}

// A bare name has an empty parent path, which could not be opened or created, so "out" gives "."
// while "mods/out" gives "mods".
std::filesystem::path parent_of(const std::filesystem::path& output) {
  const std::filesystem::path parent = output.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// "out/" names the directory "out", as a user means it.
std::filesystem::path without_trailing_separator(std::filesystem::path output) {
  while (!output.has_filename() && output.has_relative_path()) output = output.parent_path();
  // For "out/" the file name is empty and the parent path is "out", so one step suffices. A root
  // such as "/" has no relative part and comes back unchanged, still without a file name, which is
  // why callers test has_filename afterwards.
  return output;
}

// Opens without following a link in the last component and reads device and inode from the open
// descriptor, not from the path. The identity therefore belongs to the directory that was opened,
// even if the name is reused later.
std::expected<DirectoryHandle, platform::fs::FsError> open_directory(const std::filesystem::path& path) {
  platform::fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(platform::fs::fs_error(FsOp::Open, path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(platform::fs::fs_error(FsOp::Stat, path, errno));
  return DirectoryHandle{std::move(fd), static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Two missing targets are equal, a missing one differs from a directory, and two directories are
// equal when they are the same one on disk. Changes to the content of a directory are not seen
// here.
bool same_state(const OutputTargetState& a, const OutputTargetState& b) {
  if (a.missing() || b.missing()) return a.missing() == b.missing();
  return a.directory->same_directory(*b.directory);
}

// A displaced tree that is not the one the transaction opened belongs to someone else: it moves
// out of the staging name, which a later run would sweep as stale. Where the move fails it stays.
std::filesystem::path preserve_displaced(const std::filesystem::path& output, const std::filesystem::path& staging) {
  // For output "mods/out", process 4242 and counter 7 this gives
  // "mods/.out.kelm-displaced-4242-7", which lacks the prefix the sweep looks for.
  const std::filesystem::path kept = parent_of(output) / fmt::format(".{}.kelm-displaced-{}-{}", output.filename().string(),
                                                                     ::getpid(), g_staging_counter.fetch_add(1));
  // The result is where the tree really is now, since the caller puts this path in its error
  // message.
  return platform::fs::rename_no_replace(staging, kept) ? kept : staging;
}

// True while `path` still names the file that `lock` holds open.
bool names_held_lock(const std::filesystem::path& path, const platform::fs::FileLock& lock) {
  // A negative descriptor means no file is held, so the answer is false whatever the path names.
  // This makes remove_held_lock_file do nothing for a lock that has been handed on.
  return lock.fd() >= 0 && platform::fs::names_open_file(path, lock.fd());
}

// Lock files are removed by their holder, so a waiter may wake holding a file that no longer
// bears the name: it holds nothing and tries again.
std::expected<platform::fs::FileLock, platform::fs::FsError> acquire_output_lock(const std::filesystem::path& path) {
  // Say B waits on the file A holds: A unlinks it and lets go, B wakes with a nameless file, and C
  // may already have created and locked a new one. B must start again or both would work on the
  // same output. The useless lock is dropped at the end of the loop body, before the next attempt.
  for (;;) {
    auto lock = platform::fs::FileLock::acquire(path, platform::fs::LockMode::Exclusive);
    // An error from acquire is returned at once; the retry is for a lock that was obtained on a
    // file that has lost its name.
    if (!lock || names_held_lock(path, *lock)) return lock;
  }
}

// The name is checked first so that a lock file created since by another process is not unlinked.
// Call it while the lock is still held, as a waiter detects the removal through names_held_lock.
void remove_held_lock_file(const platform::fs::FileLock& lock) {
  if (names_held_lock(lock.path(), lock)) (void)::unlink(lock.path().c_str());
}

// Owns the output lock and the staging directory from opening to commit. Dropping it without a
// commit removes the staging directory, puts back an empty output it had removed and deletes the
// lock file. It can be moved but not copied, and the one object with live_ set does this work.
class OutputTransaction {
 public:
  // Takes over a staging directory that already exists and a lock that is already held; `owned`
  // must be the opened handle of that same staging directory, because cleanup compares against it.
  OutputTransaction(std::filesystem::path output, std::filesystem::path staging, DirectoryHandle owned,
                    OutputTargetState at_open, platform::fs::FileLock lock, bool removed_empty_output)
      : output_(std::move(output)),
        staging_(std::move(staging)),
        owned_(std::move(owned)),
        at_open_(std::move(at_open)),
        lock_(std::move(lock)),
        lock_leftover_(lock_.path(), lock_.fd()),
        staging_leftover_(*staging_),
        removed_empty_output_(removed_empty_output) {}
  // A moved-from optional still counts as engaged, so staging_ is exchanged for nullopt
  // explicitly, and live_ is cleared so that the source's destructor touches neither the
  // directories nor the lock file.
  OutputTransaction(OutputTransaction&& other) noexcept
      : output_(std::move(other.output_)),
        staging_(std::exchange(other.staging_, std::nullopt)),
        owned_(std::move(other.owned_)),
        at_open_(std::move(other.at_open_)),
        lock_(std::move(other.lock_)),
        lock_leftover_(std::move(other.lock_leftover_)),
        staging_leftover_(std::move(other.staging_leftover_)),
        removed_empty_output_(other.removed_empty_output_),
        switched_(other.switched_),
        live_(std::exchange(other.live_, false)) {}
  OutputTransaction& operator=(OutputTransaction&&) = delete;
  ~OutputTransaction();

  const std::filesystem::path& output() const { return output_; }
  // Valid while staging_ is engaged, that is before the transaction is moved from or committed;
  // the optional is dereferenced without a check.
  const std::filesystem::path& staging() const { return *staging_; }
  const OutputTargetState& at_open() const { return at_open_; }

  // The switch; the transaction is spent whatever the result.
  std::expected<void, MergeError> commit_output() &&;

 private:
  void clean_owned_directory(std::string_view label);
  // The staging name no longer holds what the transaction made: nothing to clean there.
  void forget_staging() {
    // The two belong together: the empty path stops the destructor's cleanup, and the release ends
    // the registration for removal on interrupt. Dropping one alone would leave the other aimed at
    // a tree that is no longer ours.
    staging_.reset();
    staging_leftover_.release();
  }

  std::filesystem::path output_;
  // Empty once the name has been cleaned, given up or moved to another transaction.
  std::optional<std::filesystem::path> staging_;
  // The directory that cleanup may delete under the staging name. It starts as the staging
  // directory and becomes the old output after a successful exchange.
  DirectoryHandle owned_;
  // The output as found under the lock. An empty directory that was removed counts as missing
  // here.
  OutputTargetState at_open_;
  // Members are initialised in declaration order, so lock_ and staging_ must stay ahead of the two
  // leftovers, whose initialisers read them.
  platform::fs::FileLock lock_;
  // Both removed should an interrupt end the process; the lock file only while still held.
  platform::process::Leftover lock_leftover_;
  platform::process::Leftover staging_leftover_;
  // Together with switched_ this decides whether the destructor recreates the output: just when an
  // empty directory was removed and no new tree took its place.
  bool removed_empty_output_ = false;
  bool switched_ = false;
  bool live_ = true;  // false once moved from
};

// Runs on each early return of a commit as well as on success; what is left to do depends on how
// far the members have been cleared by then.
OutputTransaction::~OutputTransaction() {
  if (!live_) return;
  clean_owned_directory("transaction staging directory");
  // A failed commit leaves the output as it found it: an empty directory it removed comes back.
  if (removed_empty_output_ && !switched_) (void)::mkdir(output_.c_str(), 0777);
  // Nothing of the transaction stays beside the output; the lock goes last, while still held.
  remove_held_lock_file(lock_);
}

// Deletes the directory under the staging name if it is still the one in owned_. The name is
// checked, opened, compared with owned_, emptied through the open descriptor and checked again
// before rmdir. Trouble ends in a warning and not an error, since this also runs from the
// destructor; `label` serves the wording.
void OutputTransaction::clean_owned_directory(std::string_view label) {
  if (!staging_) return;
  // Clearing the member first makes the cleanup happen once: when commit_output has already
  // cleaned the old output, the destructor's call returns at the check above.
  const std::filesystem::path path = *std::exchange(staging_, std::nullopt);
  // Registered until emptied: an interrupt meanwhile still removes the rest.
  const platform::process::Leftover removing = std::move(staging_leftover_);
  const auto fail = [&](const platform::fs::FsError& error) {
    warn(fmt::format("[merge] warning: failed to clean {} {}: {}", label, path.string(), error.display()));
  };
  const auto not_owned = [&] {
    warn(fmt::format("[merge] warning: transaction no longer owns {} {}; leaving it untouched", label, path.string()));
  };
  struct stat st {};
  // lstat looks at the name itself, so a link placed there is seen as a link and left alone. A
  // name that is already gone needs no warning.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) fail(platform::fs::fs_error(FsOp::Stat, path, errno));
    return;
  }
  if (!S_ISDIR(st.st_mode)) return not_owned();
  auto handle = open_directory(path);
  if (!handle) return handle.error().code == ELOOP ? not_owned() : fail(handle.error());
  // A directory under the right name may still be a different one; without this comparison its
  // content would be deleted.
  if (!handle->same_directory(owned_)) return not_owned();
  // The removal starts from the verified descriptor, so renaming the path during the work does not
  // redirect it to another tree.
  if (auto removed = platform::fs::remove_contents_at(handle->fd.get(), path); !removed) return fail(removed.error());
  // The path may have been swapped while its content went: only the directory we emptied goes.
  if (::lstat(path.c_str(), &st) != 0) return fail(platform::fs::fs_error(FsOp::Stat, path, errno));
  if (!S_ISDIR(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != owned_.device ||
      static_cast<std::uint64_t>(st.st_ino) != owned_.inode) {
    return not_owned();
  }
  // rmdir refuses a directory that is not empty, so an entry added after the emptying leads to a
  // warning and is not lost.
  if (::rmdir(path.c_str()) != 0) fail(platform::fs::fs_error(FsOp::Remove, path, errno));
}

// Makes the switch in one of two ways: a missing output gets the staged tree by a rename, an
// existing one is exchanged with it and the old tree is then verified and deleted. Before the
// switch an error leaves the old output in place; after an exchange an error can still be returned
// although the new output is there.
std::expected<void, MergeError> OutputTransaction::commit_output() && {
  OutputTransaction self(std::move(*this));  // dropped at the end of the stage, whatever happens
  // The stages since opening may have taken long, so the output is probed again. If it was missing
  // at opening and someone has since created it, the states differ and nothing is switched.
  auto now = probe_output_target(self.output_);
  if (!now) return std::unexpected(now.error());
  if (!same_state(*now, self.at_open_)) {
    return std::unexpected(invalid_input(
        self.output_, fmt::format("merge output changed while the replacement was staged: {}", self.output_.string())));
  }
  // A copy, because forget_staging clears the member while the path is still needed for messages
  // and for the displaced tree.
  const std::filesystem::path staging = *self.staging_;
  // Every staged file reaches the disk before the name points at it.
  if (auto synced = platform::fs::sync_file_system(staging); !synced) return std::unexpected(MergeError::from_fs(synced.error()));
  if (self.at_open_.missing()) {
    // The lambda limits the hold to the rename itself; it ends before the result is looked at.
    auto moved = [&] {
      const auto hold = platform::process::hold_leftover_removal();
      return platform::fs::rename_no_replace(staging, self.output_);
    }();
    if (!moved) {
      return std::unexpected(
          with_io_context(moved.error(), fmt::format("failed to commit new output {}", self.output_.string())));
    }
    // The staged tree now bears the output name, so the staging name must be given up before the
    // destructor runs.
    self.forget_staging();
    self.switched_ = true;
    (void)platform::fs::sync_dir(parent_of(self.output_));
    return {};
  }
  // The exchange swaps the two names in one step, so there is no moment without an output.
  // Afterwards `staging` names the tree that was the output.
  auto swapped = [&] {
    const auto hold = platform::process::hold_leftover_removal();
    return platform::fs::exchange_paths(staging, self.output_);
  }();
  if (!swapped) {
    return std::unexpected(
        with_io_context(swapped.error(), fmt::format("failed to atomically commit output {}", self.output_.string())));
  }
  // Errors returned from here on describe a switch that has already taken place; the new output
  // stays.
  self.switched_ = true;
  (void)platform::fs::sync_dir(parent_of(self.output_));
  // Something may have replaced the output between the probe above and the exchange. The tree that
  // came out is therefore identified before it is deleted.
  auto displaced = probe_output_target(staging);
  if (!displaced) {
    // What cannot be identified must not be deleted, so the name is given up before the error is
    // built.
    self.forget_staging();
    const MergeError& cause = displaced.error();
    const std::string text = fmt::format("merge output {} was committed, but the displaced target at {} could not be verified and was left untouched: {}",
                                         self.output_.string(), staging.string(), cause.display());
    // Keeps the underlying file system error where there is one, so that its code survives beside
    // the longer text; otherwise the text stands alone.
    if (cause.io && cause.io->fs_error()) {
      return std::unexpected(MergeError::from_io(platform::fs::IoError::os_with_text(*cause.io->fs_error(), text)));
    }
    return std::unexpected(MergeError::from_io(platform::fs::IoError::other(text)));
  }
  // The directory that came out must be the one opened at the start. If it is another, it is moved
  // aside and kept; if the name is empty, the message gives the staging path.
  if (displaced->missing() || !displaced->directory->same_directory(*self.at_open_.directory)) {
    self.forget_staging();
    const std::filesystem::path preserved = displaced->missing() ? staging : preserve_displaced(self.output_, staging);
    return std::unexpected(invalid_input(
        self.output_, fmt::format("merge output {} changed during atomic commit; the displaced target ({}) was "
                                  "preserved at {} and the staged output is now committed",
                                  self.output_.string(), displaced->debug(), preserved.string())));
  }
  // From now on the old output is what cleanup may delete: its handle from opening replaces that
  // of the staged tree, which has become the output. Without this step the call below would find a
  // foreign directory and leave the old tree behind.
  self.owned_ = std::move(*self.at_open_.directory);
  self.at_open_.directory.reset();
  // A failure to delete the old tree gives a warning, and the commit still counts as successful.
  self.clean_owned_directory("committed output backup");
  return {};
}

std::expected<std::vector<std::string>, MergeError> list_directory(const std::filesystem::path& path) {
  auto handle = open_directory(path);
  if (!handle) return std::unexpected(MergeError::from_fs(handle.error()));
  auto names = platform::fs::directory_entry_names(handle->fd.get(), path);
  if (!names) return std::unexpected(MergeError::from_fs(names.error()));
  return std::move(*names);
}

// Steps 1 to 8 of opening: parent, lock, probe, empty output, staging name, authorisation.
// The transaction over `output` once its lock is held; the lock moves into the transaction only
// when that is made.
std::expected<OutputTransaction, MergeError> open_locked_transaction(const std::filesystem::path& output,
                                                                     const OutputDirectoryIdentity& expected,
                                                                     platform::fs::FileLock& lock) {
  // The probe comes after the lock, so another run that takes the same lock cannot change the
  // output between this look and the commit.
  auto state = probe_output_target(output);
  if (!state) return std::unexpected(state.error());
  bool removed_empty = false;
  if (!state->missing()) {
    auto names = platform::fs::directory_entry_names(state->directory->fd.get(), output);
    if (!names) return std::unexpected(MergeError::from_fs(names.error()));
    if (names->empty()) {
      // Reading the names took time, so the path is probed again before rmdir acts on it by name.
      // An entry added in between makes rmdir itself fail, as it removes empty directories alone.
      auto again = probe_output_target(output);
      if (!again) return std::unexpected(again.error());
      if (!same_state(*state, *again)) {
        return std::unexpected(invalid_input(
            output, fmt::format("merge output changed while the replacement was staged: {}", output.string())));
      }
      // From here on the output counts as missing: the commit will use the rename, and a caller
      // that expected a particular directory is refused further down.
      state->directory.reset();
      if (::rmdir(output.c_str()) != 0) return std::unexpected(MergeError::from_fs(platform::fs::fs_error(FsOp::Remove, output, errno)));
      // Until the transaction exists, each error return below has to recreate the directory
      // itself; afterwards the destructor does it.
      removed_empty = true;
    }
  }
  std::optional<std::filesystem::path> staging;
  // A taken name, perhaps left by an earlier process with the same id, moves on to the next
  // counter value. If 7 is taken, 8 is tried.
  for (unsigned attempt = 0; attempt < kStagingAttempts && !staging; ++attempt) {
    std::filesystem::path candidate = staging_path_for(output, g_staging_counter.fetch_add(1));
    // The mkdir both tests and claims the name, so two processes cannot both believe they own the
    // directory.
    if (::mkdir(candidate.c_str(), 0777) == 0) {
      staging = std::move(candidate);
    } else if (errno != EEXIST) {
      const MergeError failed = MergeError::from_fs(platform::fs::fs_error(FsOp::Create, candidate, errno));
      if (removed_empty) (void)::mkdir(output.c_str(), 0777);
      return std::unexpected(failed);
    }
  }
  if (!staging) {
    if (removed_empty) (void)::mkdir(output.c_str(), 0777);
    return std::unexpected(MergeError::from_io(platform::fs::IoError::os_with_text(
        platform::fs::fs_error(FsOp::Create, output, EEXIST),
        fmt::format("failed to allocate sibling staging directory for {}", output.string()))));
  }
  // Fixes the identity of the new directory, on which every later cleanup depends. If it cannot be
  // opened there is nothing to compare with, so it is left in place with a warning.
  auto owned = open_directory(*staging);
  if (!owned) {
    const MergeError failed = MergeError::from_fs(owned.error());
    warn(fmt::format("[merge] warning: could not verify ownership of new staging directory {}; leaving it untouched: {}",
                     staging->string(), failed.display()));
    if (removed_empty) (void)::mkdir(output.c_str(), 0777);
    return std::unexpected(failed);
  }
  // The early returns below need no cleanup of their own: the destructor removes the staging
  // directory, restores an empty output and deletes the lock file.
  OutputTransaction transaction(output, *staging, std::move(*owned), std::move(*state), std::move(lock), removed_empty);
  // The caller expected a directory to replace, but there is none; creating a new one would not be
  // what was authorised.
  if (transaction.at_open().missing() && !expected.empty()) {
    return std::unexpected(MergeError::replacement_target_changed(output));
  }
  if (!transaction.at_open().missing()) {
    // An existing output with content is not replaced unless the caller has given the identity it
    // means to replace.
    if (expected.empty()) return std::unexpected(MergeError::replacement_authorization_required(output));
    if (auto verified = verify_replacement_target(output, expected); !verified) return std::unexpected(verified.error());
  }
  // Returning moves the transaction into the result, and the emptied local then does nothing in
  // its destructor.
  return transaction;
}

// Creates the parent, takes the lock and hands over to open_locked_transaction. The parent comes
// first because the lock file lives in it.
std::expected<OutputTransaction, MergeError> open_transaction(const std::filesystem::path& output,
                                                              const OutputDirectoryIdentity& expected) {
  const std::filesystem::path parent = parent_of(output);
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return std::unexpected(MergeError::from_fs(platform::fs::fs_error(FsOp::Create, parent, ec.value())));
  const std::filesystem::path lock_path = lock_path_for(output);
  auto lock = acquire_output_lock(lock_path);
  if (!lock) {
    // The failed operation tells whether the lock file could not be opened or whether it was
    // opened and then not locked.
    const std::string context = lock.error().op == FsOp::Lock
                                    ? fmt::format("failed to lock output transaction {}", lock_path.string())
                                    : fmt::format("failed to open output transaction lock {}", lock_path.string());
    return std::unexpected(with_io_context(lock.error(), context));
  }
  // Registered at once: an interrupt before the transaction exists still removes the lock file.
  const platform::process::Leftover lock_leftover(lock_path, lock->fd());
  auto transaction = open_locked_transaction(output, expected, *lock);
  // Nothing of a transaction that was never made stays beside the output (a moved lock is no
  // longer held here, and stays).
  if (!transaction) remove_held_lock_file(*lock);
  return transaction;
}

// Hashes the files of the previous output that the analysis recorded and compares them with the
// recorded digests. A file that cannot be read counts as changed; files that were not recorded are
// not looked at.
std::expected<void, MergeError> validate_prior_output(const analyze::PriorOutputGuard& guard) {
  for (const auto& [relative, digest] : guard.digests) {
    std::filesystem::path file = guard.root;
    for (const auto& component : std::filesystem::path(relative)) file /= component;
    auto now = hash_file_content(file);
    // Constant time: the digests are compared in full, whatever the first difference.
    unsigned char difference = 0;
    if (now) {
      // Equal bytes give zero under XOR, and the OR keeps a difference once seen: 0x3a against
      // 0x3b sets bit 0x01, and later equal bytes do not clear it.
      for (std::size_t i = 0; i < digest.size(); ++i) difference |= static_cast<unsigned char>((*now)[i] ^ digest[i]);
    }
    if (!now || difference != 0) return std::unexpected(MergeError::analyzed_output_changed(file));
  }
  return {};
}

// Recreates one top-level entry of the analysis directory under staging. Paths are taken relative
// to analysis_root and not to the entry, so "root/common/a.txt" lands at "staging/common/a.txt".
std::expected<void, MergeError> copy_artifact_entry(const std::filesystem::path& analysis_root,
                                                    const std::filesystem::path& entry,
                                                    const std::filesystem::path& staging) {
  auto items = sorted_tree_entries(entry, true);
  if (!items) {
    const std::string text = items.error().display();
    return std::unexpected(MergeError::from_io(platform::fs::IoError::other(text)));
  }
  for (const auto& item : *items) {
    auto relative = artifact_relative_path(analysis_root, item.path);
    if (!relative) return std::unexpected(relative.error());
    const std::filesystem::path target = staging / *relative;
    std::error_code ec;
    if (item.kind == TreeEntryKind::Directory) {
      std::filesystem::create_directories(target, ec);
      if (ec) return std::unexpected(MergeError::from_fs(platform::fs::fs_error(FsOp::Create, target, ec.value())));
      continue;
    }
    // Fails the commit instead of skipping the entry, so the output does not silently lack a file.
    if (item.kind != TreeEntryKind::File) {
      return std::unexpected(MergeError::validation(MergeErrorSubject::host_path(item.path),
                                                    "analyzed artifact contains a symlink or special file"));
    }
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(MergeError::from_fs(platform::fs::fs_error(FsOp::Create, target, ec.value())));
    platform::fs::CloneOptions options;
    // The kind was determined during the walk; this option covers a source that has been replaced
    // by a link since then.
    options.source_links = platform::fs::Links::RefuseLast;
    if (auto copied = platform::fs::clone_file(item.path, target, options); !copied) {
      return std::unexpected(MergeError::from_fs(copied.error()));
    }
  }
  return {};
}

// Moves the analysed tree into staging, entry by entry, and checks that it is still what was
// frozen. `copy_only` skips the renames and so leaves the sources in place. After an error staging
// may be partly filled; dropping the transaction clears it.
std::expected<void, MergeError> move_artifacts(const std::filesystem::path& analysis_root,
                                               const ArtifactFingerprint& frozen, const ArtifactDigests& known,
                                               const std::filesystem::path& staging, bool copy_only) {
  // The tree is fingerprinted once, where it ends up: a rename keeps every file's bytes, so a
  // change made before the move shows there as well, and one made during the move too. A file
  // whose identity is still the one the freeze saw is not read again (a rename keeps it too).
  // Errors name the entries where the analysis left them.
  auto names = list_directory(analysis_root);
  if (!names) return std::unexpected(names.error());
  // Directory order is unspecified; sorting gives a fixed order of work, so the first failing
  // entry does not depend on the file system.
  std::ranges::sort(*names);
  for (const auto& name : *names) {
    const std::filesystem::path from = analysis_root / name;
    std::error_code ec;
    if (!copy_only) std::filesystem::rename(from, staging / name, ec);
    // A rename that fails (another file system) is no error: the entry is copied instead.
    if (copy_only || ec) {
      if (auto copied = copy_artifact_entry(analysis_root, from, staging); !copied) return copied;
    }
  }
  auto after = fingerprint_artifacts(staging, analysis_root, {&known, nullptr});
  if (!after) return std::unexpected(after.error());
  // One digest covers renamed and copied entries alike, so a file altered, added or lost on either
  // way stops the commit.
  if (after->digest != frozen.digest) return std::unexpected(MergeError::analyzed_artifact_changed());
  return {};
}

// Checks that the inputs and the base snapshot are still those of the analysis. A merge without a
// commit guard or a base identity skips that part. The snapshot lock goes out through
// `snapshot_lock` because it has to outlive this call.
std::expected<void, MergeError> validate_commit_guards(
    const analyze::AnalyzedMerge& merge, const CommitHooks& hooks,
    std::optional<game::eu4::base::snapshot::SnapshotLock>& snapshot_lock) {
  if (merge.commit_guard) {
    const auto& guard = *merge.commit_guard;
    auto manifest = hooks.resolve_product_inputs ? hooks.resolve_product_inputs(guard.request)
                                                 : input::resolve::resolve_product_input_manifest(guard.request);
    if (!manifest) {
      return std::unexpected(MergeError::input_resolve(
          manifest.error().path, fmt::format("failed to revalidate product inputs before commit: {}", manifest.error().message)));
    }
    const product_input::ProductInputAttestation observed = manifest->attestation();
    // The whole attestations are compared; the digests in the message are there for the reader.
    if (observed != guard.attestation) {
      return std::unexpected(MergeError::input_resolve(
          guard.request.source.path(),
          fmt::format("product inputs changed during merge: expected {}, observed {}", guard.attestation.digest,
                      observed.digest)));
    }
  }
  if (merge.base_identity) {
    const auto& base = *merge.base_identity;
    auto lock = game::eu4::base::snapshot::lock_validated_snapshot(base.game, base.game_version, base.snapshot);
    if (!lock) return std::unexpected(MergeError::input_resolve(base.snapshot.snapshot_path, lock.error()));
    // Moved to the caller's variable, since a local lock would be released on return, before the
    // switch.
    snapshot_lock.emplace(std::move(*lock));
  }
  return {};
}

// A test hook (KELM_TEST_HOLD_COMMIT set): the commit waits a minute once its files are staged,
// deaf to interrupts as a long re-check of the inputs is, so that an end-to-end test can
// interrupt it there.
std::optional<MergeError> hold_staged_commit(std::string_view stage, const std::filesystem::path&) {
  // Other stages pass straight through, and the empty result means that no error is injected.
  if (stage == "move_artifacts") std::this_thread::sleep_for(std::chrono::minutes(1));
  return std::nullopt;
}

}  // namespace

// The doubled braces are fmt's escape for single ones: device 5 and inode 9 give "Directory {
// device: 5, inode: 9 }".
std::string OutputTargetState::debug() const {
  if (missing()) return "Missing";
  return fmt::format("Directory {{ device: {}, inode: {} }}", directory->device, directory->inode);
}

// Gives an open directory, the missing state for a name that does not exist, or an error. The
// returned handle keeps the directory open, which lets later probes be compared with it.
std::expected<OutputTargetState, MergeError> probe_output_target(const std::filesystem::path& path) {
  auto handle = open_directory(path);
  if (handle) return OutputTargetState{std::move(*handle)};
  const int code = handle.error().code;
  if (code == ENOENT) return OutputTargetState{};
  // A link or a plain file under the output name ends here; which of the two codes a link gives
  // differs between systems.
  if (code == ELOOP || code == ENOTDIR) {
    return std::unexpected(
        invalid_input(path, fmt::format("merge output must be a real directory or not exist: {}", path.string())));
  }
  return std::unexpected(MergeError::from_fs(handle.error()));
}

// Runs when the transaction opens and again shortly before the switch. An empty current identity
// is refused even when `expected` is empty too, so nothing cannot match nothing.
std::expected<void, MergeError> verify_replacement_target(const std::filesystem::path& output,
                                                          const OutputDirectoryIdentity& expected) {
  auto current = OutputDirectoryIdentity::capture(output);
  if (!current) return std::unexpected(current.error());
  if (current->empty() || *current != expected) return std::unexpected(MergeError::replacement_target_changed(output));
  return {};
}

// Puts the context in front of the error's own text, as "context: error", and keeps the file
// system error underneath.
MergeError with_io_context(const platform::fs::FsError& error, std::string_view context) {
  return MergeError::from_io(platform::fs::IoError::os_with_text(error, fmt::format("{}: {}", context, error.display())));
}

// "mods/out" gives "mods/.out.kelm-lock". The path must have lost its trailing separator:
// "mods/out/" has no file name and would put "..kelm-lock" inside the output.
std::filesystem::path lock_path_for(const std::filesystem::path& output) {
  return parent_of(output) / fmt::format(".{}.kelm-lock", output.filename().string());
}

// A sibling of the output, so that the final switch is a rename within one parent directory. The
// part up to "kelm-staging-" must stay the same as the prefix in sweep_stale_staging, or leftovers
// would no longer be found.
std::filesystem::path staging_path_for(const std::filesystem::path& output, std::uint64_t counter) {
  return parent_of(output) / fmt::format(".{}.kelm-staging-{}-{}", output.filename().string(), ::getpid(), counter);
}

// Reads the next number without using it up; another thread may take it before the caller acts on
// it.
std::uint64_t peek_staging_counter() { return g_staging_counter.load(); }

// Deletes staging directories beside `given` and returns how many went. Obstacles are not
// reported: a missing lock file, a held lock or an unreadable parent gives 0.
std::size_t sweep_stale_staging(const std::filesystem::path& given) {
  const std::filesystem::path output = without_trailing_separator(given);
  if (!output.has_filename()) return 0;
  const std::filesystem::path lock_path = lock_path_for(output);
  struct stat st {};
  // Without a lock file nothing is swept, even if matching directories exist.
  if (::lstat(lock_path.c_str(), &st) != 0) return 0;
  // Tries once and does not wait. A lock held elsewhere means a transaction is running, and its
  // staging directory must not be swept from under it.
  auto lock = platform::fs::FileLock::try_acquire(lock_path, platform::fs::LockMode::Exclusive);
  if (!lock || !*lock) return 0;
  const std::filesystem::path parent = parent_of(output);
  // The parent may be reached through a link, as the output itself may; its entries are not.
  const platform::fs::UniqueFd listed(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed.valid()) return 0;
  auto names = platform::fs::directory_entry_names(listed.get(), parent);
  if (!names) return 0;
  // For "out" the prefix is ".out.kelm-staging-", which matches neither
  // ".out.kelm-displaced-4242-7" nor the staging directories of a neighbour named "out2".
  const std::string prefix = fmt::format(".{}.kelm-staging-", output.filename().string());
  std::size_t swept = 0;
  for (const std::string& name : *names) {
    if (!name.starts_with(prefix)) continue;
    // The entry itself is examined, so a link to a directory is skipped along with plain files.
    if (::fstatat(listed.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    // A directory that cannot be removed is left out of the count, and the sweep goes on.
    if (platform::fs::remove_tree_at(listed.get(), name, parent / name)) ++swept;
  }
  // Removed while the lock is still held, so a waiter sees that its file has lost its name and
  // tries again.
  remove_held_lock_file(**lock);
  return swept;
}

// Runs the stages in a fixed order and stops at the first error, whereupon the transaction's
// destructor cleans up. The rechecks come after the files are staged and close to the switch, to
// keep short the time in which an input could still change unnoticed.
std::expected<CommitOutcome, MergeError> commit_analyzed_merge(analyze::AnalyzedMerge merge,
                                                               const OutputDirectoryIdentity& expected,
                                                               const CommitHooks& hooks) {
  const std::filesystem::path output = without_trailing_separator(merge.output);
  // Lock and staging names are built from the output's own name inside its parent, so a root, "."
  // or ".." cannot serve.
  if (!output.has_filename() || output.filename() == "." || output.filename() == "..") {
    return std::unexpected(invalid_input(
        output, fmt::format("merge output must name a directory with a sibling: {}", merge.output.string())));
  }
  // Before the lock: a replacement must never delete a mod the merge reads.
  if (auto separate = analyze::check_output_overlap(output, merge.input_roots); !separate) {
    return std::unexpected(separate.error());
  }
  auto transaction = open_transaction(output, expected);
  if (!transaction) return std::unexpected(transaction.error());
  // Copied because the last stage moves the transaction away, and `after` still passes this path
  // to the hook once that stage is done.
  const std::filesystem::path staging = transaction->staging();
  const auto after = [&](std::string_view stage) -> std::expected<void, MergeError> {
    if (hooks.after_stage) {
      if (auto injected = hooks.after_stage(stage, staging)) return std::unexpected(std::move(*injected));
    }
    return {};
  };
  // Looks for a cancellation before the stage starts, times it, and calls the hook if it
  // succeeded. A stop requested while a stage runs takes effect before the next one, so a
  // commit_output that has begun is not cancelled from here.
  const auto run = [&](std::string_view stage, auto&& op) -> std::expected<void, MergeError> {
    if (hooks.stop_requested && hooks.stop_requested()) return std::unexpected(MergeError::cancelled());
    auto result = timing::timed_stage(stage, op);
    if (!result) return result;
    return after(stage);
  };
  if (merge.prior_output_guard) {
    if (auto ok = run("validate_prior_output", [&] { return validate_prior_output(*merge.prior_output_guard); }); !ok) {
      return std::unexpected(ok.error());
    }
  }
  auto moved = run("move_artifacts", [&] {
    auto result = move_artifacts(merge.artifacts.directory.path(), merge.artifacts.fingerprint,
                                 merge.artifacts.digests, staging, hooks.copy_artifacts);
    // Removes the analysis directory whether the move succeeded or not. If the run was cancelled
    // before this stage, the lambda does not execute and the directory is not removed here.
    merge.artifacts.directory.remove();
    return result;
  });
  if (!moved) return std::unexpected(moved.error());
  // Declared at function level so that the lock taken during validation is held through the switch
  // and until the function returns.
  std::optional<game::eu4::base::snapshot::SnapshotLock> snapshot_lock;
  if (auto ok = run("validate_commit_guards", [&] { return validate_commit_guards(merge, hooks, snapshot_lock); }); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = run("validate_transform_sources",
                    [&] { return transform::input::verify_reviewed_sources(merge.reviewed_sources); });
      !ok) {
    return std::unexpected(ok.error());
  }
  // The device and inode check in commit_output would not notice a different captured identity, so
  // that is compared here once more. With an empty `expected`, opening accepted nothing but a
  // missing output, and there is nothing to verify.
  if (!expected.empty()) {
    if (auto verified = verify_replacement_target(output, expected); !verified) return std::unexpected(verified.error());
  }
  // Consumes the transaction: its cleanup takes place inside this stage, and the local object is
  // spent afterwards.
  if (auto ok = run("commit_output", [&] { return std::move(*transaction).commit_output(); }); !ok) {
    return std::unexpected(ok.error());
  }
  // The report is moved, while summary and validation are copied, as the next line still reads
  // them from `merge`. The 0 is a placeholder until then.
  CommitOutcome outcome{std::move(merge.report), merge.summary, merge.validation, 0};
  outcome.exit_code = commit_exit_status(merge.summary.status, merge.validation);
  return outcome;
}

}  // namespace kelm::merge::output::materialize

namespace kelm::merge::analyze {

// Captures the identity of the present output, to be handed back to commit as `expected`. The
// trailing separator is stripped as in the commit, so both look at the same directory.
std::expected<output::materialize::OutputDirectoryIdentity, error::MergeError> AnalyzedMerge::replacement_target()
    const {
  return output::materialize::OutputDirectoryIdentity::capture(output::materialize::without_trailing_separator(output));
}

// Consumes the merge. The token is captured by value, so the hook has its own copy to ask between
// stages.
std::expected<output::materialize::CommitOutcome, error::MergeError> AnalyzedMerge::commit(
    const output::materialize::OutputDirectoryIdentity& expected, const CancellationToken& token) && {
  output::materialize::CommitHooks hooks;
  hooks.stop_requested = [token] { return token.is_cancelled(); };
  // It is the presence of the variable that counts; its value is not read, so an empty one
  // switches the hold on as well.
  if (std::getenv("KELM_TEST_HOLD_COMMIT") != nullptr) hooks.after_stage = output::materialize::hold_staged_commit;
  return output::materialize::commit_analyzed_merge(std::move(*this), expected, hooks);
}

}  // namespace kelm::merge::analyze
