/*
 * Checks how installed base data is listed from the directory KELM_DATA_DIR names, and how that
 * list becomes JSON. TestDataRoot supplies a temporary directory and the environment guard; the
 * tests place version directories under eu4/, call list_installed_base_data and compare entries or
 * error text. A directory without metadata is passed over, while an unreadable root or one
 * metadata file that does not parse fails the whole listing.
 */
#include "kelm/game/eu4/base/snapshot/listing.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/base/snapshot/install.h"
#include "installed_data_fixture.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

using testing::TestDataRoot;

std::vector<std::string> versions(const std::vector<InstalledBaseDataEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.game_version);
  return out;
}

TEST(InstalledListing, EmptyAndMissingRoots) {
  TestDataRoot root;
  root.env.set("KELM_DATA_DIR", (root.dir / "absent").string());
  EXPECT_TRUE(list_installed_base_data().value().empty());
  root.env.set("KELM_DATA_DIR", root.dir.path().string());
  ASSERT_TRUE(acquire_snapshot_lock("eu4", "1.37.5", false));  // only the lock file
  root.dir.write("eu4/1.37.4/notes.txt", "no metadata");
  root.dir.write("stray.txt", "");
  EXPECT_TRUE(list_installed_base_data().value().empty());
  EXPECT_EQ(installed_base_data_json({}).value(), "[]");

  root.dir.write("file-root", "");
  root.env.set("KELM_DATA_DIR", (root.dir / "file-root").string());
  auto failed = list_installed_base_data();
  ASSERT_FALSE(failed);
  // Only the start of the message is compared: rfind with position 0 yields 0 exactly when the
  // text begins with the prefix, so the reason after the colon stays open.
  EXPECT_EQ(failed.error().rfind("failed to read base data directory " + (root.dir / "file-root").string() + ": ", 0),
            0u);
}

TEST(InstalledListing, OrderPathsAndSkippedStaging) {
  TestDataRoot root;
  for (const std::string v : {"1.37.5", "1.37.10"}) {
    const auto bytes = testing::encoded_sample(v);
    testing::place_installed(bytes, testing::metadata_for(bytes, v), v);
  }
  // The entry must still report 1.37.5 after this, so the version comes from the metadata and not
  // from the directory name. The staging copy holds the same files, which leaves its name as the
  // reason it is skipped.
  std::filesystem::rename(root.dir / "eu4" / "1.37.5", root.dir / "eu4" / "renamed");
  std::filesystem::copy(root.dir / "eu4" / "renamed", root.dir / "eu4" / "1.37.5.12.0.staging");
  const auto entries = list_installed_base_data().value();
  EXPECT_EQ(versions(entries), (std::vector<std::string>{"1.37.10", "1.37.5"}));
  EXPECT_EQ(entries[1].install_path, root.dir / "eu4" / "renamed");
  EXPECT_EQ(entries[0].source, BaseDataSource::Build);
  EXPECT_FALSE(entries[0].asset_name);

  const std::string json = installed_base_data_json(entries).value();
  EXPECT_EQ(json.find("asset_name"), std::string::npos);
  EXPECT_NE(json.find("\"install_path\": \"" + (root.dir / "eu4" / "renamed").string() + "\""), std::string::npos);
  EXPECT_EQ(json.rfind("[\n  {\n    \"snapshot_format_version\": \"0.0.21\",\n    \"game\": \"eu4\",\n", 0), 0u) << json;
}

TEST(InstalledListing, OneCorruptMetadataFailsTheListing) {
  TestDataRoot root;
  const auto bytes = testing::encoded_sample();
  testing::place_installed(bytes, testing::metadata_for(bytes));
  // The object is 11 characters long, so column 12 is one past its closing brace, the point where
  // a field is known to be absent.
  root.dir.write("eu4/broken/metadata.json", "{\"game\": 1}");
  auto listed = list_installed_base_data();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "failed to parse base data metadata " + (root.dir / "eu4/broken/metadata.json").string() +
                                ": missing field `game_version` at line 1 column 12");
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot
