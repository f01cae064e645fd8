#include "kelm/game/eu4/base/data/embedded_documents.h"
#include "testing/build_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kelm::game::eu4::base::data {
namespace {

std::string read_source_file(const std::string& relative) {
  std::ifstream in(kelm::testing::source_dir().string() + "/src/packages/kelm/src/kelm/game/eu4/base/data/" + relative,
                   std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The compiled-in texts are generated from the .json files; a stale translation unit would
// silently change the catalogue digest or the load rules.
TEST(EmbeddedDocuments, CompiledTextsEqualTheJsonFilesByteForByte) {
  const std::string catalog = read_source_file("eu4_builtin_catalog.json");
  ASSERT_FALSE(catalog.empty());
  EXPECT_TRUE(builtin_catalog_json() == catalog);

  const std::string rules = read_source_file("eu4_engine_load_rules_1_37_5.json");
  ASSERT_FALSE(rules.empty());
  EXPECT_TRUE(engine_load_rules_json() == rules);
}

}  // namespace
}  // namespace kelm::game::eu4::base::data
