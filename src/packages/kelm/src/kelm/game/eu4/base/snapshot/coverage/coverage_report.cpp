/*
 * Groups the paths of a snapshot into root families, counts what was found under each and rates
 * how far the analysis covers it. root_family supplies the grouping key for files, documents and
 * records alike, so a path it rejects is counted nowhere. coverage_statistics builds the tallies,
 * coverage_class_for_root derives a class from them and the content registry, and coverage_json
 * puts both into one report. Ordered maps keep the roots and counters in a fixed order.
 */
#include "kelm/game/eu4/base/snapshot/coverage/coverage_report.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include "kelm/game/eu4/base/snapshot/json_text.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/util/ascii.h"

namespace kelm::game::eu4::base::snapshot::coverage {

namespace {

// Written without the dot and compared without regard to case, so "A.TXT" counts as txt. A path
// with another extension belongs to no root family.
constexpr std::array<std::string_view, 10> kExtensions = {"txt",  "gui",  "gfx",   "lua", "csv",
                                                          "yml",  "yaml", "json", "asset", "mod"};

// Compared whole and with case against the result of root_family, not against paths. Names with an
// extension match files at the top of the game root, which keep their full name there.
constexpr std::array<std::string_view, 20> kNonGameplay = {
    "ebook",          "hints",          "tools",          "tests",
    "licenses",       "steam.txt",      "patchnotes",     "map/random",
    "描述.txt",       "legal_notes",    "builtin_dlc",    "eu4_rev.txt",
    "dlc_metadata",   "eu4_branch.txt", "clausewitz_rev.txt", "settings-layout.json",
    "checksum_manifest.txt", "clausewitz_branch.txt", "ThirdPartyLicenses.txt", "launcher-settings.json"};

// These have to be spelled as in the count_category calls below, or has_graph_category would not
// find them.
constexpr std::array<std::string_view, 5> kGraphCategories = {"symbol_definitions", "symbol_references", "alias_usages",
                                                              "key_usages", "scalar_assignments"};

// The sizes are compared first because std::equal with three iterators would otherwise read past
// the end of a shorter `b`.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return util::ascii_lower(x) == util::ascii_lower(y); });
}

// The text before the last dot; the name itself when it has no stem.
std::string_view file_stem(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Under these three folders the second path component tells the families apart; elsewhere the
// first one is mostly enough.
bool is_common_history_or_map(std::string_view component) {
  return component == "common" || component == "history" || component == "map";
}

// Testing for the key is enough: count_category creates it only when it counts a record, so a
// present key means at least one.
bool has_graph_category(const CountMap& counts) {
  return std::any_of(kGraphCategories.begin(), kGraphCategories.end(),
                     [&](std::string_view c) { return counts.contains(std::string(c)); });
}

std::string lower_family_name(model::semantic::DocumentFamily family) {
  std::string name(model::semantic::document_family_name(family));
  for (char& c : name) c = util::ascii_lower(c);
  return name;
}

// Works for any range of records with a `path`. A root is created on demand, so records can bring
// in a root that has no inventory file.
template <typename Records>
void count_category(std::map<std::string, RootStatistics>& roots, std::string_view category, const Records& records) {
  for (const auto& record : records) {
    auto root = root_family(record.path);
    if (root) ++roots[*root].semantic_counts[std::string(category)];
  }
}

nlohmann::ordered_json counts_json(const CountMap& counts) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [name, n] : counts) out[name] = n;
  return out;
}

}  // namespace

std::string_view coverage_class_name(CoverageClass c) {
  switch (c) {
    case CoverageClass::ExcludedNonGameplay: return "excluded_non_gameplay";
    case CoverageClass::ParseOnly: return "parse_only";
    case CoverageClass::SemanticComplete: return "semantic_complete";
    case CoverageClass::GraphReady: return "graph_ready";
    case CoverageClass::MergeReady: return "merge_ready";
  }
  // Reached only by a value outside the enum, since the switch covers all its names.
  return "parse_only";
}

// Gives the group a path is counted under. Examples: "common/ideas/a.txt" gives "common/ideas",
// "common/ideas.txt" gives the same, "decisions/x/a.txt" gives "decisions", and "steam.txt" stays
// "steam.txt".
std::optional<std::string> root_family(std::string_view game_path) {
  std::vector<std::string_view> parts;
  // Splits at each slash and adds at least one part, so parts.back() below is valid even for an
  // empty path, which then fails for want of a dot.
  for (std::size_t start = 0;;) {
    const auto slash = game_path.find('/', start);
    parts.push_back(game_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const std::string_view last = parts.back();
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = last.substr(dot + 1);
  if (std::none_of(kExtensions.begin(), kExtensions.end(),
                   [&](std::string_view e) { return equals_ignoring_ascii_case(e, extension); }))
    return std::nullopt;

  const std::size_t n = parts.size();
  if (n >= 3) {
    // The special cases come before the general rule, which would put these paths under plain
    // "events". Both "events/common/x.txt" and "events/common/x/a.txt" give "events/common/x".
    if (parts[0] == "events" && parts[1] == "common") return fmt::format("events/common/{}", file_stem(parts[2]));
    if (parts[0] == "events" && parts[1] == "decisions") return "events/decisions";
    // Needs a fourth component, so that "tiles" is a folder. The general rule below would return
    // "map/random" instead.
    if (n >= 4 && parts[0] == "map" && parts[1] == "random" && parts[2] == "tiles") return "map/random/tiles";
    if (n == 3 && parts[0] == "map" && parts[1] == "random") {
      // File names are matched with case. Any other file directly in map/random falls through to
      // the general rule and becomes "map/random", which is on the non-gameplay list.
      if (parts[2] == "RNWScenarios.txt") return "map/random/scenarios";
      if (parts[2] == "RandomSeaNames.txt" || parts[2] == "RandomLandNames.txt" || parts[2] == "RandomLakeNames.txt")
        return "map/random_names";
    }
    if (is_common_history_or_map(parts[0])) return fmt::format("{}/{}", parts[0], parts[1]);
    return std::string(parts[0]);
  }
  if (n == 2) {
    // Dropping the extension puts a single file in the same family as a folder of that name.
    if (is_common_history_or_map(parts[0])) return fmt::format("{}/{}", parts[0], file_stem(parts[1]));
    return std::string(parts[0]);
  }
  if (is_common_history_or_map(parts[0])) return std::nullopt;
  return std::string(parts[0]);
}

// Decides in order of authority: the non-gameplay list, then the registered capabilities of the
// content family, and the counted evidence only for a root the registry does not know.
CoverageClass coverage_class_for_root(std::string_view root, const RootStatistics& stats) {
  if (std::find(kNonGameplay.begin(), kNonGameplay.end(), root) != kNonGameplay.end())
    return CoverageClass::ExcludedNonGameplay;
  if (const auto* family = content::families::eu4_content_family_for_root_family(root)) {
    const auto& caps = family->capabilities;
    // The order matters for a family with several capabilities: one that is both semantic_complete
    // and merge_ready is reported as SemanticComplete.
    if (caps.semantic_complete) return CoverageClass::SemanticComplete;
    if (caps.merge_ready) return CoverageClass::MergeReady;
    if (!caps.graph_ready) return CoverageClass::ParseOnly;
    // Being graph_ready is not enough by itself; without a single graph record in this snapshot
    // the root stays ParseOnly.
    return has_graph_category(stats.semantic_counts) ? CoverageClass::GraphReady : CoverageClass::ParseOnly;
  }
  const auto& kinds = stats.script_file_kinds;
  // all_of is true for an empty map, hence the separate emptiness test: a root with no script
  // files must go on to the checks of its records.
  const bool only_other = std::all_of(kinds.begin(), kinds.end(), [](const auto& k) { return k.first == "other"; });
  if (!kinds.empty() && only_other) return CoverageClass::ParseOnly;
  if (has_graph_category(stats.semantic_counts)) return CoverageClass::GraphReady;
  if (stats.semantic_counts.size() > 0) return CoverageClass::SemanticComplete;  // only non-graph categories left
  if (!kinds.empty()) return CoverageClass::SemanticComplete;                    // some kind other than "other"
  // Neither records nor script files were counted, for example a root seen only in the inventory.
  return CoverageClass::ParseOnly;
}

std::map<std::string, RootStatistics> coverage_statistics(const BaseAnalysisSnapshot& snapshot) {
  std::map<std::string, RootStatistics> roots;
  // Inventory files and parsed documents are counted separately, so a root can show files without
  // any documents.
  for (const std::string& path : snapshot.inventory_paths)
    if (auto root = root_family(path)) ++roots[*root].inventory_file_count;
  for (const BaseInventoryDocument& doc : snapshot.documents) {
    auto root = root_family(doc.path);
    if (!root) continue;
    // Creates the entry on first use. The reference stays good because a std::map does not move
    // its elements.
    RootStatistics& stats = roots[*root];
    ++stats.document_count;
    if (!doc.parse_ok) ++stats.parse_failed_documents;
    ++stats.document_families[lower_family_name(doc.family)];
    // Other document families have no script kind, so a root of CSV files alone keeps
    // script_file_kinds empty, which coverage_class_for_root takes into account.
    if (doc.family == model::semantic::DocumentFamily::Clausewitz)
      ++stats.script_file_kinds[std::string(script::classify_script_file(doc.path).as_str())];
  }
  count_category(roots, "symbol_definitions", snapshot.symbol_definitions);
  count_category(roots, "symbol_references", snapshot.symbol_references);
  count_category(roots, "alias_usages", snapshot.alias_usages);
  count_category(roots, "key_usages", snapshot.key_usages);
  count_category(roots, "scalar_assignments", snapshot.scalar_assignments);
  // From here on the categories are outside kGraphCategories: in an unregistered root they can
  // lead to SemanticComplete but not to GraphReady.
  count_category(roots, "localisation_definitions", snapshot.localisation_definitions);
  count_category(roots, "localisation_duplicates", snapshot.localisation_duplicates);
  count_category(roots, "ui_definitions", snapshot.ui_definitions);
  count_category(roots, "resource_references", snapshot.resource_references);
  count_category(roots, "csv_rows", snapshot.csv_rows);
  count_category(roots, "json_properties", snapshot.json_properties);
  return roots;
}

std::expected<std::string, std::string> coverage_json(const BaseAnalysisSnapshot& snapshot) {
  const auto roots = coverage_statistics(snapshot);
  CountMap class_counts;
  nlohmann::ordered_json root_list = nlohmann::ordered_json::array();
  for (const auto& [name, stats] : roots) {
    const CoverageClass c = coverage_class_for_root(name, stats);
    // Counts roots, not files, and a class that no root has gets no key.
    ++class_counts[std::string(coverage_class_name(c))];
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["root_family"] = name;
    entry["coverage_class"] = coverage_class_name(c);
    entry["inventory_file_count"] = stats.inventory_file_count;
    entry["document_count"] = stats.document_count;
    entry["parse_failed_documents"] = stats.parse_failed_documents;
    if (!stats.document_families.empty()) entry["document_families"] = counts_json(stats.document_families);
    if (!stats.script_file_kinds.empty()) entry["script_file_kinds"] = counts_json(stats.script_file_kinds);
    if (!stats.semantic_counts.empty()) entry["semantic_counts"] = counts_json(stats.semantic_counts);
    root_list.push_back(std::move(entry));
  }
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  report["game"] = snapshot.game;
  report["game_version"] = snapshot.game_version;
  report["analysis_rules_version"] = snapshot.analysis_rules_version;
  report["generated_by_cli_version"] = snapshot.generated_by_cli_version;
  if (!class_counts.empty()) report["class_counts"] = counts_json(class_counts);
  report["roots"] = std::move(root_list);
  return pretty_json_text(report);
}

std::expected<void, std::string> write_base_data_coverage(const std::filesystem::path& path,
                                                          const BaseAnalysisSnapshot& snapshot) {
  // The whole text exists before the file is touched, so a serialising error leaves an earlier
  // report as it was.
  auto text = coverage_json(snapshot);
  if (!text) return std::unexpected(fmt::format("failed to serialize base data coverage: {}", text.error()));
  if (auto written = platform::fs::write_atomically(path, *text); !written)
    return std::unexpected(
        fmt::format("failed to write base data coverage {}: {}", path.string(), written.error().os_text()));
  return {};
}

}  // namespace kelm::game::eu4::base::snapshot::coverage
