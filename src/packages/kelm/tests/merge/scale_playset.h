#pragma once
// A playset of N generated mods that all change the base game's country ideas file, as the
// playsets of many mods do: each mod is a copy of `common/ideas/00_country_ideas.txt` with one
// value changed (the first value of a different idea group's `bonus` block in each mod, or of the
// same group in every mod). `scale_changes_present` then reads the merged output and tells which
// changes it holds: a value that only one mod changed is that mod's value; a value that every mod
// changed is what the ideas family's summing policy makes of the changes (the base value plus
// each mod's difference), unless the merge listed a conflict for it. Used by the scale
// benchmark and its test.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "testing/temp_dir.h"

namespace kelm::merge::scale_playset {

namespace fs = std::filesystem;
using game::eu4::script::parser::AstStatement;

inline constexpr std::string_view kIdeasFile = "common/ideas/00_country_ideas.txt";

// A value a mod can change: the first assignment of a group's `bonus` block.
struct ChangeSite {
  std::string group;
  std::string key;
  double base_value = 0;
  std::uint32_t value_offset = 0;  // where the value's text starts in the base file
  std::uint32_t value_end = 0;
};

struct ScaleChange {
  std::size_t site = 0;  // index into `ScalePlayset::sites`
  double value = 0;      // what the mod writes
};

struct ScalePlayset {
  std::vector<fs::path> mods;          // in playset order
  std::vector<ChangeSite> sites;       // every site of the base file
  std::vector<ScaleChange> changes;    // one per mod, in mod order
  bool same_value = false;
};

struct ScalePresence {
  std::size_t present = 0;
  std::vector<std::string> missing;  // "group.bonus.key: expected X, found Y"
};

inline const AstStatement* first_block_named(std::span<const AstStatement> statements, std::string_view key) {
  for (const auto& statement : statements)
    if (statement.is_assignment() && statement.key() == key && statement.value().is_block()) return &statement;
  return nullptr;
}

inline std::optional<double> numeric_value(const AstStatement& statement) {
  if (!statement.is_assignment() || statement.value().is_block()) return std::nullopt;
  const std::string text(statement.value().scalar().text());
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// The sites of the base ideas file, in file order.
inline std::vector<ChangeSite> change_sites(std::string_view text) {
  const auto [ast, diagnostics] = game::eu4::script::parse_cache::parse_clausewitz_for_path(kIdeasFile, text);
  std::vector<ChangeSite> sites;
  for (const auto& group : ast.statements) {
    if (!group.is_assignment() || !group.value().is_block()) continue;
    const AstStatement* bonus = first_block_named(group.value().items(), "bonus");
    if (bonus == nullptr || bonus->value().items().empty()) continue;
    const AstStatement& first = bonus->value().items().front();
    const auto value = numeric_value(first);
    if (!value) continue;
    const auto span = first.value().span();
    sites.push_back({std::string(group.key()), std::string(first.key()), *value, span.start.offset, span.end.offset});
  }
  return sites;
}

// Three decimals: the game reads no more, so the merge's cut of unread digits leaves them be.
inline std::string value_text(double value) { return fmt::format("{:.3f}", value); }

// Writes N mods below `dir` (mod_1 .. mod_N, each with a descriptor) from the game's ideas file.
inline ScalePlayset write_scale_playset(const fs::path& game, const fs::path& dir, std::size_t n, bool same_value) {
  const std::string base = kelm::testing::slurp(game / kIdeasFile);
  ScalePlayset playset;
  playset.same_value = same_value;
  playset.sites = change_sites(game::eu4::text::decode_paradox_bytes(base).view());
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t site = same_value ? 0 : i % playset.sites.size();
    // Each mod adds a different amount, so a merge that kept only one mod's value shows.
    const double value = playset.sites[site].base_value + 0.01 * static_cast<double>(i + 1);
    std::string text = base;
    text.replace(playset.sites[site].value_offset, playset.sites[site].value_end - playset.sites[site].value_offset,
                 value_text(value));
    const std::string name = fmt::format("mod_{}", i + 1);
    const fs::path root = dir / name;
    fs::create_directories(root / "common/ideas");
    std::ofstream(root / kIdeasFile, std::ios::binary) << text;
    std::ofstream(root / "descriptor.mod") << fmt::format("name=\"Scale {}\"\nsupported_version=\"1.36.*\"\n", name);
    playset.mods.push_back(root);
    playset.changes.push_back({site, value});
  }
  return playset;
}

// What the merged output should hold at each changed site.
inline std::vector<std::pair<std::size_t, double>> expected_values(const ScalePlayset& playset) {
  std::vector<std::pair<std::size_t, double>> expected;
  for (const auto& change : playset.changes) {
    const double delta = change.value - playset.sites[change.site].base_value;
    const auto found = std::ranges::find(expected, change.site, &std::pair<std::size_t, double>::first);
    if (found == expected.end()) expected.emplace_back(change.site, change.value);
    else found->second += delta;
  }
  return expected;
}

// The value of every group's first bonus assignment in the merged ideas files below `out`, the
// file loaded last winning.
inline std::map<std::string, std::string> merged_bonus_values(const fs::path& out) {
  std::vector<fs::path> files;
  if (fs::is_directory(out / "common/ideas"))
    for (const auto& entry : fs::directory_iterator(out / "common/ideas"))
      if (entry.is_regular_file() && entry.path().extension() == ".txt") files.push_back(entry.path());
  std::ranges::sort(files);
  std::map<std::string, std::string> values;  // "group.key" -> value text
  for (const auto& file : files) {
    const std::string bytes = kelm::testing::slurp(file);
    const auto relative = "common/ideas/" + file.filename().string();
    const auto [ast, diagnostics] = game::eu4::script::parse_cache::parse_clausewitz_for_path(
        relative, game::eu4::text::decode_paradox_bytes(bytes).view());
    for (const auto& group : ast.statements) {
      if (!group.is_assignment() || !group.value().is_block()) continue;
      const AstStatement* bonus = first_block_named(group.value().items(), "bonus");
      if (bonus == nullptr) continue;
      for (const auto& entry : bonus->value().items()) {
        if (!entry.is_assignment() || entry.value().is_block()) continue;
        values[fmt::format("{}.{}", group.key(), entry.key())] = std::string(entry.value().scalar().text());
      }
    }
  }
  return values;
}

// Which changes the merged output below `out` holds; `conflict_listed` counts a value every mod
// changed as present when the merge listed a conflict instead of summing.
inline ScalePresence scale_changes_present(const fs::path& out, const ScalePlayset& playset, bool conflict_listed) {
  const auto merged = merged_bonus_values(out);
  ScalePresence presence;
  for (const auto& [site_index, want] : expected_values(playset)) {
    const ChangeSite& site = playset.sites[site_index];
    const std::string name = fmt::format("{}.{}", site.group, site.key);
    const auto found = merged.find(name);
    const std::string got = found == merged.end() ? std::string("nothing") : found->second;
    const double value = found == merged.end() ? NAN : std::strtod(got.c_str(), nullptr);
    if (std::abs(value - want) < 5e-4 || (playset.same_value && conflict_listed)) ++presence.present;
    else presence.missing.push_back(fmt::format("{}.bonus.{}: expected {}, found {}", site.group, site.key,
                                                value_text(want), got));
  }
  return presence;
}

}  // namespace kelm::merge::scale_playset
