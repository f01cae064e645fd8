#pragma once
// The entries below a directory, without following links, in the order the tree identities
// use: by path, component by component, each component bytewise (so "a/b" comes before
// "a-b").

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/identity.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::output::materialize {

enum class TreeEntryKind { Directory, File, Other };

struct TreeEntry {
  std::filesystem::path path;  // the walked root joined with the entry's relative path
  TreeEntryKind kind = TreeEntryKind::Other;
};

// Every entry below `root` (the root itself excluded; with `include_root` the root is the
// first entry). A walk error becomes `Io` with the walk's text.
std::expected<std::vector<TreeEntry>, error::MergeError> sorted_tree_entries(const std::filesystem::path& root,
                                                                             bool include_root = false);

// Feeds the content of a file as the identities do, optionally after its length; the length
// is the open file's size, and a file whose size changes meanwhile fails with EAGAIN. With
// `identity`, the open file's identity before it was read is stored there.
std::expected<std::uint64_t, platform::fs::FsError> feed_file_content(const std::filesystem::path& path,
                                                                      platform::hash::Blake3Hasher& hasher,
                                                                      bool length_prefix,
                                                                      platform::fs::FileIdentity* identity = nullptr);

}  // namespace kelm::merge::output::materialize
