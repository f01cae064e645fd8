/*
 * Checks an encoded snapshot and writes it out with a manifest and a coverage report that describe
 * it. The game, version and digest in the manifest come from the verified snapshot, so the files
 * agree with each other. The first failure stops the work, and files written before it stay in the
 * directory.
 */
#include "kelm/game/eu4/base/snapshot/release_artifacts.h"

#include <fmt/format.h>

#include "kelm/game/eu4/base/snapshot/bundle_writer.h"
#include "kelm/game/eu4/base/snapshot/coverage/coverage_report.h"
#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/install.h"
#include "kelm/game/eu4/base/snapshot/release_manifest.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/util/expected.h"

namespace kelm::game::eu4::base::snapshot {

std::expected<ReleaseArtifacts, std::string> write_release_artifacts(std::span<const std::uint8_t> bytes,
                                                                     const std::filesystem::path& output_dir,
                                                                     std::string_view release_tag) {
  // Verification comes before the directory is created, so refused bytes leave nothing on disk.
  const VerifiedEncodedSnapshot verified = KELM_TRY(verify_encoded_snapshot(bytes, {}));
  // `s` refers into `verified`, which has to live until the coverage report is written.
  const BaseAnalysisSnapshot& s = *verified.snapshot;
  KELM_TRY_VOID(create_output_dir(output_dir));
  // The asset path stays empty here because it is built from `asset_name`, a later field of the
  // same object.
  ReleaseArtifacts out{{}, output_dir / kReleaseManifestFileName, output_dir / "coverage.json",
                       release_asset_name(s.game, s.game_version), verified.sha256};
  out.asset = output_dir / out.asset_name;
  // The input bytes are written as they came, not encoded again, so the digest taken from them
  // still fits the file.
  if (auto written = platform::fs::write_atomically(out.asset, bytes); !written)
    return std::unexpected(
        fmt::format("failed to write release snapshot {}: {}", out.asset.string(), written.error().os_text()));

  const ReleaseDataManifest manifest{std::string(kSnapshotFormatVersion),
                                     std::string(release_tag),
                                     {{s.game, s.game_version, s.analysis_rules_version, out.asset_name, out.sha256}}};
  auto text = serialize_release_manifest(manifest);
  if (!text) return std::unexpected(fmt::format("failed to serialize release manifest: {}", text.error()));
  // The manifest follows the asset, so a failed asset write never leaves a new manifest that names
  // it.
  if (auto written = platform::fs::write_atomically(out.manifest, *text); !written)
    return std::unexpected(
        fmt::format("failed to write release manifest {}: {}", out.manifest.string(), written.error().os_text()));
  KELM_TRY_VOID(coverage::write_base_data_coverage(out.coverage, s));
  return out;
}

}  // namespace kelm::game::eu4::base::snapshot
