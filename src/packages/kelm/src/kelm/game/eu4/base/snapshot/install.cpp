/*
 * Checks an encoded snapshot against what the caller expects, then installs it as a directory of
 * four files. Verification comes first and without the lock; once it passes, the lock is taken,
 * leftovers are cleared, the files are written to a staging directory and that directory is
 * swapped in whole. The record of metadata passes through these steps and gains the vocabulary
 * manifest's digest on the way. A failure before the swap leaves the installed files untouched;
 * only the fallback for file systems without a directory swap replaces them one at a time.
 */
#include "kelm/game/eu4/base/snapshot/install.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "kelm/game/eu4/base/snapshot/coverage/coverage_report.h"
#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/snapshot_encoder.h"
#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/logging/log.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/rename.h"
#include "kelm/platform/process/leftovers.h"
#include "kelm/util/expected.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

namespace fs = platform::fs;

// The four files of an installed snapshot, in the order they are written.
constexpr std::array<std::string_view, 4> kInstalledFiles = {"vocabulary-manifest.json", "metadata.json",
                                                             "snapshot.bin", "coverage.json"};

// Stands in for an expectation that was not set, so a mismatch message can read "*@1.37.5". The
// result borrows from the argument, which must outlive its use.
std::string_view or_any(const std::optional<std::string>& text) { return text ? std::string_view(*text) : "*"; }

// "<version>.<pid>.<counter>.staging", as create_staging_dir names them. The exact shape matters:
// "1.37.5.1.<pid>.<counter>.staging" belongs to version 1.37.5.1, whose installer may be at work.
bool is_staging_of(std::string_view name, std::string_view version) {
  if (!name.starts_with(version) || !name.ends_with(".staging")) return false;
  // The 8 is the length of ".staging". For version "1.37.5", the name "1.37.5.10.2.staging" leaves
  // ".10.2", two numbers and a match; "1.37.5.1.10.2.staging" leaves ".1.10.2", three numbers and
  // no match.
  std::string_view middle = name.substr(version.size(), name.size() - version.size() - 8);
  int numbers = 0;
  while (!middle.empty() && middle.front() == '.') {
    middle.remove_prefix(1);
    const auto digits = std::find_if(middle.begin(), middle.end(), [](char c) { return c < '0' || c > '9'; });
    // A dot must be followed by at least one digit, so "..2" is refused.
    if (digits == middle.begin()) return false;
    middle.remove_prefix(static_cast<std::size_t>(digits - middle.begin()));
    ++numbers;
  }
  // Anything left over means the loop met something other than a dot: with version "1.3", a name
  // starting "1.37" leaves a "7" in front and fails here.
  return middle.empty() && numbers == 2;
}

// Staging directories of this version that an interrupted installation left behind.
void remove_leftover_staging(const std::filesystem::path& install_dir) {
  const std::string version = install_dir.filename().string();
  std::error_code ec;
  // If the parent directory cannot be opened, for instance before the first installation, the
  // iterator starts at its end and nothing happens. A failed removal is ignored too, since
  // leftovers do not stop an installation.
  for (const auto& entry : std::filesystem::directory_iterator(install_dir.parent_path(), ec)) {
    if (is_staging_of(entry.path().filename().string(), version)) std::filesystem::remove_all(entry.path(), ec);
  }
}

// Fills the staging directory and completes the record, which the caller later returns. On failure
// it leaves partial contents behind; the caller removes them.
std::expected<void, std::string> write_staged_files(const std::filesystem::path& staging,
                                                    const VerifiedEncodedSnapshot& verified,
                                                    InstalledBaseDataMetadata& record) {
  // This must come before the metadata is serialized, because the digest of the vocabulary
  // manifest is part of that metadata.
  record.vocabulary_manifest_sha256 =
      KELM_TRY(write_vocabulary_manifest(staging / "vocabulary-manifest.json", *verified.snapshot));
  auto metadata = serialize_metadata(record);
  if (!metadata) return std::unexpected(fmt::format("failed to serialize base data metadata: {}", metadata.error()));
  const auto metadata_path = staging / "metadata.json";
  if (auto written = fs::write_atomically(metadata_path, *metadata); !written)
    return std::unexpected(
        fmt::format("failed to write base data metadata {}: {}", metadata_path.string(), written.error().os_text()));
  const auto snapshot_path = staging / "snapshot.bin";
  if (auto written = fs::write_atomically(snapshot_path, verified.bytes); !written)
    return std::unexpected(
        fmt::format("failed to write base data snapshot {}: {}", snapshot_path.string(), written.error().os_text()));
  return coverage::write_base_data_coverage(staging / "coverage.json", *verified.snapshot);
}

// Where the file system cannot swap directories, each file replaces its installed copy in the
// order readers rely on (metadata before the snapshot it describes).
std::expected<void, std::string> replace_files_in_place(const std::filesystem::path& staging,
                                                        const std::filesystem::path& install_dir) {
  KELM_WARN("kelm::data", "the file system cannot swap {} in one step; replacing its files one by one",
            install_dir.string());
  std::error_code ec;
  // On a first installation there is no directory yet, and the renames below need one to move
  // into.
  std::filesystem::create_directories(install_dir, ec);
  if (ec)
    return std::unexpected(fmt::format("failed to create base data install directory {}: {}", install_dir.string(),
                                       fs::fs_error(fs::FsOp::Create, install_dir, ec.value()).os_text()));
  // The first failed move ends the loop without undoing earlier ones: if snapshot.bin cannot be
  // moved, the vocabulary manifest and metadata are already the new ones.
  for (std::string_view name : kInstalledFiles) {
    if (auto moved = fs::rename_replace(staging / name, install_dir / name); !moved)
      return std::unexpected(fmt::format("failed to install base data {}: {}", (install_dir / name).string(),
                                         moved.error().os_text()));
  }
  std::filesystem::remove_all(staging, ec);
  return {};
}

// Puts the staged directory in place of the installed one; the old one is removed after.
std::expected<void, std::string> swap_in(const std::filesystem::path& staging,
                                         const std::filesystem::path& install_dir) {
  std::error_code ec;
  // Decides between two operations: an exchange needs both paths to exist, while a first
  // installation uses a rename that refuses to overwrite a target that has appeared meanwhile.
  const bool installed = std::filesystem::exists(install_dir, ec);
  auto swapped = [&] {
    // The hold lives until the lambda returns, so it covers the swap itself but neither the
    // fallback nor the removal of the old files.
    const auto hold = platform::process::hold_leftover_removal();
    return installed ? fs::exchange_paths(staging, install_dir) : fs::rename_no_replace(staging, install_dir);
  }();
  if (!swapped) {
    // Only a lack of support leads to the file-by-file route. Other errors are returned, and the
    // caller then removes the staging directory.
    if (swapped.error().unsupported()) return replace_files_in_place(staging, install_dir);
    return std::unexpected(
        fmt::format("failed to install base data {}: {}", install_dir.string(), swapped.error().os_text()));
  }
  if (installed) std::filesystem::remove_all(staging, ec);  // now the previous installation
  return {};
}

}  // namespace

std::expected<VerifiedEncodedSnapshot, std::string> verify_encoded_snapshot(
    std::span<const std::uint8_t> bytes, const EncodedSnapshotExpectations& expectations) {
  // The digest is always computed from the bytes, never taken from the expectations, and it is
  // also what the decoder is given.
  std::string digest = sha256_hex(bytes);
  auto decoded = decode_cached_snapshot(digest, bytes);
  if (!decoded) return std::unexpected(fmt::format("failed to verify encoded base data snapshot: {}", decoded.error()));
  const BaseAnalysisSnapshot& s = **decoded;
  // Compared only after decoding, because the message needs the game and version that the snapshot
  // itself names. Bytes that do not decode are therefore reported as such, not as a digest
  // mismatch.
  if (expectations.sha256 && *expectations.sha256 != digest) {
    // The directory serves the message alone, so failing to determine it just shortens the path to
    // the bare file name.
    const auto dir = installed_data_dir(s.game, s.game_version);
    const std::string path = dir ? (*dir / "snapshot.bin").string() : std::string("snapshot.bin");
    return std::unexpected(fmt::format("base data snapshot SHA256 verification failed for {}: expected {}, found {}",
                                       path, *expectations.sha256, digest));
  }
  KELM_TRY_VOID(check_snapshot_metadata_section(s.game, s.game_version, s));
  // An unset expectation accepts whatever the snapshot says. If "1.37.5" was expected and the
  // snapshot holds "1.36.0", the message shows both as game@version pairs.
  if ((expectations.game && *expectations.game != s.game) ||
      (expectations.game_version && *expectations.game_version != s.game_version))
    return std::unexpected(fmt::format("encoded base data content mismatch: expected {}@{}, found {}@{}",
                                       or_any(expectations.game), or_any(expectations.game_version), s.game,
                                       s.game_version));
  if (expectations.analysis_rules_version && *expectations.analysis_rules_version != s.analysis_rules_version)
    return std::unexpected(fmt::format("encoded base data analysis rules version mismatch: expected {}, found {}",
                                       *expectations.analysis_rules_version, s.analysis_rules_version));
  return VerifiedEncodedSnapshot{std::move(digest), bytes, std::move(*decoded)};
}

std::expected<InstalledBaseSnapshot, std::string> install_encoded_snapshot(
    std::span<const std::uint8_t> bytes, BaseDataSource source, std::optional<std::string> asset_name,
    const EncodedSnapshotExpectations& expectations, const InstallFaults& faults) {
  const VerifiedEncodedSnapshot verified = KELM_TRY(verify_encoded_snapshot(bytes, expectations));
  const BaseAnalysisSnapshot& s = *verified.snapshot;
  InstalledBaseDataMetadata record = metadata_for_snapshot(s, source, std::move(asset_name), verified.sha256, std::nullopt);
  // The record describes the snapshot to later readers, so it must agree with it in each of these
  // fields before anything is written.
  if (record.snapshot_format_version != kSnapshotFormatVersion || record.game != s.game ||
      record.game_version != s.game_version || record.analysis_rules_version != s.analysis_rules_version ||
      record.generated_by_cli_version != s.generated_by_cli_version)
    return std::unexpected(
        fmt::format("base data install metadata does not match encoded snapshot {}@{}", s.game, s.game_version));

  // Held until this function returns, so clearing leftovers, staging and swapping all happen under
  // it. The game and version come from the verified snapshot, not from the expectations, which may
  // be unset.
  const SnapshotLock lock = KELM_TRY(acquire_snapshot_lock(s.game, s.game_version, true));
  const std::filesystem::path install_dir = KELM_TRY(installed_data_dir(s.game, s.game_version));
  remove_leftover_staging(install_dir);
  auto staging = fs::create_staging_dir(install_dir);
  if (!staging)
    return std::unexpected(fmt::format("failed to create base data install directory {}: {}", install_dir.string(),
                                       staging.error().os_text()));
  // Declared after the lock, so it is destroyed first, while the lock is still held.
  const platform::process::Leftover staging_leftover(*staging);
  // Each step runs only if the one before succeeded, and one result carries the first error to the
  // cleanup below. The optional hook sits between staging and swap, so it can make an installation
  // fail with all files written but none installed.
  auto staged = write_staged_files(*staging, verified, record);
  if (staged && faults.after_staging) staged = faults.after_staging();
  if (staged) staged = swap_in(*staging, install_dir);
  if (!staged) {
    std::error_code ec;
    // The removal has its own error code, which is ignored, so that the caller gets the error that
    // caused the failure.
    std::filesystem::remove_all(*staging, ec);
    return std::unexpected(staged.error());
  }
  // The record returned here already holds the vocabulary manifest's digest, as written to
  // metadata.json.
  return InstalledBaseSnapshot{install_dir, std::move(record), verified.snapshot};
}

// For callers that know at most the digest: game, version and rules version stay unset, so those
// the snapshot declares decide where it is installed. Without a digest, the bytes still have to
// decode and pass the metadata check.
std::expected<InstalledBaseSnapshot, std::string> install_built_snapshot(std::span<const std::uint8_t> bytes,
                                                                         BaseDataSource source,
                                                                         std::optional<std::string> asset_name,
                                                                         std::optional<std::string> expected_sha256) {
  EncodedSnapshotExpectations expectations;
  expectations.sha256 = std::move(expected_sha256);
  return install_encoded_snapshot(bytes, source, std::move(asset_name), expectations);
}

}  // namespace kelm::game::eu4::base::snapshot
