/*
 * Ties an installed snapshot on disk to one digest and notices when the two part ways. The path
 * starts at `installed_base_snapshot_identity`, which checks the metadata, hashes `snapshot.bin`
 * in a stable read and returns an identity holding an open descriptor. That identity is the state
 * passed to the later steps: loading decodes the bytes of its digest through the cache, and
 * validation compares it with the directory, metadata and file attributes now on disk.
 * `lock_validated_snapshot` repeats the validation under the version's lock, so its answer holds
 * for as long as installers respect that lock.
 */
#include "kelm/game/eu4/base/snapshot/installed_identity.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/game/eu4/script/parse_cache/recovery_scorer.h"
#include "kelm/game/eu4/script/semantic_indexer_identity.h"
#include "kelm/platform/allocator/prefault.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/util/expected.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

namespace fs = platform::fs;

// The `error_code` overload turns a missing path or a failed lookup into false instead of an
// exception. Links are followed, so a link to a regular file counts as one.
bool exists_as_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Fingerprints are compared field by field, so both sides must come from here: the device is
// converted to a signed number in the same way each time. The values are set by position and must
// follow the struct's order.
SnapshotFileFingerprint fingerprint_of(const fs::FileIdentity& id) {
  return SnapshotFileFingerprint{id.size, static_cast<std::int64_t>(id.device), id.inode, id.changed, id.modified};
}

// `action` is a bare verb that completes the sentence: "open" gives "failed to open base data
// snapshot", then the path and the system's text.
std::string failed(std::string_view action, const std::filesystem::path& path, const fs::FsError& error) {
  return fmt::format("failed to {} base data snapshot {}: {}", action, path.string(), error.os_text());
}

// The file through `fd` as long as it is now, read by offset (the handle's position is shared
// with its duplicates and left alone). A file that changes meanwhile is caught by the digest the
// caller compares.
std::expected<std::vector<std::uint8_t>, fs::FsError> read_snapshot_file(const fs::UniqueFd& fd,
                                                                         const std::filesystem::path& path) {
  // The size only says how much to read. Bytes appended after this call are not read, and a file
  // that shrinks ends the loop early.
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(fs::fs_error(fs::FsOp::Read, path, errno));
  // The bundle is read whole once per decode (about 90 MB for the base game): its pages are
  // faulted in on every core before the vector zeroes them on one.
  std::vector<std::uint8_t> out;
  // Reserving gets the storage without writing to it, which leaves the pages for `prefault` to
  // touch first.
  out.reserve(static_cast<std::size_t>(st.st_size));
  platform::prefault(out.data(), out.capacity());
  // The capacity already covers this size, so the resize cannot move the data away from the pages
  // just faulted in.
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t at = 0;
  // `pread` may return fewer bytes than asked for, so the loop goes on from `at` until the buffer
  // is full or the file ends.
  while (at < out.size()) {
    const ssize_t n = ::pread(fd.get(), out.data() + at, out.size() - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fs::fs_error(fs::FsOp::Read, path, errno));
    if (n == 0) break;
    at += static_cast<std::size_t>(n);
  }
  // Drops the zeroed tail when the file ended early, so the caller hashes only bytes that were
  // really read.
  out.resize(at);
  return out;
}

// The SHA-256 of the whole file through `fd`, read by offset in pieces into one reused buffer:
// an identity costs the digest and the copy out of the page cache, never storage of the file's
// size. Whether the file changed meanwhile is the stable-read check's to say.
std::expected<std::string, fs::FsError> hash_snapshot_file(const fs::UniqueFd& fd, const std::filesystem::path& path) {
  // 1 MiB per read. If each read is filled, a file of 2.5 MiB takes four calls: two full pieces,
  // one of half a MiB, and one that returns 0 and ends the loop.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<std::uint8_t> buffer(kPiece);
  platform::hash::Sha256Hasher hasher;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd.get(), buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fs::fs_error(fs::FsOp::Read, path, errno));
    if (n == 0) return hasher.finalize_hex();
    // Only the first `n` bytes belong to this read; the rest of the buffer may still hold the
    // previous piece.
    hasher.update(std::span(buffer).first(static_cast<std::size_t>(n)));
    at += n;
  }
}

// The outcome of one stable-read attempt: the file's digest and handle, "changed", or an error.
struct ReadAttempt {
  // When this is true the other fields are left at their defaults and must not be used.
  bool changed = false;
  std::string sha256;
  SameFileHandle handle;
  SnapshotFileFingerprint fingerprint;
};

// Looks at the file's attributes, hashes it, then looks again both through the descriptor and
// through the path. The digest is accepted only if these looks agree. A path that has vanished by
// then counts as changed, so the caller can try again, while other failures end the whole
// operation.
std::expected<ReadAttempt, std::string> read_attempt(const std::filesystem::path& path,
                                                     const std::function<void()>& after_read) {
  ReadAttempt attempt;
  auto first = fs::open_read(path);
  if (!first) return std::unexpected(failed("open", path, first.error()));
  auto before = fs::file_identity(first->get(), path);
  if (!before) return std::unexpected(failed("inspect", path, before.error()));
  // This duplicate is the descriptor that leaves the function inside the handle. It refers to the
  // same open file as `first`, so it keeps reaching the hashed file even if the path is later
  // given to another one.
  fs::UniqueFd duplicate(::dup(first->get()));
  if (!duplicate.valid())
    return std::unexpected(fmt::format("failed to clone base data snapshot handle {}: {}", path.string(),
                                       fs::fs_error(fs::FsOp::Open, path, errno).os_text()));
  auto duplicate_id = fs::file_identity(duplicate.get(), path);
  if (!duplicate_id) return std::unexpected(failed("identify", path, duplicate_id.error()));
  auto digest = hash_snapshot_file(*first, path);
  if (!digest) return std::unexpected(failed("read", path, digest.error()));
  // Runs after the hash and before the second look, so a change made by the hook falls inside the
  // window that the comparisons below cover.
  if (after_read) after_read();
  auto after = fs::file_identity(first->get(), path);
  if (!after) return std::unexpected(failed("inspect", path, after.error()));
  // The descriptor stays with the old file when a new one takes its path, so the path has to be
  // asked separately.
  auto by_path = fs::file_identity(path, fs::FollowLinks::Yes);
  if (!by_path) {
    // The file was there when this attempt opened it, so its absence now is a change and not a
    // read error.
    if (by_path.error().not_found()) return ReadAttempt{.changed = true};
    return std::unexpected(failed("inspect", path, by_path.error()));
  }
  auto second = fs::open_read(path);
  if (!second) {
    if (second.error().not_found()) return ReadAttempt{.changed = true};
    return std::unexpected(failed("identify", path, second.error()));
  }
  auto second_id = fs::file_identity(second->get(), path);
  if (!second_id) return std::unexpected(failed("identify", path, second_id.error()));

  const SnapshotFileFingerprint after_print = fingerprint_of(*after);
  // A replaced file shows as another device or inode behind the path. A write in place shows as a
  // different size or time between `before` and `after`. The last test also ties the attributes
  // found by path to those of the hashed file.
  attempt.changed = duplicate_id->device != second_id->device || duplicate_id->inode != second_id->inode ||
                    fingerprint_of(*before) != after_print || fingerprint_of(*by_path) != after_print;
  if (attempt.changed) return attempt;
  attempt.sha256 = std::move(*digest);
  attempt.fingerprint = after_print;
  attempt.handle = SameFileHandle{std::make_shared<const fs::UniqueFd>(std::move(duplicate)), duplicate_id->device,
                                  duplicate_id->inode};
  return attempt;
}

// Metadata without a recorded digest passes, since there is nothing to compare with. The
// comparison is exact text, so both sides must use the same hex case.
std::expected<void, std::string> verify_snapshot_digest(const std::filesystem::path& path,
                                                        const std::optional<std::string>& expected,
                                                        std::string_view computed) {
  if (expected && *expected != computed)
    return std::unexpected(fmt::format("base data snapshot SHA256 verification failed for {}: expected {}, found {}",
                                       path.string(), *expected, computed));
  return {};
}

}  // namespace

// A missing file is an error here, so callers for whom absence is a normal answer check for the
// file first. Read and parse failures get different messages.
std::expected<InstalledBaseDataMetadata, std::string> read_installed_metadata(const std::filesystem::path& path) {
  auto text = fs::read_file_text(path);
  if (!text)
    return std::unexpected(
        fmt::format("failed to read base data metadata {}: {}", path.string(), text.error().os_text()));
  auto metadata = parse_metadata(*text);
  if (!metadata)
    return std::unexpected(fmt::format("failed to parse base data metadata {}: {}", path.string(), metadata.error()));
  return metadata;
}

// After the two versions it also compares the recovery scorer and the semantic indexer. The first
// mismatch is the one reported, and equality is required: a newer value is refused just like an
// older one.
std::expected<void, std::string> check_installed_metadata_versions(std::string_view game,
                                                                   std::string_view game_version,
                                                                   const InstalledBaseDataMetadata& metadata) {
  if (metadata.snapshot_format_version != kSnapshotFormatVersion) {
    // An empty version is shown as "<missing>" so that the message does not end in a blank.
    const std::string_view found =
        metadata.snapshot_format_version.empty() ? "<missing>" : std::string_view(metadata.snapshot_format_version);
    return std::unexpected(stale_base_data_error(
        game, game_version,
        fmt::format("base data snapshot format mismatch: expected {}, found {}", kSnapshotFormatVersion, found)));
  }
  const std::string& rules = version::analysis_rules_version();
  if (metadata.analysis_rules_version != rules)
    return std::unexpected(stale_base_data_error(
        game, game_version,
        fmt::format("base data analysis rules version mismatch: expected {}, found {}", rules,
                    metadata.analysis_rules_version)));
  // Which recovery won in the base game's broken files is part of what the snapshot holds.
  const std::string_view scorer = script::parse_cache::kRecoveryScorerIdentity;
  // Metadata that names no scorer is taken to mean the uniform one, so it passes only if that is
  // also the current scorer.
  const std::string_view found_scorer =
      metadata.recovery_scorer ? std::string_view(*metadata.recovery_scorer) : script::parse_cache::kUniformScorerIdentity;
  if (found_scorer != scorer)
    return std::unexpected(stale_base_data_error(
        game, game_version,
        fmt::format("base data recovery scorer mismatch: expected {}, found {}", scorer, found_scorer)));
  // So are the kinds of records the indexer makes: culture references, for one, which older
  // snapshots lack without any sign of it.
  const std::string_view indexer = script::kSemanticIndexerIdentity;
  // An absent indexer name gets its own identity too, so it goes through the same comparison and
  // appears in the message.
  const std::string_view found_indexer =
      metadata.semantic_indexer ? std::string_view(*metadata.semantic_indexer) : script::kUnnamedIndexerIdentity;
  if (found_indexer != indexer)
    return std::unexpected(stale_base_data_error(
        game, game_version,
        fmt::format("base data semantic indexer mismatch: expected {}, found {}", indexer, found_indexer)));
  return {};
}

// Checks what the decoded bytes say about themselves, independently of `metadata.json`. A wrong
// game or version is a plain error, while a difference in rules carries the stale-data hint.
std::expected<void, std::string> check_snapshot_metadata_section(std::string_view game, std::string_view game_version,
                                                                 const BaseAnalysisSnapshot& snapshot) {
  if (snapshot.game != game || snapshot.game_version != game_version)
    return std::unexpected(fmt::format("base data content does not match request: requested {}@{}, found {}@{}", game,
                                       game_version, snapshot.game, snapshot.game_version));
  const std::string& rules = version::analysis_rules_version();
  if (snapshot.analysis_rules_version != rules)
    return std::unexpected(stale_base_data_error(
        game, game_version,
        fmt::format("base data snapshot analysis rules version mismatch: expected {}, found {}", rules,
                    snapshot.analysis_rules_version)));
  return {};
}

// The empty function makes `read_attempt` skip its hook.
std::expected<std::optional<InstalledBaseSnapshotIdentity>, std::string> installed_base_snapshot_identity(
    std::string_view game, std::string_view game_version) {
  return installed_base_snapshot_identity(game, game_version, {});
}

// Absence of either file gives an empty optional, while a stale or unreadable installation gives
// an error. The versions are checked before the snapshot is opened, so outdated data is refused
// without the cost of hashing it.
std::expected<std::optional<InstalledBaseSnapshotIdentity>, std::string> installed_base_snapshot_identity(
    std::string_view game, std::string_view game_version, const std::function<void()>& after_read) {
  const std::filesystem::path dir = KELM_TRY(installed_data_dir(game, game_version));
  const std::filesystem::path metadata_path = dir / "metadata.json";
  if (!exists_as_regular_file(metadata_path)) return std::nullopt;
  InstalledBaseDataMetadata metadata = KELM_TRY(read_installed_metadata(metadata_path));
  KELM_TRY_VOID(check_installed_metadata_versions(game, game_version, metadata));
  const std::filesystem::path snapshot_path = dir / "snapshot.bin";
  if (!exists_as_regular_file(snapshot_path)) return std::nullopt;

  std::optional<ReadAttempt> read;
  // One change is forgiven: if the first attempt saw the file change, a second starts afresh. If
  // that one sees a change as well, `read` stays empty and the caller gets an error.
  for (int attempt = 0; attempt < 2 && !read; ++attempt) {
    ReadAttempt result = KELM_TRY(read_attempt(snapshot_path, after_read));
    if (!result.changed) read = std::move(result);
  }
  if (!read) return std::unexpected(fmt::format("base data snapshot changed while reading {}", snapshot_path.string()));

  // Metadata and snapshot are read at different moments. If an installation swapped the directory
  // in between, the recorded digest does not fit the computed one and the pair is refused.
  KELM_TRY_VOID(verify_snapshot_digest(snapshot_path, metadata.sha256, read->sha256));
  return InstalledBaseSnapshotIdentity{dir,         std::move(metadata), snapshot_path,
                                       std::move(read->sha256), read->fingerprint, read->handle};
}

// The kept descriptor still reaches the hashed file after the path was given to a new one, so a
// replacement alone does not fail here. A different digest means that the file itself was altered.
std::expected<std::vector<std::uint8_t>, std::string> read_identified_bytes(const InstalledBaseSnapshotIdentity& identity) {
  auto bytes = read_snapshot_file(*identity.handle.fd, identity.snapshot_path);
  if (!bytes) return std::unexpected(failed("read", identity.snapshot_path, bytes.error()));
  if (platform::hash::sha256_hex(*bytes) != identity.sha256)
    return std::unexpected(fmt::format("base data snapshot {} changed after its identity was verified",
                                       identity.snapshot_path.string()));
  // `*bytes` is an lvalue, so without the move the whole snapshot would be copied into the result.
  return std::move(*bytes);
}

// Compares attributes only and does not hash the content again. False means replaced, altered or
// gone; an error means that the question could not be answered.
std::expected<bool, std::string> check_snapshot_file_unchanged(const std::filesystem::path& path,
                                                               const InstalledBaseSnapshotIdentity& identity) {
  auto reopened = fs::open_read(path);
  if (!reopened) {
    if (reopened.error().not_found()) return false;
    return std::unexpected(failed("identify", path, reopened.error()));
  }
  auto same = fs::file_identity(reopened->get(), path);
  if (!same) return std::unexpected(failed("identify", path, same.error()));
  // The identity keeps its file open, so the system cannot give that inode number to a new file
  // meanwhile. An equal device and inode therefore mean the same file.
  if (same->device != identity.handle.device || same->inode != identity.handle.inode) return false;
  auto now = fs::file_identity(path, fs::FollowLinks::Yes);
  if (!now) {
    if (now.error().not_found()) return false;
    return std::unexpected(failed("inspect", path, now.error()));
  }
  // The same file may still have been written in place, which the size and times reveal.
  return fingerprint_of(*now) == identity.fingerprint;
}

std::string identity_changed_error(std::string_view game, std::string_view game_version,
                                   const InstalledBaseSnapshotIdentity& identity) {
  return fmt::format(
      "installed base data snapshot changed after identity verification for {}@{}: expected sha256:{}; retry the "
      "operation so its cache identity is rebuilt",
      game, game_version, identity.sha256);
}

// Goes from the directory to the metadata, the recorded digest and last the file's attributes. A
// differing place or a missing file gives the "changed" error with its advice to retry, while
// metadata of another version gives the stale-data error.
std::expected<void, std::string> validate_installed_base_snapshot_identity(
    std::string_view game, std::string_view game_version, const InstalledBaseSnapshotIdentity& identity) {
  const auto changed = [&] { return std::unexpected(identity_changed_error(game, game_version, identity)); };
  auto dir = installed_data_dir(game, game_version);
  if (!dir || *dir != identity.install_dir) return changed();
  const std::filesystem::path metadata_path = *dir / "metadata.json";
  if (!exists_as_regular_file(metadata_path)) return changed();
  // Read from disk again, because the copy in the identity cannot show that a new installation has
  // replaced it.
  const InstalledBaseDataMetadata metadata = KELM_TRY(read_installed_metadata(metadata_path));
  KELM_TRY_VOID(check_installed_metadata_versions(game, game_version, metadata));
  const std::filesystem::path snapshot_path = *dir / "snapshot.bin";
  if (!exists_as_regular_file(snapshot_path) || snapshot_path != identity.snapshot_path) return changed();
  // Sets the digest recorded now against the one computed when the identity was made. Nothing is
  // hashed here.
  if (auto digest = verify_snapshot_digest(snapshot_path, metadata.sha256, identity.sha256); !digest)
    return std::unexpected(stale_base_data_error(game, game_version, digest.error()));
  auto unchanged = check_snapshot_file_unchanged(snapshot_path, identity);
  if (!unchanged) return std::unexpected(stale_base_data_error(game, game_version, unchanged.error()));
  if (!*unchanged) return changed();
  return {};
}

// The first checks use only the identity's own copy of the metadata. The comparison with the disk
// comes after the decode, so an installation that ran during the decode is noticed. With
// `skip_revalidation` that comparison is left out, and the result rests on the identity alone.
std::expected<InstalledBaseSnapshot, std::string> load_installed_base_snapshot(
    std::string_view game, std::string_view game_version, const InstalledBaseSnapshotIdentity& identity,
    bool skip_revalidation) {
  auto dir = installed_data_dir(game, game_version);
  if (!dir || *dir != identity.install_dir) return std::unexpected(identity_changed_error(game, game_version, identity));
  KELM_TRY_VOID(check_installed_metadata_versions(game, game_version, identity.metadata));
  if (auto digest = verify_snapshot_digest(identity.snapshot_path, identity.metadata.sha256, identity.sha256); !digest)
    return std::unexpected(stale_base_data_error(game, game_version, digest.error()));
  // The bytes are passed as a function, so the file is read only if the cache calls it.
  auto decoded = load_cached_installed_snapshot(identity.sha256, [&] { return read_identified_bytes(identity); });
  if (!decoded)
    return std::unexpected(stale_base_data_error(
        game, game_version,
        fmt::format("failed to parse base data snapshot {}: {}", identity.snapshot_path.string(), decoded.error())));
  // Runs on the decoded content whether or not the cache already had it, so a snapshot of another
  // game or version is not returned.
  KELM_TRY_VOID(check_snapshot_metadata_section(game, game_version, **decoded));
  if (!skip_revalidation) KELM_TRY_VOID(validate_installed_base_snapshot_identity(game, game_version, identity));
  return InstalledBaseSnapshot{identity.install_dir, identity.metadata, std::move(*decoded)};
}

// The lock must come before the validation. In the other order an installation could replace the
// files between the check and the lock, and the caller would hold a lock over data that no longer
// fits the identity.
std::expected<SnapshotLock, std::string> lock_validated_snapshot(std::string_view game, std::string_view game_version,
                                                                 const InstalledBaseSnapshotIdentity& identity) {
  SnapshotLock lock = KELM_TRY(acquire_snapshot_lock(game, game_version, false));
  KELM_TRY_VOID(validate_installed_base_snapshot_identity(game, game_version, identity));
  return lock;
}

}  // namespace kelm::game::eu4::base::snapshot
