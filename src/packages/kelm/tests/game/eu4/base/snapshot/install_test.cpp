/*
 * Exercises the installation of a snapshot into a temporary data root, through
 * install_built_snapshot and the more general install_encoded_snapshot. The success path checks
 * the written files against the returned metadata and then loads them back by identity. The
 * failure paths compare the whole data root before and after, so a refused or interrupted install
 * has to leave no trace. The last tests cover what installers share on disk: staging directories
 * left behind and the lock for each game version.
 */
#include "kelm/game/eu4/base/snapshot/install.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "installed_data_fixture.h"
#include "kelm/platform/hash/sha256.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

using testing::Bytes;
using testing::TestDataRoot;
using kelm::testing::slurp;

// Every file under the data root with its content, to show that a failure changed nothing.
std::map<std::string, std::string> tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  // recursive_directory_iterator throws on a missing path, so an absent root is reported as an
  // empty map.
  if (!std::filesystem::exists(root)) return files;
  // Directories are recorded too, so an empty directory left by a failed install makes the maps
  // differ.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    files[e.path().lexically_relative(root).string()] = e.is_regular_file() ? slurp(e.path()) : "<dir>";
  return files;
}

TEST(InstallSnapshot, WritesTheFourFilesWithTheirDigests) {
  TestDataRoot root;
  const Bytes bytes = testing::encoded_sample();
  auto installed = install_built_snapshot(bytes, BaseDataSource::Build, "kelm-eu4-base-snapshot-1.37.5.bin", std::nullopt);
  ASSERT_TRUE(installed) << installed.error();
  const auto dir = root.dir / "eu4" / "1.37.5";
  EXPECT_EQ(installed->install_dir, dir);
  EXPECT_EQ(slurp(dir / "snapshot.bin"), std::string(bytes.begin(), bytes.end()));
  const auto metadata = parse_metadata(slurp(dir / "metadata.json")).value();
  EXPECT_EQ(metadata, installed->metadata);
  EXPECT_EQ(metadata.sha256, sha256_hex(bytes));
  // The manifest's digest is recomputed from the file on disk, which ties the metadata to what was
  // really written.
  EXPECT_EQ(metadata.vocabulary_manifest_sha256, platform::hash::sha256_hex(slurp(dir / "vocabulary-manifest.json")));
  EXPECT_EQ(metadata.asset_name, "kelm-eu4-base-snapshot-1.37.5.bin");
  EXPECT_TRUE(std::filesystem::exists(dir / "coverage.json"));
  EXPECT_EQ(installed->snapshot->game_version, "1.37.5");

  // Installing the same bytes again, now with their digest passed in, must succeed and leave the
  // tree identical.
  const auto before = tree(root.dir.path());
  ASSERT_TRUE(install_built_snapshot(bytes, BaseDataSource::Build, "kelm-eu4-base-snapshot-1.37.5.bin", sha256_hex(bytes)));
  EXPECT_EQ(tree(root.dir.path()), before);

  // The result must also satisfy the reading side: its identity can be taken and then used to load
  // it.
  auto identity = installed_base_snapshot_identity("eu4", "1.37.5").value();
  ASSERT_TRUE(identity);
  EXPECT_TRUE(load_installed_base_snapshot("eu4", "1.37.5", *identity, false));
}

TEST(InstallSnapshot, RefusalsLeaveTheDataRootAsItWas) {
  TestDataRoot root;
  const Bytes installed = testing::encoded_sample("1.37.5");
  ASSERT_TRUE(install_built_snapshot(installed, BaseDataSource::Build, std::nullopt, std::nullopt));
  const auto before = tree(root.dir.path());

  // Same game version but other analysis rules, so these bytes decode and are refused for their
  // rules alone.
  const Bytes other = testing::encoded_sample("1.37.5", "rules-old");
  struct Case {
    Bytes bytes;
    EncodedSnapshotExpectations expectations;
    std::string message_start;
  };
  const std::string path = (root.dir / "eu4" / "1.37.5" / "snapshot.bin").string();
  // The empty expectations of the first and third cases show which checks run regardless. The
  // others set one expectation that the valid bytes do not meet. When game is left out, the
  // message prints "*" in its place, as in "*@1.36.0".
  const Case cases[] = {
      {{1, 2, 3}, {}, "failed to verify encoded base data snapshot: "},
      {installed, {.sha256 = std::string(64, '0')},
       "base data snapshot SHA256 verification failed for " + path + ": expected " + std::string(64, '0') +
           ", found " + sha256_hex(installed)},
      {other, {}, "base data snapshot analysis rules version mismatch: expected "},
      {installed, {.game = "eu4", .game_version = "1.36.0"},
       "encoded base data content mismatch: expected eu4@1.36.0, found eu4@1.37.5"},
      {installed, {.game_version = "1.36.0"}, "encoded base data content mismatch: expected *@1.36.0, found eu4@1.37.5"},
      {installed, {.analysis_rules_version = "r"}, "encoded base data analysis rules version mismatch: expected r, found "},
  };
  for (const Case& c : cases) {
    auto result = install_encoded_snapshot(c.bytes, BaseDataSource::Download, std::nullopt, c.expectations);
    ASSERT_FALSE(result) << c.message_start;
    // rfind with position 0 can match at the start alone, so this is a prefix test; the tail of
    // some messages comes from the decoder or the current rules version.
    EXPECT_EQ(result.error().rfind(c.message_start, 0), 0u) << result.error();
    EXPECT_EQ(tree(root.dir.path()), before) << c.message_start;
  }
}

TEST(InstallSnapshot, AFaultAfterStagingKeepsThePreviousInstallation) {
  TestDataRoot root;
  ASSERT_TRUE(install_built_snapshot(testing::encoded_sample(), BaseDataSource::Build, std::nullopt, std::nullopt));
  const auto before = tree(root.dir.path());
  InstallFaults faults;
  // The hook fails once the new files are staged, and its error must reach the caller unchanged.
  faults.after_staging = []() -> std::expected<void, std::string> { return std::unexpected("disk on fire"); };
  // The snapshot bytes equal the installed ones, but the source and asset name differ. Had the
  // staged files replaced the old ones, the metadata would give it away.
  auto result = install_encoded_snapshot(testing::encoded_sample(), BaseDataSource::Download, "x.bin", {}, faults);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "disk on fire");
  EXPECT_EQ(tree(root.dir.path()), before);
}

TEST(InstallSnapshot, LeftoverStagingIsRemovedByTheNextInstall) {
  TestDataRoot root;
  // Both names start with "1.37.5.", but the second belongs to version 1.37.5.1. Matching on that
  // prefix alone would delete the work of another version's installer.
  root.dir.write("eu4/1.37.5.999.0.staging/snapshot.bin", "half");
  root.dir.write("eu4/1.37.5.1.999.0.staging/keep", "another version's installer at work");
  ASSERT_TRUE(install_built_snapshot(testing::encoded_sample(), BaseDataSource::Build, std::nullopt, std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(root.dir / "eu4/1.37.5.999.0.staging"));
  EXPECT_TRUE(std::filesystem::exists(root.dir / "eu4/1.37.5.1.999.0.staging/keep"));
}

TEST(InstallSnapshot, WaitsForASharedLockHeldElsewhere) {
  TestDataRoot root;
  const Bytes bytes = testing::encoded_sample();
  ASSERT_TRUE(verify_encoded_snapshot(bytes, {}));  // decode before timing the wait
  // The false asks for a shared lock, which is enough to hold back an install.
  auto shared = acquire_snapshot_lock("eu4", "1.37.5", false);
  ASSERT_TRUE(shared) << shared.error();
  // Atomic because the installer thread writes it while the test thread reads it.
  std::atomic<bool> done = false;
  std::thread installer([&] {
    EXPECT_TRUE(install_built_snapshot(bytes, BaseDataSource::Build, std::nullopt, std::nullopt));
    done = true;
  });
  // Gives an installer that ignored the lock time to finish, so that the next two checks would
  // catch it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done);
  EXPECT_FALSE(std::filesystem::exists(root.dir / "eu4" / "1.37.5"));
  // Assigning an error destroys the lock object held in the expected, which releases the lock.
  // This has to come before join, or the installer would wait for a lock that this thread still
  // holds.
  shared = std::unexpected(std::string("released"));
  installer.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(std::filesystem::exists(root.dir / "eu4" / "1.37.5" / "snapshot.bin"));
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot
