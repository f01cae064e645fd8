/*
 * Reduces a directory tree to one BLAKE3 digest, so that two states of it can be compared by
 * value. Both forms take their entries from sorted_tree_entries, check each path in relative_text
 * and feed tagged records in that order. The identity of a replacement target streams each file's
 * content into a single hasher. The artifact fingerprint hashes files in parallel into digests of
 * their own, then folds these serially, and may take a digest from an earlier run while the file's
 * identity still matches. A link, a special file or a size that changes during the read ends
 * either one with an error.
 */
#include "kelm/merge/output/materialize/tree_identity.h"

#include <tbb/parallel_for.h>

#include <fmt/format.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

#include "kelm/merge/output/materialize/tree_walk.h"
#include "kelm/platform/fs/canonical.h"
#include "kelm/platform/hash/hex.h"
#include "kelm/platform/hash/length_prefixed.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/saturating.h"

namespace kelm::merge::output::materialize {
namespace {

using error::MergeError;
using error::MergeErrorSubject;

// The refusals of relative_text in the caller's words: the failed check picks the field, the kind
// of tree picks the set.
struct RelativePathTexts {
  std::string_view escaped;
  std::string_view unsafe;
  std::string_view not_utf8;
};

constexpr RelativePathTexts kIdentityTexts{"replacement target entry escaped its root",
                                           "output path is not a safe relative path",
                                           "replacement target path is not valid UTF-8"};
constexpr RelativePathTexts kArtifactTexts{"analyzed artifact escaped its root",
                                           "analyzed artifact path is not a safe relative path",
                                           "analyzed artifact path is not valid UTF-8"};

MergeError host_validation(const std::filesystem::path& subject, std::string_view message) {
  return MergeError::validation(MergeErrorSubject::host_path(subject), std::string(message));
}

// The entry's path below the root as slash-separated UTF-8 text.
std::expected<std::string, MergeError> relative_text(const std::filesystem::path& root,
                                                     const std::filesystem::path& path,
                                                     const RelativePathTexts& texts) {
  if (!platform::fs::path_within(path, root)) return std::unexpected(host_validation(path, texts.escaped));
  const std::filesystem::path relative = path.lexically_relative(root);
  // A path equal to the root comes out as "." and is refused by the loop below; one that climbs
  // out would show "..". "a/b.txt" passes, with the components "a" and "b.txt".
  bool safe = !relative.empty() && !relative.has_root_path();
  for (const auto& component : relative) {
    if (component.empty() || component == "." || component == "..") safe = false;
  }
  if (!safe) return std::unexpected(host_validation(relative, texts.unsafe));
  std::string text = relative.generic_string();
  if (!util::is_valid_utf8(text)) return std::unexpected(host_validation(path, texts.not_utf8));
  return text;
}

// The tag keeps a directory "a" apart from a file "a", and gives an empty directory a place in the
// digest.
void feed_directory(platform::hash::Blake3Hasher& hasher, std::string_view relative) {
  platform::hash::feed_text(hasher, "directory");
  platform::hash::feed_text(hasher, relative);
}

// feed_file_content reports a size that moved during the read as EAGAIN; callers turn it into
// their own "changed" error instead of a plain I/O one.
bool changed_while_read(const platform::fs::FsError& error) { return error.code == EAGAIN; }

struct ArtifactRecord {
  std::string relative;
  bool is_file = false;
  platform::hash::Blake3Digest digest{};
  platform::fs::FileIdentity identity;
};

// The digest `known` holds for the file, when the file's identity still matches it.
const KnownDigest* still_known(const ArtifactDigests* known, const std::string& relative,
                               const std::filesystem::path& file) {
  if (known == nullptr) return nullptr;
  const auto found = known->find(relative);
  if (found == known->end()) return nullptr;
  // A failed lookup counts as no match: the caller then opens the file itself and reports what
  // goes wrong there.
  const auto identity = platform::fs::file_identity(file, platform::fs::FollowLinks::No);
  return identity && *identity == found->second.identity ? &found->second : nullptr;
}

// Errors name the entry below `named_root`, where the caller knows the tree to be.
std::expected<ArtifactRecord, MergeError> hash_artifact_entry(const std::filesystem::path& root,
                                                              const std::filesystem::path& named_root,
                                                              const ArtifactDigests* known, const TreeEntry& entry) {
  auto relative = relative_text(root, entry.path, kArtifactTexts);
  if (!relative) return std::unexpected(relative.error());
  ArtifactRecord record{std::move(*relative), false, {}};
  if (entry.kind == TreeEntryKind::Directory) return record;
  // Files are read below `root` but reported below `named_root`: with "/tmp/x" and "/out", the
  // entry "/tmp/x/a/b" is reported as "/out/a/b".
  const std::filesystem::path named = named_root / entry.path.lexically_relative(root);
  if (entry.kind != TreeEntryKind::File) {
    return std::unexpected(host_validation(named, "analyzed artifact contains a symlink or special file"));
  }
  record.is_file = true;
  // The identity is copied with the digest so that fingerprint_artifacts can settle a reused
  // digest again and pass it on to a later run.
  if (const KnownDigest* reused = still_known(known, record.relative, entry.path)) {
    record.digest = reused->digest;
    record.identity = reused->identity;
    return record;
  }
  platform::hash::Blake3Hasher hasher;
  if (auto fed = feed_file_content(entry.path, hasher, false, &record.identity); !fed) {
    if (changed_while_read(fed.error())) return std::unexpected(MergeError::analyzed_artifact_changed());
    platform::fs::FsError failed = std::move(fed.error());
    failed.path = named;
    return std::unexpected(MergeError::from_fs(std::move(failed)));
  }
  record.digest = hasher.finalize();
  return record;
}

}  // namespace

std::expected<OutputDirectoryIdentity, MergeError> OutputDirectoryIdentity::capture(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // A missing path can come with an error code set, so the type is looked at before the code:
  // not_found gives the empty identity, other errors are returned.
  if (ec || status.type() == std::filesystem::file_type::not_found) {
    if (status.type() == std::filesystem::file_type::not_found) return OutputDirectoryIdentity{};
    return std::unexpected(MergeError::from_fs(platform::fs::fs_error(platform::fs::FsOp::Stat, path, ec.value())));
  }
  if (status.type() != std::filesystem::file_type::directory) {
    return std::unexpected(host_validation(path, "merge output target is not a directory"));
  }
  auto entries = sorted_tree_entries(path);
  if (!entries) return std::unexpected(entries.error());
  // A directory that holds just an empty subdirectory does not end here; it gets a record with
  // zero files.
  if (entries->empty()) return OutputDirectoryIdentity{};
  platform::hash::Blake3Hasher hasher;
  OutputDirectoryRecord record{path, {}, 0, 0};
  // For a directory "a" with a 3-byte file "b" in it, the hasher gets "directory", "a", "file",
  // "a/b", the length 3 and the three bytes; the record ends with file_count 1 and byte_count 3.
  for (const auto& entry : *entries) {
    auto relative = relative_text(path, entry.path, kIdentityTexts);
    if (!relative) return std::unexpected(relative.error());
    if (entry.kind == TreeEntryKind::Directory) {
      feed_directory(hasher, *relative);
      continue;
    }
    if (entry.kind != TreeEntryKind::File) {
      return std::unexpected(host_validation(entry.path, "replacement target contains a symlink or special file"));
    }
    platform::hash::feed_text(hasher, "file");
    platform::hash::feed_text(hasher, *relative);
    // The length goes in first to mark where the content ends; without it, content could pass for
    // the records that follow.
    auto size = feed_file_content(entry.path, hasher, true);
    if (!size) {
      if (changed_while_read(size.error())) return std::unexpected(MergeError::replacement_target_changed(path));
      return std::unexpected(MergeError::from_fs(size.error()));
    }
    record.file_count = util::saturating_add(record.file_count, 1);
    record.byte_count = util::saturating_add(record.byte_count, *size);
  }
  record.digest = hasher.finalize();
  return OutputDirectoryIdentity(std::move(record));
}

std::string OutputDirectoryIdentity::debug() const {
  if (empty_) return "Empty";
  return fmt::format("Record {{ root: {:?}, digest: {}, file_count: {}, byte_count: {} }}", record_.root.string(),
                     platform::hash::to_hex(std::span<const std::uint8_t>(record_.digest)), record_.file_count,
                     record_.byte_count);
}

// Runs the same checks as the fingerprint, so the result's text is the key under which
// ArtifactDigests holds that file.
std::expected<std::filesystem::path, MergeError> artifact_relative_path(const std::filesystem::path& root,
                                                                        const std::filesystem::path& path) {
  auto text = relative_text(root, path, kArtifactTexts);
  if (!text) return std::unexpected(text.error());
  return std::filesystem::path(*text);
}

// Feeds the content without a length, as hash_artifact_entry does, so both give the same digest
// for the same content.
std::expected<platform::hash::Blake3Digest, platform::fs::FsError> hash_file_content(const std::filesystem::path& path) {
  platform::hash::Blake3Hasher hasher;
  if (auto fed = feed_file_content(path, hasher, false); !fed) return std::unexpected(fed.error());
  return hasher.finalize();
}

std::expected<ArtifactFingerprint, MergeError> fingerprint_artifacts(const std::filesystem::path& root,
                                                                    const std::filesystem::path& named_root,
                                                                    DigestReuse reuse) {
  // Taken before any file is read: a file changed after it cannot keep a change time before it.
  const std::optional<platform::fs::FileTime> began = reuse.settled ? file_system_now(root) : std::nullopt;
  auto entries = sorted_tree_entries(root);
  if (!entries) return std::unexpected(entries.error());
  const std::filesystem::path& named = named_root.empty() ? root : named_root;
  // One slot for each entry, filled by the task with the same index: tasks need no lock, and
  // results stay in path order whichever finishes first.
  std::vector<std::optional<std::expected<ArtifactRecord, MergeError>>> records(entries->size());
  // `known` is only read while the tasks run, and `settled` is written only after they have all
  // ended, so both may point to the same map.
  tbb::parallel_for(std::size_t{0}, entries->size(), [&](std::size_t i) {
    records[i].emplace(hash_artifact_entry(root, named, reuse.known, (*entries)[i]));
  });
  platform::hash::Blake3Hasher hasher;
  ArtifactFingerprint fingerprint;
  for (auto& record : records) {
    // Of several failures the first in path order is returned, so the error does not depend on
    // thread timing. Files before it may already be in `settled`.
    if (!*record) return std::unexpected(std::move(record->error()));
    const ArtifactRecord& entry = **record;
    if (!entry.is_file) {
      feed_directory(hasher, entry.relative);
      continue;
    }
    platform::hash::feed_text(hasher, "file");
    platform::hash::feed_text(hasher, entry.relative);
    // The file's digest stands in for its content here, whereas capture feeds the content itself,
    // so digests of the two forms must not be compared with each other.
    platform::hash::feed_u64(hasher, entry.digest.size());
    hasher.update(std::span<const std::uint8_t>(entry.digest));
    fingerprint.file_count = util::saturating_add(fingerprint.file_count, 1);
    // The comparison is strict: with `began` at 100, a file changed at 99 is kept, but one changed
    // at 100 could be written again without its time moving on. Without `began` nothing is kept.
    if (began && entry.identity.changed < *began)
      reuse.settled->insert_or_assign(entry.relative, KnownDigest{entry.identity, entry.digest});
  }
  fingerprint.digest = hasher.finalize();
  return fingerprint;
}

}  // namespace kelm::merge::output::materialize
