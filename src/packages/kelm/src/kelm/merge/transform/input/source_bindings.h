#pragma once
// The contributor files that the transformations of a run read, each pinned by the SHA-256
// of the bytes read: filled while the run prepares, carried with the analysed merge, and
// verified once more before the merge is committed.

#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "kelm/merge/error/merge_error.h"

namespace kelm::merge::transform::input {

// Physical path (ordered component by component) to 64 lowercase hexadecimal digits.
using SourceBindings = std::map<std::filesystem::path, std::string>;

// Binds `path` to the digest of `bytes`; a path already bound to another digest fails.
std::expected<void, error::MergeError> bind_source(SourceBindings& bindings, const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);

// Merges one transformation's bindings into the run's, all or nothing.
std::expected<void, error::MergeError> bind_reviewed_sources(SourceBindings& run_bindings,
                                                             const SourceBindings& bindings);

// Re-reads every bound file; a file that changed or cannot be read fails the commit.
std::expected<void, error::MergeError> verify_reviewed_sources(const SourceBindings& bindings);

}  // namespace kelm::merge::transform::input
