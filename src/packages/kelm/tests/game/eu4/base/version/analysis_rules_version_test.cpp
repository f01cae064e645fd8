#include "game/eu4/base/version/analysis_rules_version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game/eu4/analysis/param_contracts/param_contracts.h"
#include "platform/hash/sha256.h"

namespace kelm::game::eu4::base::version {
namespace {

std::array<std::uint8_t, 32> id_with_first_byte(std::uint8_t first) {
  std::array<std::uint8_t, 32> id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 17);
  id[0] = first;
  return id;
}

TEST(AnalysisRulesVersion, CatalogDigestIsOverTheEmbeddedFileBytes) {
  std::ifstream in(std::string(KELM_SOURCE_DIR) + "/src/packages/kelm/src/game/eu4/base/data/eu4_builtin_catalog.json",
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  ASSERT_FALSE(bytes.str().empty());
  EXPECT_EQ(catalog_digest(), platform::hash::sha256_hex(bytes.str()).substr(0, 16));
}

TEST(AnalysisRulesVersion, TemplateAndLengths) {
  const auto id = id_with_first_byte(0xab);
  const std::string v = format_analysis_rules_version("0123456789abcdef", "fedcba9876543210", id);
  EXPECT_EQ(v, "rules-v0.0.21-catalog-0123456789abcdef-contracts-fedcba9876543210-cwt-ab11223344556677");
  EXPECT_EQ(v.size(), 86u);
  const std::string tag = mod_snapshot_tag(v);
  EXPECT_EQ(tag, "0.0.2-" + v);
  EXPECT_EQ(tag.size(), 92u);
}

TEST(AnalysisRulesVersion, ComponentsEnterTheVersion) {
  const auto id = id_with_first_byte(1);
  const std::string v = analysis_rules_version_for(id);
  ASSERT_EQ(v.size(), 86u);
  EXPECT_EQ(v, analysis_rules_version_for(id));  // stable within a run
  EXPECT_NE(v.find("-catalog-" + catalog_digest() + "-"), std::string::npos);
  EXPECT_NE(v.find("-contracts-" + analysis::param_contracts::param_contract_registry_fingerprint() + "-"),
            std::string::npos);
  EXPECT_NE(v, analysis_rules_version_for(id_with_first_byte(2)));
  // Only the first 8 bytes of the rule pack's id are shown.
  auto tail_changed = id;
  tail_changed[31] ^= 0xff;
  EXPECT_EQ(v, analysis_rules_version_for(tail_changed));
  // A different catalogue text gives a different version.
  EXPECT_NE(format_analysis_rules_version("0000000000000000", analysis::param_contracts::param_contract_registry_fingerprint(), id),
            v);
}

}  // namespace
}  // namespace kelm::game::eu4::base::version
