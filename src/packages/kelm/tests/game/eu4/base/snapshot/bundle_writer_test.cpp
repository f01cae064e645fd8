/*
 * Checks the two writers that turn encoded snapshot bytes into files: one puts a bundle with fixed
 * file names into a directory, the other writes a release asset named after the game version, with
 * its manifest. Each test works in its own temporary directory and reads the results back,
 * comparing stored digests with a fresh hash of the file on disk. Two of the tests write twice
 * into one directory, which fixes what a later write replaces and what it leaves alone.
 */
#include "kelm/game/eu4/base/snapshot/bundle_writer.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/base/snapshot/release_artifacts.h"
#include "kelm/game/eu4/base/snapshot/release_manifest.h"
#include "installed_data_fixture.h"
#include "kelm/platform/hash/sha256.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

using kelm::testing::slurp;
using kelm::testing::TempDir;
using testing::Bytes;

TEST(SnapshotBundle, WritesTheFourFilesAndLeavesOthers) {
  TempDir out;
  // The directory is filled beforehand: the unrelated file has to survive, while the old
  // snapshot.bin has to be replaced, as the byte comparison further down shows.
  out.write("bundle/other.txt", "keep");
  out.write("bundle/snapshot.bin", "old");
  const Bytes bytes = testing::encoded_sample();
  const auto dir = out / "bundle";
  auto paths = write_snapshot_bundle(bytes, dir, BaseDataSource::Build, "a.bin", sha256_hex(bytes));
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(paths->snapshot, dir / "snapshot.bin");
  EXPECT_EQ(paths->metadata, dir / "metadata.json");
  EXPECT_EQ(paths->coverage, dir / "coverage.json");
  EXPECT_EQ(slurp(dir / "other.txt"), "keep");
  EXPECT_EQ(slurp(paths->snapshot), std::string(bytes.begin(), bytes.end()));
  const std::string metadata_text = slurp(paths->metadata);
  const auto metadata = parse_metadata(metadata_text).value();
  EXPECT_EQ(metadata.sha256, platform::hash::sha256_hex(slurp(paths->snapshot)));
  EXPECT_EQ(metadata.vocabulary_manifest_sha256, platform::hash::sha256_hex(slurp(dir / "vocabulary-manifest.json")));
  EXPECT_EQ(metadata.asset_name, "a.bin");
  const std::string vocabulary = slurp(dir / "vocabulary-manifest.json");

  // This call passes no expected digest, so there is nothing to compare the bytes with. Metadata
  // and vocabulary must still come out byte for byte as before, so neither may hold a time or
  // another value that changes between runs.
  ASSERT_TRUE(write_snapshot_bundle(bytes, dir, BaseDataSource::Build, "a.bin", std::nullopt));
  EXPECT_EQ(slurp(paths->metadata), metadata_text);
  EXPECT_EQ(slurp(dir / "vocabulary-manifest.json"), vocabulary);
}

TEST(SnapshotBundle, RefusedBytesCreateNothing) {
  TempDir out;
  const Bytes bytes = testing::encoded_sample();
  // Sixty-four ones have the length of a SHA256 in hex but do not match the sample, so the
  // comparison has to refuse it. Two missing directory levels are asked for, so creating even the
  // outer one would show in the check at the end.
  auto wrong = write_snapshot_bundle(bytes, out / "a" / "b", BaseDataSource::Build, std::nullopt, std::string(64, '1'));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().rfind("base data snapshot SHA256 verification failed for ", 0), 0u);
  EXPECT_FALSE(write_snapshot_bundle(Bytes{1}, out / "a" / "b", BaseDataSource::Build, std::nullopt, std::nullopt));
  EXPECT_FALSE(write_release_artifacts(Bytes{1}, out / "a" / "b", "v0.0.2"));
  EXPECT_FALSE(std::filesystem::exists(out / "a"));

  // A regular file where a parent directory is needed makes directory creation fail although the
  // bytes are good. The text after the last colon is left open.
  out.write("file", "");
  auto blocked = write_snapshot_bundle(bytes, out / "file" / "x", BaseDataSource::Build, std::nullopt, std::nullopt);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("failed to create output directory " + (out / "file" / "x").string() + ": ", 0), 0u);
}

TEST(ReleaseArtifacts, AssetManifestAndCoverage) {
  TempDir out;
  // The space and the slash each become an underscore in the asset name, "1.37_beta_2", while the
  // manifest keeps the version exactly as given.
  const Bytes first = testing::encoded_sample("1.37 beta/2");
  auto written = write_release_artifacts(first, out.path(), "v0.0.2");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->asset_name, "kelm-eu4-base-snapshot-1.37_beta_2.bin");
  EXPECT_EQ(written->asset, out / "kelm-eu4-base-snapshot-1.37_beta_2.bin");
  EXPECT_EQ(written->manifest, out / "kelm-data-manifest.json");
  EXPECT_TRUE(std::filesystem::exists(written->coverage));
  EXPECT_EQ(slurp(written->asset), std::string(first.begin(), first.end()));
  auto manifest = parse_release_manifest(slurp(written->manifest)).value();
  EXPECT_EQ(manifest.cli_tag, "v0.0.2");
  ASSERT_EQ(manifest.assets.size(), 1u);
  EXPECT_EQ(manifest.assets[0].game_version, "1.37 beta/2");
  EXPECT_EQ(manifest.assets[0].sha256, platform::hash::sha256_hex(slurp(written->asset)));

  const Bytes second = testing::encoded_sample("1.37.5");
  // The manifest is written anew with the one new asset; it does not gain a second entry, even
  // though both .bin files now lie in the directory.
  ASSERT_TRUE(write_release_artifacts(second, out.path(), "v0.0.2"));
  manifest = parse_release_manifest(slurp(written->manifest)).value();
  ASSERT_EQ(manifest.assets.size(), 1u);
  EXPECT_EQ(manifest.assets[0].asset_name, "kelm-eu4-base-snapshot-1.37.5.bin");
  EXPECT_TRUE(std::filesystem::exists(written->asset));  // the first asset stays
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot
