/*
 * Checks that condition tooltips in diplomatic action files are swapped for generated keys whose
 * localisation text names the base and the mods that changed them. Script text is parsed into
 * statements, LineageFixture builds a lineage whose tree nodes carry origins, and
 * attach_provenance_tooltips turns both into rewritten statements plus a map from key to text.
 * Expected scripts hold "@" where the generated key belongs, and with_key fills it in from the
 * returned map before comparison. Other tests rebuild one key byte by byte, feed lineages that do
 * not match the statements, and cover the cleaning of mod names.
 */
#include "kelm/merge/output/materialize/provenance_tooltip.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "merge/address_patch/script_fixture.h"
#include "kelm/game/eu4/script/canonical_encoding.h"
#include "merge/output/materialize/lineage_fixture.h"

namespace kelm::merge::output::materialize {
namespace {

using address_patch::testing::one_line;
using address_patch::testing::parse_statements;
using testing::base_game;
using testing::labelled;
using testing::LineageFixture;
using testing::mod;
using testing::NodeId;
using testing::Origin;
using testing::with_key;

constexpr std::string_view kDiplomaticPath = "common/diplomatic_actions/test.txt";
// An id absent from this map is shown as the id itself, which the table case with mod "q" relies
// on.
const ModDisplayNames kDiplomaticNames = {{"a", "Mod A"}, {"b", "Mod B"}};

// Quotes, dollar signs and backslashes become full-width or typographic look-alikes, because the
// raw characters have a meaning inside a quoted localisation value. A run of blanks and line
// breaks collapses to one space, so "run \t\r\n of" gives "run of", and a control character also
// turns into a space. Trimming covers the ideographic space U+3000 too, while other non-ASCII
// letters pass through.
TEST(ProvenanceNamesTest, SanitizeLocalisationText) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"plain", "plain"},
      {"  padded\t", "padded"},
      {"say \"hi\"", "say \u201Dhi\u201D"},
      {"cost $5", "cost \uFF045"},
      {"a\\b", "a\uFF0Fb"},
      {"two\nlines", "two lines"},
      {"run \t\r\n of blanks", "run of blanks"},
      {"bell\x07here", "bell here"},
      {"\u3000wide\u3000", "wide"},
      {"   ", ""},
      {"caf\u00e9", "caf\u00e9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_localisation_text(in), out) << in;
}

TEST(ProvenanceNamesTest, DisplayName) {
  // The name for "blank" is empty once cleaned, so the id is used in its place. The id is cleaned
  // as well: "unnamed $id" has no entry and still loses its plain dollar sign.
  const ModDisplayNames names = {{"a", "Mod \"A\""}, {"blank", " \n "}};
  EXPECT_EQ(provenance_display_name("a", names), "Mod \u201DA\u201D");
  EXPECT_EQ(provenance_display_name("blank", names), "blank");
  EXPECT_EQ(provenance_display_name("unnamed $id", names), "unnamed \uFF04id");
}

struct DiplomaticOutcome {
  std::string statements;
  ProvenanceLocalisationMap localisation;
};

// Attaches the tooltips with every node of the file's lineage given `everywhere`, and the first
// condition node `first_condition` on top.
std::expected<DiplomaticOutcome, std::string> attach_diplomatic(std::string_view text, const std::set<Origin>& everywhere,
                                           const std::set<Origin>& first_condition, bool provenance = true,
                                           std::string_view path = kDiplomaticPath) {
  // The path goes both to the fixture, which supplies the context, and to the call under test, so
  // a case with another path changes both together.
  const LineageFixture f(path);
  const auto statements = parse_statements(text);
  auto lineage = f.lineage_of(path, statements, everywhere);
  // Only the first partition is touched, hence the unconditional break. A file without a condition
  // block has no matching node and keeps its origins as built. Inserting into the existing set
  // adds to `everywhere` rather than replacing it: the base game plus mods a and b leaves three
  // origins on that condition node.
  for (auto& [_, entry] : lineage) {
    const auto conditions = labelled(*entry.final_tree, "clausewitz.assignment:condition");
    if (!conditions.empty()) entry.origins[conditions[0]].insert(first_condition.begin(), first_condition.end());
    break;
  }
  auto out = attach_provenance_tooltips(provenance, path, statements, lineage, f.context, kDiplomaticNames);
  if (!out) return std::unexpected(out.error());
  // Statements are flattened to one line of text so that cases can compare them as strings.
  return DiplomaticOutcome{one_line(out->statements), out->localisation};
}

TEST(ProvenanceTooltipTest, RewritesQualifyingTooltips) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::set<Origin> everywhere;
    std::set<Origin> first_condition;
    std::string_view expected;  // "@": the generated key
    std::string_view localisation;  // of "@"; empty: no entry
  };
  const std::string_view kOne = "alliance = { condition = { tooltip = TT potential = { a = yes } } }";
  // The order number given to mod() decides the credit, not the position in the braces. With b at
  // 2 and a at 1 on top of the base game, the text lists the base game first and then "Mod A, Mod
  // B". With a at 3 and b at 1 and 2, the sorted run is b, b, a; the neighbouring b entries merge,
  // giving base Mod B, modified by Mod A. The text opens with $TT$, which pulls in the original
  // tooltip, and its line breaks are a literal backslash followed by n.
  const std::vector<Case> cases = {
      {"base game changed by A and B", kOne, {base_game()}, {mod("b", 2), mod("a", 1)},
       "alliance = { condition = { tooltip = @ potential = { a = yes } } }",
       "$TT$\\n\\nBase: Europa Universalis IV\\nModified by: Mod A, Mod B"},
      {"added by A, changed by B", kOne, {}, {mod("a", 1), mod("b", 2)},
       "alliance = { condition = { tooltip = @ potential = { a = yes } } }", "$TT$\\n\\nBase: Mod A\\nModified by: Mod B"},
      {"touched only by A", kOne, {mod("a", 4)}, {}, "alliance = { condition = { tooltip = @ potential = { a = yes } } }",
       "$TT$\\n\\nBase: Mod A"},
      {"order numbers decide the base, a mod's adjacent origins are one", kOne, {}, {mod("a", 3), mod("b", 1), mod("b", 2)},
       "alliance = { condition = { tooltip = @ potential = { a = yes } } }", "$TT$\\n\\nBase: Mod B\\nModified by: Mod A"},
      {"a quoted tooltip stays quoted", "alliance = { condition = { tooltip = \" TT \" } }", {base_game()}, {},
       "alliance = { condition = { tooltip = \"@\" } }", "$TT$\\n\\nBase: Europa Universalis IV"},
      {"a generated tooltip stays", "alliance = { condition = { tooltip = KELM_PROVENANCE_x } }", {mod("a", 1)}, {},
       "alliance = { condition = { tooltip = KELM_PROVENANCE_x } }", ""},
      {"no tooltip", "alliance = { condition = { a = yes } }", {mod("a", 1)}, {}, "alliance = { condition = { a = yes } }",
       ""},
      {"numeric tooltip", "alliance = { condition = { tooltip = 12 } }", {mod("a", 1)}, {},
       "alliance = { condition = { tooltip = 12 } }", ""},
      {"tooltip with a blank", "alliance = { condition = { tooltip = \"a b\" } }", {mod("a", 1)}, {},
       "alliance = { condition = { tooltip = \"a b\" } }", ""},
      {"empty tooltip", "alliance = { condition = { tooltip = \"\" } }", {mod("a", 1)}, {},
       "alliance = { condition = { tooltip = \"\" } }", ""},
      {"a scalar condition is no condition", "alliance = { condition = yes condition = { tooltip = TT } }",
       {mod("a", 1)}, {}, "alliance = { condition = yes condition = { tooltip = @ } }", "$TT$\\n\\nBase: Mod A"},
      {"a top-level scalar sharing the key is no definition", "alliance = yes alliance = { condition = { tooltip = TT } }",
       {mod("a", 1)}, {}, "alliance = yes alliance = { condition = { tooltip = @ } }", "$TT$\\n\\nBase: Mod A"},
      {"names are sanitised", kOne, {}, {mod("a", 1), mod("q", 2)},
       "alliance = { condition = { tooltip = @ potential = { a = yes } } }",
       "$TT$\\n\\nBase: Mod A\\nModified by: q"},
  };
  for (const Case& c : cases) {
    const auto out = attach_diplomatic(c.text, c.everywhere, c.first_condition);
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error();
    // The expected script goes through the same parse and print as the result, so spacing in the
    // table does not matter, whereas a lost or added quote around the tooltip would show.
    EXPECT_EQ(out->statements, one_line(parse_statements(with_key(c.expected, out->localisation)))) << c.name;
    // An empty expected text means the tooltip was left alone, so there must be no entry at all;
    // an unused key in the map would fail here.
    if (c.localisation.empty()) {
      EXPECT_TRUE(out->localisation.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(out->localisation.size(), 1u) << c.name;
    EXPECT_TRUE(out->localisation.begin()->first.starts_with("KELM_PROVENANCE_")) << c.name;
    EXPECT_EQ(out->localisation.begin()->second, c.localisation) << c.name;
  }
}

TEST(ProvenanceTooltipTest, ModNamesWithMarkup) {
  const LineageFixture f(kDiplomaticPath);
  const auto statements = parse_statements("alliance = { condition = { tooltip = TT } }");
  // All five origins sit on every node, so the order numbers alone make q the base and list d, s,
  // n and blank after it. Each name needs a different treatment, and the one for "blank" cleans to
  // nothing and falls back to its id.
  const auto lineage =
      f.lineage_of(kDiplomaticPath, statements, {mod("q", 1), mod("d", 2), mod("s", 3), mod("n", 4), mod("blank", 5)});
  const ModDisplayNames names = {
      {"q", "Say \"Hi\""}, {"d", "$money$"}, {"s", "back\\slash"}, {"n", "two\nlines"}, {"blank", "  "}};
  const auto out = attach_provenance_tooltips(true, kDiplomaticPath, statements, lineage, f.context, names);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(out->localisation.size(), 1u);
  EXPECT_EQ(out->localisation.begin()->second,
            "$TT$\\n\\nBase: Say \u201DHi\u201D\\nModified by: \uFF04money\uFF04, back\uFF0Fslash, two lines, blank");
}

TEST(ProvenanceTooltipTest, OffOrElsewhereLeavesTheFile) {
  const std::string_view text = "alliance = { condition = { tooltip = TT } }";
  // Besides the switch being off, the paths cover the directory name with no file below it, a
  // sibling directory, and the right directory name without its "common" parent.
  for (const auto& [provenance, path] :
       std::vector<std::pair<bool, std::string_view>>{{false, kDiplomaticPath},
                                                      {true, "common/diplomatic_actions"},
                                                      {true, "common/other/test.txt"},
                                                      {true, "diplomatic_actions/test.txt"}}) {
    const auto out = attach_diplomatic(text, {}, {}, provenance, path);  // no origins: would fail if looked at
    ASSERT_TRUE(out.has_value()) << path;
    EXPECT_EQ(out->statements, one_line(parse_statements(text))) << path;
    EXPECT_TRUE(out->localisation.empty()) << path;
  }
}

// Pins the exact bytes behind a generated key. Changing the field order, a length prefix or the
// version tag gives different keys, so such a change has to be made here as well.
TEST(ProvenanceTooltipTest, KeyLayout) {
  const LineageFixture f(kDiplomaticPath);
  const auto statements = parse_statements("alliance = { condition = { tooltip = TT } }");
  const auto lineage = f.lineage_of(kDiplomaticPath, statements, {mod("a", 1)});
  const auto out = attach_provenance_tooltips(true, kDiplomaticPath, statements, lineage, f.context, kDiplomaticNames);
  ASSERT_TRUE(out.has_value()) << out.error();
  const auto& entry = lineage.begin()->second;
  // The key includes the node id of the condition, so two conditions in one definition that share
  // a tooltip still hash different bytes.
  const NodeId condition = labelled(*entry.final_tree, "clausewitz.assignment:condition").at(0);

  // The explicit length keeps the trailing NUL: 26 visible characters plus one. Without it the
  // string would end at the NUL and the hash would differ.
  std::string bytes("kelm-provenance-tooltip-v1\0", 27);
  // Writes eight bytes, lowest first. The path is 34 characters long, so its prefix is the byte
  // 0x22 followed by seven zero bytes.
  const auto le64 = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  le64(kDiplomaticPath.size());
  bytes += kDiplomaticPath;
  // Each variable-length text is preceded by its length, so that moving a character from one field
  // to the next cannot produce the same bytes.
  le64(2);
  bytes += "TT";
  // The kind of partition is a fixed tag ended by a NUL, 10 characters plus one, and so carries no
  // length prefix.
  bytes += std::string("definition\0", 11);
  le64(8);
  bytes += "alliance";
  le64(condition);
  const std::string expected = "KELM_PROVENANCE_" + blake3_hex(std::span(
                                                        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_EQ(out->localisation.size(), 1u);
  EXPECT_EQ(out->localisation.begin()->first, expected);
}

TEST(ProvenanceTooltipTest, LineageThatDoesNotFitFails) {
  const std::string_view text = "alliance = { condition = { tooltip = TT } }";
  const LineageFixture f(kDiplomaticPath);
  const auto statements = parse_statements(text);
  const auto lineage_of = [&](std::string_view other) { return f.lineage_of(kDiplomaticPath, parse_statements(other), {mod("a", 1)}); };
  // A call that unexpectedly succeeds yields "success", which matches none of the expected
  // messages and so fails the comparison with a readable value.
  const auto fails = [&](const SemanticLineage& lineage) {
    const auto out = attach_provenance_tooltips(true, kDiplomaticPath, statements, lineage, f.context, kDiplomaticNames);
    return out ? std::string("success") : out.error();
  };

  // The definitions in the statements and in the lineage must be the same set; one extra on the
  // lineage side is enough to reject the whole file, and the message lists both sets.
  EXPECT_EQ(fails(lineage_of("alliance = { condition = { tooltip = TT } } other = { }")),
            "final diplomatic-actions partitions diverged from semantic lineage: final={Definition(\"alliance\")} "
            "lineage={Definition(\"alliance\"), Definition(\"other\")}");
  // A definition rewritten after its lineage was taken keeps its tooltips; the others still get theirs.
  {
    const auto two = parse_statements("alliance = { condition = { tooltip = TT } } other = { condition = { tooltip = OT } }");
    auto lineage = f.lineage_of(kDiplomaticPath, two, {mod("a", 1)});
    // Only the entry for "alliance" is replaced, so both sets of definitions still agree and the
    // call does not fail. Its tree holds XX where the statements hold TT, which is why that
    // tooltip stays and the single localisation entry belongs to "other".
    lineage.at(Partition::definition("alliance")) =
        f.lineage_of(kDiplomaticPath, parse_statements("alliance = { condition = { tooltip = XX } }"), {mod("a", 1)})
            .at(Partition::definition("alliance"));
    const auto out = attach_provenance_tooltips(true, kDiplomaticPath, two, lineage, f.context, kDiplomaticNames);
    ASSERT_TRUE(out.has_value()) << out.error();
    ASSERT_EQ(out->localisation.size(), 1u);
    EXPECT_EQ(one_line(out->statements),
              one_line(parse_statements(with_key(
                  "alliance = { condition = { tooltip = TT } } other = { condition = { tooltip = @ } }", out->localisation))));
  }

  auto missing = lineage_of(text);
  // A node with no entry in the origins map is an error of its own, reported differently from a
  // condition node whose origins are empty, as in the next case.
  missing.begin()->second.origins.erase(3);
  EXPECT_EQ(fails(missing), "semantic lineage is missing origins for node 3");

  auto no_origin = f.lineage_of(kDiplomaticPath, statements, {});
  const NodeId condition = labelled(*no_origin.begin()->second.final_tree, "clausewitz.assignment:condition").at(0);
  EXPECT_EQ(fails(no_origin),
            fmt::format("condition node {} in partition Definition(\"alliance\") has no semantic origin", condition));

  auto bad_root = lineage_of(text);
  // 999 lies far beyond the nodes of this small tree, so the root has to be range-checked before
  // the tree is walked from it.
  bad_root.begin()->second.root = 999;
  EXPECT_EQ(fails(bad_root), "node NodeId(999) is outside the normalized tree");
}

TEST(ProvenanceTooltipTest, ItemFilesAreOneWholeFilePartition) {
  // The bare word "loose" ahead of the assignment makes this a file with items. The condition
  // nested inside must still be found and rewritten, and the bare word must survive in its place.
  const std::string_view text = "loose alliance = { condition = { tooltip = TT } }";
  const auto out = attach_diplomatic(text, {mod("a", 1)}, {});
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(out->localisation.size(), 1u);
  EXPECT_EQ(out->statements, one_line(parse_statements(with_key("loose alliance = { condition = { tooltip = @ } }",
                                                                out->localisation))));
}

}  // namespace
}  // namespace kelm::merge::output::materialize
