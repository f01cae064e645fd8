#pragma once
// The commit of an analysed merge: one guarded transaction that takes an exclusive lock beside
// the output, stages the analysed files in a sibling directory, re-checks everything that could
// have changed since analysis, and switches the staged tree in with one atomic rename. The
// output path holds the old tree or the whole new one at every moment, a crash included.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/input/request/input_request.h"
#include "kelm/input/resolve/input_resolve_error.h"
#include "kelm/merge/analyze/analyzed_merge.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/commit_outcome.h"
#include "kelm/merge/output/materialize/tree_identity.h"
#include "kelm/input/resolve/product_input_manifest.h"
#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/file.h"

namespace kelm::merge::output::materialize {

// An open read-only directory handle and the device and inode it pins: held from probe to
// switch, so the numbers compared cannot be reused by another directory meanwhile.
struct DirectoryHandle {
  platform::fs::UniqueFd fd;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool same_directory(const DirectoryHandle& other) const { return device == other.device && inode == other.inode; }
};

// Missing, or a real directory held open. Anything else at the path is an error, not a state.
struct OutputTargetState {
  std::optional<DirectoryHandle> directory;
  bool missing() const { return !directory; }
  // "Missing" or "Directory { device: d, inode: i }".
  std::string debug() const;
};

std::expected<OutputTargetState, error::MergeError> probe_output_target(const std::filesystem::path& path);

// Captures the output again: success only when it equals `expected`.
std::expected<void, error::MergeError> verify_replacement_target(const std::filesystem::path& output,
                                                                 const OutputDirectoryIdentity& expected);

// `Io` whose text is the context, ": " and the error's text, keeping the error's kind.
error::MergeError with_io_context(const platform::fs::FsError& error, std::string_view context);

// The names beside an output whose final name is N in parent P: ".N.kelm-lock" and
// ".N.kelm-staging-{pid}-{counter}".
std::filesystem::path lock_path_for(const std::filesystem::path& output);
std::filesystem::path staging_path_for(const std::filesystem::path& output, std::uint64_t counter);
// The counter value the next staging attempt takes (tests occupy names ahead of it).
std::uint64_t peek_staging_counter();

// A staging directory lives only while its run holds the output's lock: when nobody holds it,
// every ".N.kelm-staging-" directory beside the output was left by a run that was killed, and
// goes. Returns how many went; nothing is swept (and nothing fails) when the lock is held, when
// no run ever locked this output, or when the parent cannot be listed.
std::size_t sweep_stale_staging(const std::filesystem::path& output);

// What the commit asks of the world outside, replaceable by tests.
struct CommitHooks {
  using ResolveProductInputs = std::function<std::expected<product_input::ProductInputManifest,
                                                           input::resolve::InputResolveError>(
      const input::request::InputRequest&)>;
  ResolveProductInputs resolve_product_inputs;  // empty: resolve the request again
  // Runs after each stage that succeeded, with the stage name and the staging path; an error
  // returned fails the commit there.
  std::function<std::optional<error::MergeError>(std::string_view stage, const std::filesystem::path& staging)>
      after_stage;
  bool copy_artifacts = false;  // take the copy fallback for every top-level entry
  // Asked before each stage up to the switch: true stops the commit there, as `Cancelled`, with
  // the output untouched. Once the switch has begun the commit finishes.
  std::function<bool()> stop_requested;
};

std::expected<CommitOutcome, error::MergeError> commit_analyzed_merge(analyze::AnalyzedMerge merge,
                                                                      const OutputDirectoryIdentity& expected,
                                                                      const CommitHooks& hooks = {});

}  // namespace kelm::merge::output::materialize
