/*
 * Checks encoded snapshot bytes and lays them out as a bundle of files in a directory. The decoded
 * snapshot from the check feeds the manifest, the metadata and the coverage report, so all three
 * describe the bytes that go into snapshot.bin. The manifest comes first because the metadata
 * records its digest. The first error ends the run and leaves the files written up to then in
 * place.
 */
#include "kelm/game/eu4/base/snapshot/bundle_writer.h"

#include <fmt/format.h>

#include "kelm/game/eu4/base/snapshot/coverage/coverage_report.h"
#include "kelm/game/eu4/base/snapshot/install.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/error.h"
#include "kelm/util/expected.h"

namespace kelm::game::eu4::base::snapshot {

// A directory that already exists is not an error, so a bundle can be written again into the same
// place.
std::expected<void, std::string> create_output_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec)
    return std::unexpected(fmt::format("failed to create output directory {}: {}", dir.string(),
                                       platform::fs::fs_error(platform::fs::FsOp::Create, dir, ec.value()).os_text()));
  return {};
}

std::expected<SnapshotBundlePaths, std::string> write_snapshot_bundle(std::span<const std::uint8_t> bytes,
                                                                      const std::filesystem::path& output_dir,
                                                                      BaseDataSource source,
                                                                      std::optional<std::string> asset_name,
                                                                      std::optional<std::string> expected_sha256) {
  EncodedSnapshotExpectations expectations;
  // When the caller gives no digest the expectation stays unset.
  expectations.sha256 = std::move(expected_sha256);
  const VerifiedEncodedSnapshot verified = KELM_TRY(verify_encoded_snapshot(bytes, expectations));
  KELM_TRY_VOID(create_output_dir(output_dir));
  std::string vocabulary_digest =
      KELM_TRY(write_vocabulary_manifest(output_dir / "vocabulary-manifest.json", *verified.snapshot));
  // Records the digest found by the verification, not the expected one, which may be absent. The
  // text is made before snapshot.bin is written, so a failure here leaves an existing snapshot.bin
  // untouched.
  auto metadata = serialize_metadata(metadata_for_snapshot(*verified.snapshot, source, std::move(asset_name),
                                                           verified.sha256, std::move(vocabulary_digest)));
  if (!metadata) return std::unexpected(fmt::format("failed to serialize base data metadata: {}", metadata.error()));

  // The vocabulary manifest is written too but is not among the returned paths.
  const SnapshotBundlePaths paths{output_dir / "snapshot.bin", output_dir / "metadata.json",
                                  output_dir / "coverage.json"};
  // The bytes go out as they came in, without encoding them again, which keeps the digest in the
  // metadata true.
  if (auto written = platform::fs::write_atomically(paths.snapshot, bytes); !written)
    return std::unexpected(
        fmt::format("failed to write snapshot bundle {}: {}", paths.snapshot.string(), written.error().os_text()));
  if (auto written = platform::fs::write_atomically(paths.metadata, *metadata); !written)
    return std::unexpected(
        fmt::format("failed to write snapshot metadata {}: {}", paths.metadata.string(), written.error().os_text()));
  KELM_TRY_VOID(coverage::write_base_data_coverage(paths.coverage, *verified.snapshot));
  return paths;
}

}  // namespace kelm::game::eu4::base::snapshot
