/*
 * Builds the output in a staging directory and moves it into place, in one step where the file
 * system can exchange two paths. A caller creates the object, fills the directory that root()
 * gives, then calls commit, which adds the marker, inspects the destination and renames or swaps.
 * The staging path ties these together: while it is non-empty the destructor deletes that tree, so
 * commit empties it once the tree has been handed over.
 */
#include "kelm/merge/simplify/staged_output.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/rename.h"

namespace kelm::merge::simplify {
namespace {

namespace fs = std::filesystem;

std::string refusal(const fs::path& out) {
  return fmt::format(
      "simplify output {} is not empty and was not written by kelm simplify; choose an empty or new --out directory",
      out.native());
}

std::string failure(const fs::path& out, const std::error_code& ec) {
  return fmt::format("failed to resolve simplify output {}: {}", out.native(), ec.message());
}

// Removes a tree; `remove_all` deletes links themselves and never descends through them.
std::expected<void, std::string> remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(fmt::format("cannot remove {}: {}", path.native(), ec.message()));
  return {};
}

}  // namespace

std::expected<OutputState, std::string> inspect_simplify_output(const fs::path& out) {
  std::error_code ec;
  const auto status = fs::symlink_status(out, ec);
  // Absence is tested before ec, because the library may set ec for a missing path as well.
  if (status.type() == fs::file_type::not_found) return OutputState::Missing;
  if (ec) return std::unexpected(failure(out, ec));
  if (status.type() != fs::file_type::directory) {
    return std::unexpected(fmt::format(
        "simplify output {} is a file or link, not a folder; choose an empty or new --out directory", out.native()));
  }
  fs::directory_iterator entries(out, ec);
  if (ec) return std::unexpected(failure(out, ec));
  if (entries == fs::directory_iterator()) return OutputState::Empty;
  const auto marker = fs::symlink_status(out / kSimplifyMarkerFile, ec);
  // ec is not consulted here: a failed lookup yields a type other than regular and so ends in the
  // refusal. A link or folder bearing the marker's name does not count either.
  if (marker.type() == fs::file_type::regular) return OutputState::Marked;
  return std::unexpected(refusal(out));
}

std::expected<StagedOutput, std::string> StagedOutput::create(const fs::path& out) {
  std::error_code ec;
  // A bare name such as "out" has an empty parent path, which cannot be created. The absolute form
  // also keeps the target fixed if the working directory changes before commit.
  const fs::path target = fs::absolute(out, ec);
  if (ec) return std::unexpected(failure(out, ec));
  const fs::path parent = target.parent_path();
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", parent.native(), ec.message()));
  auto staging = platform::fs::create_staging_dir(target);
  if (!staging) return std::unexpected(staging.error().display());
  return StagedOutput(target, std::move(*staging));
}

// A plain move leaves the source path unspecified; exchange makes it empty, so the two destructors
// cannot both remove one tree.
StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : out_(std::move(other.out_)), staging_(std::exchange(other.staging_, {})), leftover_(std::move(other.leftover_)) {}

StagedOutput::~StagedOutput() {
  if (!staging_.empty()) (void)remove_tree(staging_);
}

std::expected<void, std::string> StagedOutput::commit() {
  // Written before the move, so the new tree does not stand at the destination without its marker.
  auto marker = platform::fs::write_atomically(staging_ / kSimplifyMarkerFile, std::string_view("kelm simplify\n"));
  if (!marker) return std::unexpected(marker.error().display());
  // The destination may have changed while the copy was being built, so the choice below rests on
  // its present state.
  auto state = inspect_simplify_output(out_);
  if (!state) return std::unexpected(state.error());
  if (*state == OutputState::Missing) {
    auto moved = [&] {
      // The lambda confines the hold to the rename; it is released before the result is examined.
      const auto hold = platform::process::hold_leftover_removal();
      return platform::fs::rename_no_replace(staging_, out_);
    }();
    if (!moved) return std::unexpected(moved.error().display());
    staging_.clear();
    return {};
  }
  // Both Empty and Marked come here, as either way a directory already occupies the destination.
  auto swapped = [&] {
    const auto hold = platform::process::hold_leftover_removal();
    return platform::fs::exchange_paths(staging_, out_);
  }();
  // The member is emptied before the removal runs, so the destructor does not try the same tree
  // again if that fails.
  if (swapped) return remove_tree(std::exchange(staging_, {}));  // now the displaced tree
  if (!swapped.error().unsupported()) return std::unexpected(swapped.error().display());
  // No exchange on this file system: the old tree, checked just above, goes first.
  if (auto removed = remove_tree(out_); !removed) return removed;
  // Renaming without replacement fails, and overwrites nothing, if something has appeared at the
  // destination since the removal.
  auto moved = platform::fs::rename_no_replace(staging_, out_);
  if (!moved) return std::unexpected(moved.error().display());
  staging_.clear();
  return {};
}

}  // namespace kelm::merge::simplify
