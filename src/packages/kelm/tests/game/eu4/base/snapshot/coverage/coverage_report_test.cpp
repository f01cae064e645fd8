/*
 * Checks how game files are sorted into root families, which coverage class a root gets, and the
 * JSON report built from both. A file's path decides its root; the class follows from the root's
 * name, its content family if it has one, and the statistics counted for it. The tests go from
 * single paths, through hand-made statistics, to the whole report text for a small snapshot.
 */
#include "kelm/game/eu4/base/snapshot/coverage/coverage_report.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/content/families/registry.h"

namespace kelm::game::eu4::base::snapshot::coverage {
namespace {

namespace sem = model::semantic;

TEST(CoverageReport, RootFamilies) {
  // Each path is paired with the root it counts toward, and nullopt means it counts toward none.
  // Depth differs by root: "events/common/foo.txt" keeps its file name without the extension,
  // "events/decisions/foo.txt" stops at the directory, and "common/x/y/z.txt" stops at the second
  // level. Under gfx the extension matters: the .gfx files have a root, the .dds and .tga files
  // have none.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"common/ideas/00_basic_ideas.txt", "common/ideas"},
      {"common/defines.lua", "common/defines"},
      {"history/countries/SWE - Sweden.txt", "history/countries"},
      {"localisation/english/x_l_english.yml", "localisation"},
      {"gfx/interface/x.gfx", "gfx"},
      {"descriptor.mod", "descriptor.mod"},
      {"map/default.map", std::nullopt},
      {"gfx/flags/SWE.tga", std::nullopt},
      {"gfx/x.dds", std::nullopt},
      {"README", std::nullopt},
      {"map/random/tiles/tile0/x.txt", "map/random/tiles"},
      {"map/random/RNWScenarios.txt", "map/random/scenarios"},
      {"map/random/RandomLakeNames.txt", "map/random_names"},
      {"map/random/x.txt", "map/random"},
      {"events/common/foo.txt", "events/common/foo"},
      {"events/decisions/foo.txt", "events/decisions"},
      {"events/foo.txt", "events"},
      {"interface/a/b/c.GUI", "interface"},
      {"common/x/y/z.txt", "common/x"},
  };
  for (const auto& [path, root] : cases) EXPECT_EQ(root_family(path), root) << path;
}

TEST(CoverageReport, Classes) {
  // Each set of statistics isolates one signal for a root without a content family. Script files
  // of kind "other" and localisation definitions leave it at parse only, a key usage makes it
  // graph ready, and a UI definition makes it semantically complete.
  RootStatistics other_only;
  other_only.script_file_kinds["other"] = 2;
  other_only.semantic_counts["localisation_definitions"] = 4;
  RootStatistics graph;
  graph.semantic_counts["key_usages"] = 1;
  RootStatistics resources;
  resources.semantic_counts["ui_definitions"] = 1;
  // One script kind besides "other" is enough to lift the root, even with "other" files next to
  // it.
  RootStatistics known_kind;
  known_kind.script_file_kinds["other"] = 1;
  known_kind.script_file_kinds["ideas"] = 1;
  const RootStatistics empty;

  // Exclusion goes by name and comes before the statistics: `graph` would make an unknown root
  // graph ready, yet both of these stay excluded.
  EXPECT_EQ(coverage_class_for_root("ebook", graph), CoverageClass::ExcludedNonGameplay);
  EXPECT_EQ(coverage_class_for_root("map/random", graph), CoverageClass::ExcludedNonGameplay);
  EXPECT_EQ(coverage_class_for_root("unknown_root", other_only), CoverageClass::ParseOnly);
  EXPECT_EQ(coverage_class_for_root("unknown_root", graph), CoverageClass::GraphReady);
  EXPECT_EQ(coverage_class_for_root("unknown_root", resources), CoverageClass::SemanticComplete);
  EXPECT_EQ(coverage_class_for_root("unknown_root", known_kind), CoverageClass::SemanticComplete);
  EXPECT_EQ(coverage_class_for_root("unknown_root", empty), CoverageClass::ParseOnly);

  // Roots with a content family follow its capabilities.
  for (const auto& family : content::families::eu4().descriptors()) {
    const auto& caps = family.capabilities;
    const std::string id(family.id.as_str());
    // If looking up the id leads to a different descriptor, that one's capabilities decide the
    // class, and an expectation taken from this one could be wrong.
    if (content::families::eu4_content_family_for_root_family(id) != &family) continue;
    // These two are excluded by name whatever their capabilities say; the checks above cover them.
    if (std::string_view(id) == "map/random" || id == "ebook") continue;
    // The strongest capability wins, so a family that is both graph ready and semantically
    // complete is expected as the latter.
    CoverageClass expected = CoverageClass::ParseOnly;
    if (caps.semantic_complete) expected = CoverageClass::SemanticComplete;
    else if (caps.merge_ready) expected = CoverageClass::MergeReady;
    else if (caps.graph_ready) expected = CoverageClass::GraphReady;
    EXPECT_EQ(coverage_class_for_root(id, graph), expected) << id;
    // A UI definition makes an unknown root semantically complete, but here the family sets the
    // limit. Even a graph-ready family falls back to parse only, because `resources` holds no key
    // usages.
    if (!caps.semantic_complete && !caps.merge_ready) {
      EXPECT_EQ(coverage_class_for_root(id, resources), CoverageClass::ParseOnly) << id;
    }
  }
}

// "zzz" has no content family and only "other" script files: parse only despite its records.
TEST(CoverageReport, WrittenReport) {
  BaseAnalysisSnapshot s;
  s.game = "eu4";
  s.game_version = "1.37.5";
  s.analysis_rules_version = "r";
  s.generated_by_cli_version = "0.0.2";
  // The ebook file has no document and is still counted in the inventory. The .dds path has no
  // root, so it adds nothing to the report.
  s.inventory_paths = {"ebook/a.txt", "zzz/x.txt", "zzz/y.txt", "gfx/x.dds"};
  // The false is the parse result, and it shows up as the one failed document under "zzz".
  s.documents = {{"zzz/x.txt", sem::DocumentFamily::Clausewitz, false}};
  BaseKeyUsage usage;
  usage.key = "k";
  usage.path = "zzz/x.txt";
  s.key_usages = {usage};
  // This entry's path belongs to no root, so no localisation count appears in the report below.
  BaseResourceEntry loc{"k", "nowhere.dds", 1, 1};
  s.localisation_definitions = {loc};
  // Comparing the whole text also pins key order, indentation and the missing final newline.
  // Classes without roots are left out of the class counts, and a root without documents or
  // records, such as ebook, has no empty maps.
  EXPECT_EQ(coverage_json(s).value(),
            "{\n"
            "  \"game\": \"eu4\",\n"
            "  \"game_version\": \"1.37.5\",\n"
            "  \"analysis_rules_version\": \"r\",\n"
            "  \"generated_by_cli_version\": \"0.0.2\",\n"
            "  \"class_counts\": {\n"
            "    \"excluded_non_gameplay\": 1,\n"
            "    \"parse_only\": 1\n"
            "  },\n"
            "  \"roots\": [\n"
            "    {\n"
            "      \"root_family\": \"ebook\",\n"
            "      \"coverage_class\": \"excluded_non_gameplay\",\n"
            "      \"inventory_file_count\": 1,\n"
            "      \"document_count\": 0,\n"
            "      \"parse_failed_documents\": 0\n"
            "    },\n"
            "    {\n"
            "      \"root_family\": \"zzz\",\n"
            "      \"coverage_class\": \"parse_only\",\n"
            "      \"inventory_file_count\": 2,\n"
            "      \"document_count\": 1,\n"
            "      \"parse_failed_documents\": 1,\n"
            "      \"document_families\": {\n"
            "        \"clausewitz\": 1\n"
            "      },\n"
            "      \"script_file_kinds\": {\n"
            "        \"other\": 1\n"
            "      },\n"
            "      \"semantic_counts\": {\n"
            "        \"key_usages\": 1\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
  // The one remaining path has no root, and the localisation entry still in the snapshot adds none
  // either. The class counts then vanish altogether, while `roots` stays as an empty array.
  s.inventory_paths = {"gfx/x.dds"};
  s.documents.clear();
  s.key_usages.clear();
  const std::string empty = coverage_json(s).value();
  EXPECT_EQ(empty.find("class_counts"), std::string::npos);
  EXPECT_NE(empty.find("\"roots\": []\n}"), std::string::npos);
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot::coverage
