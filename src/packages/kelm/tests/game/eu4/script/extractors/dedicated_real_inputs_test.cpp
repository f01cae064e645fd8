// Walks the script files of the real base game and mods and counts the resource references the
// dedicated extractors record. Skips when KELM_REALDATA is unset.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/game/eu4/script/walker/statement_walker.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::script::extractors {
namespace {

std::optional<std::filesystem::path> realdata(std::string_view name) {
  const char* base = std::getenv("KELM_REALDATA");
  if (base == nullptr || *base == '\0') return std::nullopt;
  auto root = std::filesystem::path(base) / std::string(name);
  if (!std::filesystem::is_directory(root)) return std::nullopt;
  return root;
}

std::vector<std::string> script_paths(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    if (!it->is_regular_file() || it->path().extension() != ".txt") continue;
    std::string rel = std::filesystem::relative(it->path(), root).generic_string();
    if (rel.starts_with("localisation/") || rel.starts_with(".git")) continue;
    out.push_back(std::move(rel));
  }
  std::ranges::sort(out);
  return out;
}

// Resource references per kind; kinds that carry a country tag ("country_tag:SWE") are counted
// together under "country_tag:".
std::map<std::string, std::size_t> count_kinds(const std::filesystem::path& root, std::string_view mod_id) {
  const testing::TempDir cache;
  testing::ScopedEnv env;
  env.set("KELM_CACHE_ROOT", cache.path().string());
  const auto paths = script_paths(root);
  std::vector<std::map<std::string, std::size_t>> per_file(paths.size());
  const walker::ProvinceGroupNames names;
  tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) {
    const ParsedScriptFile file = parse_script_file(mod_id, root, paths[i]);
    const auto index = walker::index_script_file(file, names, nullptr);
    for (const auto& r : index.resource_references) {
      ++per_file[i][r.kind.view().starts_with("country_tag:") ? std::string("country_tag:") : r.kind.str()];
    }
  });
  std::map<std::string, std::size_t> counts;
  for (const auto& file : per_file) {
    for (const auto& [kind, n] : file) counts[kind] += n;
  }
  return counts;
}

std::size_t count_of(const std::map<std::string, std::size_t>& counts, const std::string& kind) {
  const auto it = counts.find(kind);
  return it == counts.end() ? 0 : it->second;
}

void print(std::string_view name, const std::map<std::string, std::size_t>& counts) {
  for (const char* kind : {"technology_definition", "technology_group", "event_definition", "decision_definition",
                           "culture_definition", "country_tag:", "advisor_definition", "relation_type", "owner",
                           "province_name_literal", "random_name_token", "tile_definition", "random_map_scenario"}) {
    std::fprintf(stderr, "%.*s %s=%zu\n", static_cast<int>(name.size()), name.data(), kind, count_of(counts, kind));
  }
}

TEST(DedicatedExtractorsRealInputs, BaseGameRecordsItsTables) {
  const auto root = realdata("eu4-vanilla-1.36");
  if (!root) GTEST_SKIP() << "KELM_REALDATA/eu4-vanilla-1.36 not present";
  const auto counts = count_kinds(*root, "vanilla");
  print("vanilla", counts);
  // Thirty-odd technologies per power, all numbered.
  EXPECT_GT(count_of(counts, "technology_definition"), 90u);
  EXPECT_GT(count_of(counts, "technology_group"), 10u);
  EXPECT_GT(count_of(counts, "event_definition"), 5000u);
  EXPECT_GT(count_of(counts, "decision_definition"), 300u);
  EXPECT_GT(count_of(counts, "culture_definition"), 400u);
  EXPECT_GT(count_of(counts, "country_tag:"), 500u);
  EXPECT_GT(count_of(counts, "owner"), 2000u);
  EXPECT_GT(count_of(counts, "relation_type"), 100u);
  EXPECT_GT(count_of(counts, "random_name_token"), 100u);
}

// Event definitions of a mod's events folder read as plain text: those written at the start of a
// line (surely definitions) and every `country_event =` / `province_event =` anywhere (calls and
// comments too).
std::pair<std::size_t, std::size_t> event_lines(const std::filesystem::path& root) {
  static const std::regex at_start(R"(^(country_event|province_event)\s*=)");
  static const std::regex anywhere(R"((country_event|province_event)\s*=)");
  std::pair<std::size_t, std::size_t> counts{0, 0};
  for (const auto& path : script_paths(root)) {
    if (!path.starts_with("events/")) continue;
    std::ifstream in(root / path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (std::regex_search(line, at_start)) ++counts.first;
      counts.second += static_cast<std::size_t>(std::distance(std::sregex_iterator(line.begin(), line.end(), anywhere), std::sregex_iterator()));
    }
  }
  return counts;
}

// Every mod's events are recorded: at least those written at the start of a line, at most every
// place that could open one, so a walk that stops early or skips a file fails.
TEST(DedicatedExtractorsRealInputs, ModsRecordTheirEvents) {
  bool any = false;
  for (const char* name :
       {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu", "vu-1.37-martyrdom"}) {
    const auto root = realdata(name);
    if (!root) continue;
    any = true;
    const auto counts = count_kinds(*root, name);
    print(name, counts);
    const auto [at_start, anywhere] = event_lines(*root);
    EXPECT_GT(at_start, 50u) << name << ": too few events in the tree: is it whole?";
    EXPECT_GE(count_of(counts, "event_definition"), at_start) << name;
    EXPECT_LE(count_of(counts, "event_definition"), anywhere) << name;
  }
  if (!any) GTEST_SKIP() << "no mods under KELM_REALDATA";
}

}  // namespace
}  // namespace kelm::game::eu4::script::extractors
