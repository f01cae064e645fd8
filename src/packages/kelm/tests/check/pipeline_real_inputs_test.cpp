// The check pipeline on the real game and mod trees under $KELM_REALDATA (skipped when unset):
// the base game alone and with each mod, in semantic mode, over a base snapshot built once from
// the game tree. Findings are counted per rule and printed for review.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "kelm/check/run_checks.h"
#include "kelm/game/eu4/base/snapshot/base_snapshot_build.h"
#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"
#include "input/resolve/fake_base_game_data.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::check {
namespace {

namespace fs = std::filesystem;
namespace snapshot = game::eu4::base::snapshot;
using model::analysis::CheckResult;

class RealInputsCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* root = std::getenv("KELM_REALDATA");
    if (root == nullptr) return;
    realdata_ = root;
    static testing::TempDir base_cache;
    testing::ScopedEnv env;
    env.set("KELM_CACHE_ROOT", base_cache.path().string());
    auto observer = snapshot::BaseBuildObserver::stderr("eu4");
    auto built = snapshot::build_base_snapshot_with_observer(game::eu4::profile::Eu4{}, game_root(), "1.36.2",
                                                             snapshot::walk_game_inventory, observer);
    ASSERT_TRUE(built.has_value()) << built.error();
    auto decoded = snapshot::decode_snapshot_bundle(built->snapshot_bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    base_ = std::make_shared<const snapshot::BaseAnalysisSnapshot>(std::move(*decoded));
  }

  void SetUp() override {
    if (realdata_.empty()) GTEST_SKIP() << "KELM_REALDATA is not set";
    ASSERT_TRUE(base_ != nullptr);
    env_.set("KELM_CACHE_ROOT", (dir_.path() / "cache").string());
    env_.set("KELM_DATA_DIR", (dir_.path() / "data").string());
  }

  static fs::path game_root() { return realdata_ / "eu4-vanilla-1.36"; }

  CheckResult check(const std::vector<std::string>& mods) {
    std::string project = "[project]\ngame = \"eu4\"\n";
    for (const auto& m : mods) project += "\n[[project.mods]]\npath = \"" + (realdata_ / m).string() + "\"\nid = \"" + m + "\"\n";
    const auto path = dir_.write("kelm.toml", project);
    input::testing::FakeBaseGameData base;
    base.root = game_root();
    base.version = "1.36.2";
    base.installed = input::InstalledBaseSnapshotIdentity{"eu4", "1.36.2", std::string(64, 'b')};
    base.loaded = base_;
    auto result = run_checks_with_options(input::request::InputRequest(input::request::InputSource::from_path(path), {}),
                                          CheckOptions{AnalysisMode::Semantic, true, true}, base);
    std::map<std::string, std::pair<int, int>> per_rule;
    for (const auto& f : result.findings)
      ++(f.channel == model::analysis::FindingChannel::Strict ? per_rule[f.rule_id].first : per_rule[f.rule_id].second);
    std::printf("%s: strict=%zu advisory=%zu parse_issues=%zu\n", mods.empty() ? "base game" : mods[0].c_str(),
                result.strict_findings.size(), result.advisory_findings.size(), result.parse_issue_records.size());
    for (const auto& [rule, counts] : per_rule) std::printf("  %s strict=%d advisory=%d\n", rule.c_str(), counts.first, counts.second);
    return result;
  }

  static std::set<std::string> issue_paths(const CheckResult& result, std::string_view mod) {
    std::set<std::string> paths;
    for (const auto& record : result.parse_issue_records)
      if (record.mod_id == mod) paths.insert(record.path);
    return paths;
  }

  static inline fs::path realdata_;
  static inline std::shared_ptr<const snapshot::BaseAnalysisSnapshot> base_;
  testing::TempDir dir_;
  testing::ScopedEnv env_;
};

TEST_F(RealInputsCheck, BaseGameAloneParsesAndHasNoStrictFinding) {
  const auto result = check({});
  ASSERT_TRUE(result.fatal_errors.empty()) << result.fatal_errors[0];
  // A bare list and a prose file are the only base-game files that are not script; an issue
  // anywhere else is a false positive.
  const std::set<std::string> expected{"common/graphicalculturetype.txt", "interface/credits.txt"};
  for (const auto& path : issue_paths(result, "__game__eu4")) EXPECT_TRUE(expected.contains(path)) << path;
  EXPECT_GT(result.analysis_meta.symbol_definitions, 5000u);
  // The unmodified game is what every mod builds on: a strict finding in it is a false error
  // (boolean modifiers in idea bonuses and tutorial commands are no scripted calls).
  for (const auto& f : result.strict_findings)
    ADD_FAILURE() << f.rule_id << " " << f.message << " " << f.path.value_or("") << ":" << f.line.value_or(0);
}

TEST_F(RealInputsCheck, EachModOverTheBaseGame) {
  for (const auto* mod : {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu",
                          "vu-1.37-martyrdom"}) {
    SCOPED_TRACE(mod);
    const auto result = check({mod});
    ASSERT_TRUE(result.fatal_errors.empty()) << result.fatal_errors[0];
    if (std::string_view(mod) != "national-ideas-revised") continue;
    std::size_t lines = 0;
    std::ifstream file(realdata_ / mod / "events/flavorDAN.txt");
    for (std::string line; std::getline(file, line);) ++lines;
    bool found = false;
    for (const auto& record : result.parse_issue_records)
      found |= record.path == "events/flavorDAN.txt" && record.line + 20 >= lines &&
               record.message.find("closing brace") != std::string::npos;
    EXPECT_TRUE(found) << "no unmatched closing brace near the end of events/flavorDAN.txt (" << lines << " lines)";
  }
}

}  // namespace
}  // namespace kelm::check
