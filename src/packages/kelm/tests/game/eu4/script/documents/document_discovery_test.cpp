/*
 * Checks how a list of game paths becomes the ordered list of text documents to load. The family
 * comes from the extension, with a special rule for Lua files. Discovery then drops metadata,
 * unknown families and anything that is not a regular file on disk, and sorts the rest component
 * by component.
 */
#include "kelm/game/eu4/script/documents/document_discovery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/path_order.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::script::documents {
namespace {

using model::game_path::GamePathBuf;

TEST(DocumentDiscovery, FamilyByExtension) {
  // Extensions match in any letter case. Lua counts just as common/defines.lua or below
  // common/defines. A leading dot, a final dot or a dot in a directory name gives no extension, so
  // ".txt", "x." and "a.b/c" have no family.
  const std::vector<std::pair<std::string, std::optional<DocumentFamily>>> cases = {
      {"common/ideas/x.txt", DocumentFamily::Clausewitz},
      {"x.TXT", DocumentFamily::Clausewitz},
      {"interface/x.gui", DocumentFamily::Clausewitz},
      {"interface/x.gfx", DocumentFamily::Clausewitz},
      {"descriptor.mod", DocumentFamily::Clausewitz},
      {"gfx/models/x.asset", DocumentFamily::Clausewitz},
      {"common/defines.lua", DocumentFamily::Clausewitz},
      {"COMMON/Defines.LUA", DocumentFamily::Clausewitz},
      {"common/defines/x.lua", DocumentFamily::Clausewitz},
      {"events/x.lua", std::nullopt},
      {"common/defines", std::nullopt},
      {"localisation/x.yml", DocumentFamily::Localisation},
      {"x.Yaml", DocumentFamily::Localisation},
      {"map/definition.csv", DocumentFamily::Csv},
      {"x.json", DocumentFamily::Json},
      {"README", std::nullopt},
      {"x.", std::nullopt},
      {".txt", std::nullopt},
      {"a.b/c", std::nullopt},
      {"gfx/x.dds", std::nullopt},
  };
  for (const auto& [path, family] : cases) EXPECT_EQ(classify_document_family(path), family) << path;
  EXPECT_TRUE(is_clausewitz_defines_path("common/defines/a/b.lua"));
  // The directory itself is not a defines file; a name has to follow the slash.
  EXPECT_FALSE(is_clausewitz_defines_path("common/defines"));
  EXPECT_FALSE(is_clausewitz_defines_path("common/defines/"));
  EXPECT_FALSE(is_clausewitz_defines_path("common/definesx/a.lua"));
}

TEST(DocumentDiscovery, ComponentWiseOrder) {
  // By bytes '-' sorts before '/', which would put a-b.txt first. By components "a" is compared
  // with "a-b.txt" and is less.
  EXPECT_TRUE(path_components_less("a/b.txt", "a-b.txt"));
  EXPECT_TRUE(path_components_less("a", "a/b"));
  EXPECT_TRUE(path_components_less("a/b", "ab"));
  EXPECT_TRUE(path_components_less("Common/x", "common/x"));
  // Equal paths must compare as not less, as sorting needs a strict order.
  EXPECT_FALSE(path_components_less("a/b", "a/b"));
}

TEST(DocumentDiscovery, SkipsMetadataAndKeepsExistingRegularFilesInOrder) {
  testing::TempDir dir;
  // The hints directory is matched with its letter case: hints/x.txt is skipped and Hints/x.txt is
  // kept. The .dds file is left out because it has no family.
  const std::vector<std::string> existing = {
      "a-b.txt", "a/b.txt", "dlc_metadata/x.txt", "hints/x.txt", "Hints/x.txt", "common/Steam.txt",
      "common/CHECKSUM_MANIFEST.txt", "launcher-settings.json", "\xE6\x8F\x8F\xE8\xBF\xB0.txt", "gfx/x.dds",
      "localisation/x.yml", "map/definition.csv", "x.json", "dlc_metadata", "hints",
  };
  for (const auto& rel : existing) dir.write(rel, "x");
  // This directory has the name of a script file, so just the check for a regular file can exclude
  // it.
  std::filesystem::create_directories(dir / "events/dir.txt");
  std::vector<GamePathBuf> paths;
  for (const auto& rel : existing) paths.push_back(*GamePathBuf::parse(rel));
  // This path is listed but was not written to disk.
  paths.push_back(*GamePathBuf::parse("events/missing.txt"));
  paths.push_back(*GamePathBuf::parse("events/dir.txt"));

  const auto found = discover_text_documents_from_paths(dir.path(), paths);
  std::vector<std::string> seen;
  for (const auto& d : found) {
    seen.push_back(d.relative_path);
    EXPECT_EQ(d.path, dir / d.relative_path);
  }
  // Upper case sorts before lower case, so Hints leads, and the files inside a come before
  // a-b.txt.
  const std::vector<std::string> expected = {"Hints/x.txt", "a/b.txt", "a-b.txt", "localisation/x.yml", "map/definition.csv", "x.json"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(found[3].family, DocumentFamily::Localisation);
  EXPECT_EQ(found[4].family, DocumentFamily::Csv);
  EXPECT_EQ(found[5].family, DocumentFamily::Json);
}

}  // namespace
}  // namespace kelm::game::eu4::script::documents
