/*
 * Points the data and cache roots at temporary directories and builds snapshots, metadata and
 * installed files for the tests that include it. Create a TestDataRoot before anything that
 * resolves an installed path, because place_installed gets its directory from installed_data_dir.
 * Bytes and metadata are passed separately, so a test can make them disagree on purpose.
 */
#pragma once
// Installed base data for tests: a data root of its own, and encoded snapshots made from the
// hand-made sample under the running program's analysis rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/snapshot/bundle_files.h"
#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/snapshot_encoder.h"
#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/game/eu4/script/parse_cache/recovery_scorer.h"
#include "kelm/game/eu4/script/semantic_indexer_identity.h"
#include "snapshot_samples.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::base::snapshot::testing {

using Bytes = std::vector<std::uint8_t>;

struct TestDataRoot {
  kelm::testing::TempDir dir;
  kelm::testing::TempDir cache;  // where loads keep the decoded snapshot
  // Declared last, so it is destroyed before the two directories its variables name.
  kelm::testing::ScopedEnv env;
  TestDataRoot() {
    env.set("KELM_DATA_DIR", dir.path().string());
    env.set("KELM_CACHE_ROOT", cache.path().string());
    // Keeps a schema directory set in the caller's environment from reaching the tests.
    env.unset("KELM_CWTOOLS_SCHEMA_DIR");
  }
};

// Pass other rules to get a snapshot that decodes but counts as stale. A failed encoding throws
// from value().
inline Bytes encoded_sample(const std::string& game_version = "1.37.5",
                            const std::string& rules = version::analysis_rules_version()) {
  BaseAnalysisSnapshot s = sample_snapshot();
  s.game_version = game_version;
  s.analysis_rules_version = rules;
  auto observer = BaseBuildObserver::silent("eu4");
  return encode_snapshot(observer, s).value().bytes;
}

// The digest is taken from the given bytes, so the result matches them until a test changes a
// field. The initializers are positional and must follow the order of the struct's fields.
inline InstalledBaseDataMetadata metadata_for(const Bytes& bytes, const std::string& game_version = "1.37.5") {
  return InstalledBaseDataMetadata{std::string(kSnapshotFormatVersion), "eu4", game_version,
                                   version::analysis_rules_version(),  "0.0.2", BaseDataSource::Build,
                                   std::nullopt, sha256_hex(bytes), std::nullopt,
                                   std::string(script::parse_cache::kRecoveryScorerIdentity),
                                   std::string(script::kSemanticIndexerIdentity)};
}

// Binary mode keeps the bytes as given, and trunc replaces earlier content.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Writes metadata.json and snapshot.bin the way an installation leaves them.
inline std::filesystem::path place_installed(const Bytes& bytes, const InstalledBaseDataMetadata& metadata,
                                             const std::string& game_version = "1.37.5") {
  // A second call for the same version overwrites both files, which also restores a snapshot.bin
  // that a test removed.
  const auto dir = installed_data_dir("eu4", game_version).value();
  std::filesystem::create_directories(dir);
  write_text(dir / "metadata.json", serialize_metadata(metadata).value());
  write_text(dir / "snapshot.bin", std::string(bytes.begin(), bytes.end()));
  return dir;
}

}  // namespace kelm::game::eu4::base::snapshot::testing
