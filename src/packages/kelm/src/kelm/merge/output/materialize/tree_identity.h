#pragma once
// The identities of directory trees that a commit compares: the output directory the user
// confirmed for replacement, and the analysed files frozen at the end of analysis. Both walk
// the tree without following links, order entries component by component and fold
// length-prefixed records into one BLAKE3 digest; files are read in chunks, never whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/file_system_now.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::output::materialize {

struct OutputDirectoryRecord {
  std::filesystem::path root;
  platform::hash::Blake3Digest digest{};
  std::uint64_t file_count = 0;
  std::uint64_t byte_count = 0;
  // Roots compare component by component.
  friend bool operator==(const OutputDirectoryRecord&, const OutputDirectoryRecord&) = default;
};

// Empty: nothing to replace (no such path, or a directory without entries).
class OutputDirectoryIdentity {
 public:
  OutputDirectoryIdentity() = default;
  explicit OutputDirectoryIdentity(OutputDirectoryRecord record) : record_(std::move(record)), empty_(false) {}

  // The identity of the directory at `path` as it is now. A symbolic link at the path, a
  // file, or a link or special file inside the tree is refused.
  static std::expected<OutputDirectoryIdentity, error::MergeError> capture(const std::filesystem::path& path);

  bool empty() const { return empty_; }
  const OutputDirectoryRecord& record() const { return record_; }
  // "Empty" or Record { root: "…", digest: <hex>, file_count: n, byte_count: n }.
  std::string debug() const;

  friend bool operator==(const OutputDirectoryIdentity&, const OutputDirectoryIdentity&) = default;

 private:
  OutputDirectoryRecord record_;
  bool empty_ = true;
};

struct ArtifactFingerprint {
  platform::hash::Blake3Digest digest{};
  std::uint64_t file_count = 0;
};

// A file's digest with the identity the file had when it was read.
struct KnownDigest {
  platform::fs::FileIdentity identity;
  platform::hash::Blake3Digest digest{};
};
// By path relative to the tree's root, slash-separated.
using ArtifactDigests = std::map<std::string, KnownDigest, std::less<>>;

// Digests a fingerprint may take instead of reading a file, and where it leaves the ones a
// later fingerprint of the same files may take: only those of files that had stopped changing
// before the fingerprint began (see file_system_now.h), which a file system without a clock to
// read gives none of.
struct DigestReuse {
  const ArtifactDigests* known = nullptr;  // taken where the file's identity still matches
  ArtifactDigests* settled = nullptr;
};

// The fingerprint of the analysed files below `root`; per-file hashing runs on the
// data-parallel pool, the fold runs in path order. Errors name an entry's path below
// `named_root` when one is given: the tree's place before it was moved to `root`.
std::expected<ArtifactFingerprint, error::MergeError> fingerprint_artifacts(const std::filesystem::path& root,
                                                                            const std::filesystem::path& named_root = {},
                                                                            DigestReuse reuse = {});

// `path` relative to `root`: non-empty and made of plain names only.
std::expected<std::filesystem::path, error::MergeError> artifact_relative_path(const std::filesystem::path& root,
                                                                               const std::filesystem::path& path);

// The BLAKE3 digest of a file's content, read in chunks without following a final link. A
// file whose size changes while it is read fails with EAGAIN.
std::expected<platform::hash::Blake3Digest, platform::fs::FsError> hash_file_content(const std::filesystem::path& path);

}  // namespace kelm::merge::output::materialize
