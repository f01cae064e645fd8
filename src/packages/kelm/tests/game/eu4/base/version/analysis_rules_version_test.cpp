/*
 * Checks how the analysis rules version string is built from a catalog digest, a contract registry
 * fingerprint and the leading bytes of a rule pack id. The early tests call the formatting
 * functions directly with made-up ids. The last test needs the cached process-wide value, so it
 * runs a helper in child processes that sets the environment, prints the version to stderr and
 * exits. The parent computes the expected string from the id and matches it against that output.
 */
#include "kelm/game/eu4/base/version/analysis_rules_version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kelm/game/eu4/analysis/param_contracts/param_contracts.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/schema/source/rule_source.h"
#include "kelm/platform/hash/sha256.h"
#include "testing/build_paths.h"

namespace kelm::game::eu4::base::version {
namespace {

// Byte i is i * 17, so bytes 1 to 7 read 11 22 33 44 55 66 77 in hex; from i = 16 the cast wraps,
// as 272 becomes 0x10.
std::array<std::uint8_t, 32> id_with_first_byte(std::uint8_t first) {
  std::array<std::uint8_t, 32> id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 17);
  id[0] = first;
  return id;
}

TEST(AnalysisRulesVersion, CatalogDigestIsOverTheEmbeddedFileBytes) {
  // Binary mode keeps newline bytes untouched, since the digest is over the exact bytes of the
  // file.
  std::ifstream in(kelm::testing::source_dir().string() + "/src/packages/kelm/src/kelm/game/eu4/base/data/eu4_builtin_catalog.json",
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  ASSERT_FALSE(bytes.str().empty());
  EXPECT_EQ(catalog_digest(), platform::hash::sha256_hex(bytes.str()).substr(0, 16));
}

TEST(AnalysisRulesVersion, TemplateAndLengths) {
  const auto id = id_with_first_byte(0xab);
  const std::string v = format_analysis_rules_version("0123456789abcdef", "fedcba9876543210", id);
  EXPECT_EQ(v, "rules-v0.0.22-catalog-0123456789abcdef-contracts-fedcba9876543210-cwt-ab11223344556677");
  // 13 for "rules-v0.0.22", 9 + 16 for the catalog part, 11 + 16 for contracts and 5 + 16 for cwt
  // make 86; the six characters of "0.0.2-" bring the tag to 92.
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

// The process-wide version is computed once per process, so each case runs in a fresh child
// process with its own environment.
void print_process_version_and_exit(const char* schema_dir, const std::filesystem::path& cache_root) {
  if (schema_dir == nullptr) {
    unsetenv("KELM_CWTOOLS_SCHEMA_DIR");
  } else {
    setenv("KELM_CWTOOLS_SCHEMA_DIR", schema_dir, 1);
  }
  // Both variables must be set before the first version call, because the value is then fixed for
  // the process.
  setenv("KELM_CACHE_ROOT", cache_root.c_str(), 1);
  const std::string& version = analysis_rules_version();
  const bool tag_ok = per_mod_snapshot_tag() == "0.0.2-" + version;
  // EXPECT_EXIT matches its pattern against stderr, so the result has to go there and not to
  // stdout.
  std::fprintf(stderr, "version=%s tag_ok=%d\n", version.c_str(), tag_ok ? 1 : 0);
  std::exit(0);
}

TEST(AnalysisRulesVersionProcess, FollowsTheRulePackInUse) {
  // In this style the child starts the test program anew and reruns this body up to its own
  // EXPECT_EXIT, so the setup below must tolerate being repeated.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto builtin_id = schema::source::CwtSchemaId::from_hex(cwt::builtin_rule_pack_source_id());
  ASSERT_TRUE(builtin_id.has_value());
  const std::string builtin_version = analysis_rules_version_for(builtin_id->bytes);

  const std::filesystem::path work = std::filesystem::path(::testing::TempDir()) / "kelm_analysis_rules_version";
  const std::filesystem::path rules = work / "rules";
  const std::filesystem::path cache = work / "cache";
  std::filesystem::create_directories(rules);
  // The temporary stream closes at the end of the statement, so the text is on disk before the id
  // is computed.
  std::filesystem::create_directories(cache);
  { std::ofstream(rules / "a.cwt") << "x = { y = int }\n"; }
  const auto override_id = schema::source::compute_schema_id(rules);
  ASSERT_TRUE(override_id.has_value());
  const std::string override_version = analysis_rules_version_for(override_id->bytes);
  // With equal versions the last case below could not tell the override from the built-in pack.
  ASSERT_NE(override_version, builtin_version);

  EXPECT_EXIT(print_process_version_and_exit(nullptr, cache), ::testing::ExitedWithCode(0),
              "version=" + builtin_version + " tag_ok=1");
  // An empty value counts as unset.
  EXPECT_EXIT(print_process_version_and_exit("", cache), ::testing::ExitedWithCode(0),
              "version=" + builtin_version + " tag_ok=1");
  EXPECT_EXIT(print_process_version_and_exit(rules.c_str(), cache), ::testing::ExitedWithCode(0),
              "version=" + override_version + " tag_ok=1");
}

}  // namespace
}  // namespace kelm::game::eu4::base::version
