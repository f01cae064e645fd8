// The workspace snapshot of the base game with a mod from $KELM_REALDATA (skipped when unset),
// with the rule pack built into the program.
#include "kelm/game/eu4/script/parser/diagnostic.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "kelm_lsp/workspace/workspace_build.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace kelm_lsp::real_inputs_workspace_tests {
namespace {

namespace fs = std::filesystem;
namespace parser = kelm::game::eu4::script::parser;

TEST(RealInputsWorkspace, BaseGameWithAMissionsMod) {
  const char* realdata = std::getenv("KELM_REALDATA");
  if (realdata == nullptr || *realdata == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  const fs::path game = fs::path(realdata) / "eu4-vanilla-1.36";
  const fs::path mod = fs::path(realdata) / "missions-expanded-vu";
  if (!fs::is_directory(game) || !fs::is_directory(mod)) GTEST_SKIP() << "the base game or the mod is missing";
  kelm::testing::TempDir cache;
  kelm::testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", cache.path().string()).unset("KELM_CWTOOLS_SCHEMA_DIR");
  const auto schema = kelm::game::eu4::editor::schema::EditorSchema::active();
  ASSERT_TRUE(schema.has_value()) << schema.error();
  const std::vector<ScanTarget> targets = {{game, TargetRole::Game}, {mod, TargetRole::Mod}};
  const auto snapshot = build_workspace_snapshot_with_schema(targets, &*schema);
  ASSERT_TRUE(snapshot && snapshot->workspace);

  std::set<std::string> parse_codes;
  for (int code = 0; code <= static_cast<int>(parser::ParseDiagnosticCode::InvalidValue); ++code)
    parse_codes.emplace(parser::parse_diagnostic_code_name(static_cast<parser::ParseDiagnosticCode>(code)));
  std::set<fs::path> with_parse_problems;
  for (const auto& [path, list] : snapshot->all_diagnostics)
    for (const Diagnostic& d : list)
      if (d.source == "kelm" && d.code && parse_codes.contains(*d.code)) with_parse_problems.insert(path);
  // Two files of the game are not script at all (a list of names, prose); the parser takes
  // both, and nothing else may have a parse problem.
  const std::set<fs::path> allowed = {game / "common" / "graphicalculturetype.txt", game / "interface" / "credits.txt"};
  for (const fs::path& path : with_parse_problems) EXPECT_TRUE(allowed.contains(path)) << path;

  // Every file published lies under a target.
  for (const fs::path& path : snapshot->workspace->indexed_files) {
    const auto under = [&](const fs::path& root) { return path.string().starts_with(root.string() + "/"); };
    EXPECT_TRUE(under(game) || under(mod)) << path;
  }
  EXPECT_GT(snapshot->workspace->indexed_files.size(), 1000u);
  EXPECT_GT(snapshot->candidates.size(), 1000u);

  // The counts by side and code, printed for the record; none of the forms the game accepts is
  // reported: a province, area or region the map lists as a scope, a triggered event's time to
  // happen, a numeric trigger's value.
  std::set<std::string> listed;
  const std::regex block_key(R"(^\s*([A-Za-z0-9_]+)\s*=\s*\{)");
  for (const fs::path& root : {game, mod})
    for (const char* file : {"map/positions.txt", "map/area.txt", "map/region.txt", "map/superregion.txt"}) {
      std::ifstream in(root / file);
      for (std::string line; std::getline(in, line);)
        if (std::smatch m; std::regex_search(line, m, block_key)) listed.insert(m[1]);
    }
  ASSERT_GT(listed.size(), 1000u);
  const std::regex unknown_key(R"(schema does not allow key `([^`]+)` in this context)");
  const std::regex accepted_form(R"(key `mean_time_to_happen` exceeds schema cardinality upper bound of 0|)"
                                 R"(value `trigger_value:province_trade_power` .*)");
  std::map<std::string, std::size_t> counts;
  for (const auto& [path, list] : snapshot->all_diagnostics) {
    const bool in_game = path.string().starts_with(game.string() + "/");
    for (const Diagnostic& d : list) {
      ++counts[std::string(in_game ? "game " : "mod ") + d.code.value_or("-")];
      std::smatch key;
      if (std::regex_match(d.message, key, unknown_key)) EXPECT_FALSE(listed.contains(key[1])) << path << ": " << d.message;
      EXPECT_FALSE(std::regex_match(d.message, accepted_form)) << path << ": " << d.message;
    }
  }
  for (const auto& [code, count] : counts) std::printf("%s: %zu\n", code.c_str(), count);

  // The only warnings: files whose names no game path can hold.
  const std::regex explained(R"(kelm lsp: not indexing .*: invalid game path .*)");
  for (const std::string& warning : snapshot->warnings) EXPECT_TRUE(std::regex_match(warning, explained)) << warning;
}

}  // namespace
}  // namespace kelm_lsp::real_inputs_workspace_tests
