/*
 * Records which file contents a run relied on, as a map from path to digest that grows file by
 * file or by whole transformations and is finally compared with the disk. Paths are compared as
 * they are written, so two spellings of one file are two entries.
 */
#include "kelm/merge/transform/input/source_bindings.h"

#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/sha256.h"

namespace kelm::merge::transform::input {
namespace {

using error::MergeError;
using error::MergeErrorSubject;

MergeError incompatible(const std::filesystem::path& path) {
  return MergeError::validation(MergeErrorSubject::host_path(path),
                                "transformations bind incompatible versions of the same source");
}

}  // namespace

std::expected<void, MergeError> bind_source(SourceBindings& bindings, const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes) {
  std::string digest = platform::hash::sha256_hex(bytes);
  // An existing entry is never overwritten, and binding the same content again succeeds.
  const auto [it, inserted] = bindings.try_emplace(path, digest);
  if (!inserted && it->second != digest) return std::unexpected(incompatible(path));
  return {};
}

std::expected<void, MergeError> bind_reviewed_sources(SourceBindings& run_bindings, const SourceBindings& bindings) {
  // Conflicts are looked for before anything is inserted, so a refusal leaves the run's map
  // untouched. The insert afterwards skips paths already present, which loses nothing because
  // their digests are equal.
  for (const auto& [path, digest] : bindings) {
    const auto it = run_bindings.find(path);
    if (it != run_bindings.end() && it->second != digest) return std::unexpected(incompatible(path));
  }
  run_bindings.insert(bindings.begin(), bindings.end());
  return {};
}

std::expected<void, MergeError> verify_reviewed_sources(const SourceBindings& bindings) {
  for (const auto& [path, digest] : bindings) {
    auto bytes = platform::fs::read_file(path);
    // Why the read failed does not matter: the reviewed bytes are gone either way.
    if (!bytes || platform::hash::sha256_hex(*bytes) != digest) {
      return std::unexpected(
          MergeError::validation(MergeErrorSubject::host_path(path),
                                 "reviewed source changed after analysis; analyze and review the updated input again"));
    }
  }
  return {};
}

}  // namespace kelm::merge::transform::input
