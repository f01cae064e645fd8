// The culture module of the real playsets through the module loader: every view folded, then
// read as a culture hierarchy. Skipped without KELM_REALDATA.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <iterator>

#include "kelm/game/eu4/cultures/culture_hierarchy.h"
#include "merge/analyze/real_culture_module.h"

namespace kelm::model::merge {
namespace {

namespace cultures = game::eu4::cultures;

// Holds either the counts of a successful read with no findings, or the parser's findings with
// both counts left at zero.
struct ViewFigures {
  std::size_t groups = 0;
  std::size_t cultures = 0;
  std::vector<cultures::CultureFinding> findings;
};

// Wraps the one document in an array because the parser takes a list of path and AST pairs. The
// parsed path is dereferenced without a check, so relative_path must be a valid game path.
ViewFigures read_view(const game::eu4::script::ParsedScriptFile& document) {
  const cultures::CultureDocument documents[] = {{*game_path::GamePathBuf::parse(document.relative_path), document.ast}};
  const auto parsed = cultures::parse_culture_hierarchy(documents);
  if (!parsed) return {0, 0, parsed.error()};
  return {parsed->groups.size(), parsed->cultures.size(), {}};
}

// Loads each playset once, then reads the base game's document and each node's view on its own.
// The printed figures are for a person to look at; the expectations cover findings and culture
// counts.
TEST(CultureModuleRealInputs, EveryViewOfThePlaysetsFoldsAndReads) {
  const char* root = real_culture_data_root();
  if (root == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set";
  const std::vector<std::pair<std::string, std::vector<std::string>>> playsets = {
      {"four-mod", {"vanillaplus", "national-ideas-revised", "grotaclas-bugfixes", "missions-expanded-vu"}},
      {"stress", {"vu-1.37-martyrdom", "missions-expanded-vu"}},
  };
  for (const auto& [name, mods] : playsets) {
    SCOPED_TRACE(name);
    const auto inputs = load_real_culture_module(root, mods);
    ASSERT_TRUE(inputs.has_value()) << inputs.error().message;
    ASSERT_TRUE(inputs->module.vanilla.has_value());
    const auto base = read_view(*inputs->module.vanilla);
    EXPECT_EQ(cultures::debug_findings(base.findings), "[]");
    std::cout << fmt::format("[culture views] {} base game: {} groups, {} cultures\n", name, base.groups, base.cultures);
    // Walks the graph's nodes rather than the playset's list, since a mod that ships no file of
    // the module gets no node and no view, and at() would throw for it.
    for (const auto& mod : inputs->module.dag.nodes) {
      const auto view = read_view(inputs->module.contributors.at(mod));
      std::cout << fmt::format("[culture views] {} {}: {} groups, {} cultures, findings {}\n", name, mod, view.groups,
                               view.cultures, cultures::debug_findings(view.findings));
      EXPECT_EQ(cultures::debug_findings(view.findings), "[]") << mod;
      // Compared only when the read gave no findings: a failed read reports zero cultures and
      // would add a second, misleading failure.
      if (view.findings.empty()) EXPECT_EQ(inputs->culture_index.at(mod).cultures.size(), view.cultures) << mod;
    }
    for (const auto& warning : inputs->warnings) std::cout << fmt::format("[culture views] {} warning: {}\n", name, warning);
  }
}

// Loads each mod alone, so the listed warnings come from that mod over the base game. Lists are
// compared whole: an extra, missing or reordered warning fails, and an empty list demands that
// there are none.
TEST(CultureModuleRealInputs, EachModsViewOverTheBaseGame) {
  const char* root = real_culture_data_root();
  if (root == nullptr) GTEST_SKIP() << "KELM_REALDATA is not set";
  const struct {
    std::string mod;
    std::vector<std::string> warnings;
  } cases[] = {
      {"national-ideas-revised", {}},
      {"missions-expanded-vu",
       {"culture `cornish` is redefined by a later file in group `gaelic`; it overrides the earlier definition in "
        "`british`",
        "culture `quebecois` is redefined by a later file in group `british`; it overrides the earlier definition in "
        "`french`"}},
      {"vu-1.37-martyrdom",
       {"culture `totonac` is redefined by a later file in group `aridoamerican`; it overrides the earlier definition "
        "in `central_american`"}},
  };
  for (const auto& c : cases) {
    const auto inputs = load_real_culture_module(root, {c.mod});
    ASSERT_TRUE(inputs.has_value()) << c.mod << ": " << inputs.error().message;
    EXPECT_EQ(inputs->warnings, c.warnings) << c.mod;
  }
  // The base game's own module needs no folding.
  const auto base_only = load_real_culture_module(root, {});
  ASSERT_TRUE(base_only.has_value()) << base_only.error().message;
  EXPECT_TRUE(base_only->warnings.empty());
  // national-ideas-revised re-opens iberian with floridian: one iberian block holding it.
  const auto nir = load_real_culture_module(root, {"national-ideas-revised"});
  ASSERT_TRUE(nir.has_value());
  const auto& index = nir->culture_index.at("national-ideas-revised");
  // The first member of a culture's index entry is the name of the group that holds it.
  EXPECT_EQ(index.cultures.at("floridian").first, "iberian");
  const auto& statements = nir->module.contributors.at("national-ideas-revised").ast.statements;
  // A count of 2 would mean the base game's block and the mod's re-opened one were left side by
  // side instead of folded.
  EXPECT_EQ(std::ranges::count_if(statements, [](const auto& s) { return s.key() == "iberian"; }), 1);
}

}  // namespace
}  // namespace kelm::model::merge
