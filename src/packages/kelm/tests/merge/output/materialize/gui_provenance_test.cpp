/*
 * Checks how attach_gui_provenance_tooltips replaces or adds the tooltip of a merged GUI control
 * with a generated key, and how it pairs that key with a localisation text naming the mods. The
 * tests parse a short GUI text, build a lineage for it with LineageFixture and compare the
 * statements and the localisation map that come back. The lineage has to be built from the same
 * statements that are passed in, because a lineage of another tree changes nothing. A control or
 * file that does not qualify gives unchanged statements and an empty map; an error is expected
 * only for a root outside the tree.
 */
#include "kelm/merge/output/materialize/gui_provenance.h"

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
using testing::LineageFixture;
using testing::mod;
using testing::NodeId;
using testing::Origin;
using testing::with_key;

constexpr std::string_view kGuiPath = "interface/test.gui";
// Maps mod ids to the names shown to players: the expected texts contain these names and not the
// ids.
const ModDisplayNames kGuiNames = {{"a", "Mod A"}, {"b", "Mod B"}};

struct GuiOutcome {
  std::string statements;
  ProvenanceLocalisationMap localisation;
};

// Every node's sources are mods A and B; its origins are the base game's, or mod A's for a
// mod-made file.
GuiOutcome attach_gui(std::string_view text, bool mod_made, VanillaBaseMode vanilla_base = VanillaBaseMode::Required,
               std::string_view path = kGuiPath) {
  const LineageFixture f(path);
  const auto statements = parse_statements(text);
  // The origins alone make a file count as mod-made here; the sources are the same in both cases.
  const auto origins = mod_made ? std::set<Origin>{mod("a", 1)} : std::set<Origin>{base_game()};
  // The base game is among the sources, yet the expected texts do not name it. Mod b is written
  // first, but the texts name Mod A first, and a std::set does not keep the written order anyway.
  const auto lineage = f.whole_file_lineage(statements, origins, {base_game(), mod("b", 2), mod("a", 1)});
  auto out = attach_gui_provenance_tooltips(true, vanilla_base, path, statements, lineage, f.context, kGuiNames);
  EXPECT_TRUE(out.has_value()) << text;
  // EXPECT_TRUE does not leave the function, so this return keeps a failed result from being
  // dereferenced.
  if (!out) return {};
  return {one_line(out->statements), out->localisation};
}

TEST(GuiProvenanceTest, ControlCases) {
  using enum VanillaBaseMode;
  struct Case {
    std::string_view name;
    std::string_view text;
    bool mod_made;
    VanillaBaseMode vanilla_base;
    std::string_view expected;      // "@": the generated key; empty: unchanged
    std::string_view localisation;  // empty: no entry
  };
  // An existing key is kept by quoting it as $KEY$ in front of the list of mods, while a missing
  // or blank tooltip gives the list alone, and that only in a mod-made file whose base is not
  // explicitly disabled. Controls with two tooltips, two names or a blank name are left alone. The
  // doubled backslashes put the characters \n into the text, not line breaks.
  const std::vector<Case> cases = {
      {"pdx_tooltip changed by two mods", "guiTypes = { guiButtonType = { name = b pdx_tooltip = B_TT } }", false,
       Required, "guiTypes = { guiButtonType = { name = b pdx_tooltip = @ } }", "$B_TT$\\n\\nMerged from Mod A, Mod B"},
      {"tooltipText of a button", "guiTypes = { guiButtonType = { name = b tooltipText = \"B_TT\" } }", false,
       Required, "guiTypes = { guiButtonType = { name = b tooltipText = \"@\" } }",
       "$B_TT$\\n\\nMerged from Mod A, Mod B"},
      {"tooltipText of an icon", "guiTypes = { iconType = { name = i tooltipText = I_TT } }", false, Required, "", ""},
      {"both attributes", "guiTypes = { guiButtonType = { name = b pdx_tooltip = X tooltipText = Y } }", false,
       Required, "", ""},
      {"tooltip text", "guiTypes = { guiButtonType = { name = b tooltip = T } }", true, Required, "", ""},
      {"mod-made without tooltip", "guiTypes = { guiButtonType = { name = b x = 1 } }", true, Required,
       "guiTypes = { guiButtonType = { name = b x = 1 pdx_tooltip = @ } }", "Merged from Mod A, Mod B"},
      {"mod-made with a blank pdx_tooltip", "guiTypes = { iconType = { name = i pdx_tooltip = \"\" x = 1 } }", true,
       KnownAbsent, "guiTypes = { iconType = { name = i pdx_tooltip = \"@\" x = 1 } }", "Merged from Mod A, Mod B"},
      {"mod-made, base disabled", "guiTypes = { guiButtonType = { name = b x = 1 } }", true, ExplicitlyDisabled, "",
       ""},
      {"vanilla control without tooltip", "guiTypes = { guiButtonType = { name = b x = 1 } }", false, Required, "", ""},
      {"two names", "guiTypes = { guiButtonType = { name = b name = c pdx_tooltip = T } }", false, Required, "", ""},
      {"blank name", "guiTypes = { guiButtonType = { name = \" \" pdx_tooltip = T } }", false, Required, "", ""},
      {"pdx_tooltip with blanks", "guiTypes = { guiButtonType = { name = b pdx_tooltip = \"a b\" } }", false, Required,
       "", ""},
      {"two pdx_tooltips", "guiTypes = { guiButtonType = { name = b pdx_tooltip = T pdx_tooltip = U } }", false,
       Required, "", ""},
      {"generated tooltip", "guiTypes = { guiButtonType = { name = b pdx_tooltip = KELM_PROVENANCE_GUI_x } }", false,
       Required, "", ""},
      {"outside guiTypes", "other = { guiButtonType = { name = b pdx_tooltip = T } }", false, Required, "", ""},
      {"comments are skipped", "# head\nguiTypes = { # in\n buttonType = { name = b pdx_tooltip = T } }", false,
       Required, "# head\nguiTypes = { # in\n buttonType = { name = b pdx_tooltip = @ } }",
       "$T$\\n\\nMerged from Mod A, Mod B"},
  };
  for (const Case& c : cases) {
    const GuiOutcome out = attach_gui(c.text, c.mod_made, c.vanilla_base);
    // An empty expectation means the input itself, so cases that change nothing need not repeat
    // their text.
    const std::string_view expected = c.expected.empty() ? c.text : c.expected;
    // The key is a hash, so the one actually generated is put in place of "@" before comparing.
    // Both sides go through one_line, which keeps differences of layout out of the comparison.
    // With an empty map the "@" would stay and the comparison would fail.
    EXPECT_EQ(out.statements, one_line(parse_statements(with_key(expected, out.localisation)))) << c.name;
    if (c.localisation.empty()) {
      EXPECT_TRUE(out.localisation.empty()) << c.name;
      // The checks below read the first map entry, which does not exist in these cases.
      continue;
    }
    ASSERT_EQ(out.localisation.size(), 1u) << c.name;
    EXPECT_TRUE(out.localisation.begin()->first.starts_with("KELM_PROVENANCE_GUI_")) << c.name;
    EXPECT_EQ(out.localisation.begin()->second, c.localisation) << c.name;
  }
}

TEST(GuiProvenanceTest, NestedControlsEachGetTheirOwnKey) {
  const std::string_view text =
      "guiTypes = { windowType = { name = w guiButtonType = { name = outer pdx_tooltip = O "
      "iconType = { name = inner pdx_tooltip = I } } } }";
  const GuiOutcome out = attach_gui(text, false);
  // Two entries mean two different keys, as the map could not hold the same key twice. The window
  // around the controls has no tooltip and adds no entry.
  ASSERT_EQ(out.localisation.size(), 2u);
  std::vector<std::string> texts;
  for (const auto& [key, value] : out.localisation) texts.push_back(value);
  // The map is ordered by key, and the keys are hashes, so the texts are sorted to get a fixed
  // order.
  std::ranges::sort(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"$I$\\n\\nMerged from Mod A, Mod B", "$O$\\n\\nMerged from Mod A, Mod B"}));
  // Generated keys begin with K, so finding neither value shows that both old tooltips were
  // replaced.
  EXPECT_EQ(out.statements.find("= O"), std::string::npos);
  EXPECT_EQ(out.statements.find("= I"), std::string::npos);
}

TEST(GuiProvenanceTest, FilesThatDoNotApplyStayUnchanged) {
  const std::string_view text = "guiTypes = { guiButtonType = { name = b pdx_tooltip = T } }";
  // The extension has to match in case as well, and a path that is just the folder name does not
  // count. The last path does apply, which shows that the interface folder need not come first.
  for (const std::string_view path : {"common/other/test.gui", "interface/test.GUI", "interface/test.txt", "interface",
                                      "common/interface/sub/test.gui"}) {
    const GuiOutcome out = attach_gui(text, false, VanillaBaseMode::Required, path);
    const bool applies = path == "common/interface/sub/test.gui";
    EXPECT_EQ(out.localisation.size(), applies ? 1u : 0u) << path;
  }

  const LineageFixture f(kGuiPath);
  const auto statements = parse_statements(text);
  // An error also gives false here, so a lineage that does not fit must be passed over quietly and
  // not reported as a failure.
  const auto unchanged = [&](const SemanticLineage& lineage) {
    const auto out =
        attach_gui_provenance_tooltips(true, VanillaBaseMode::Required, kGuiPath, statements, lineage, f.context, kGuiNames);
    return out && out->localisation.empty() && one_line(out->statements) == one_line(statements);
  };
  // A lineage of another tree, one without sources, one of two partitions and one of a definition.
  EXPECT_TRUE(unchanged(f.whole_file_lineage(parse_statements("guiTypes = { guiButtonType = { name = c } }"),
                                     {base_game()}, {mod("a", 1)})));
  // With no sources the fixture leaves the sources map empty, so no node has a mod to name.
  EXPECT_TRUE(unchanged(f.whole_file_lineage(statements, {base_game()}, {})));
  auto two = f.whole_file_lineage(statements, {base_game()}, {mod("a", 1)});
  two.emplace(Partition::definition("x"), f.partition_lineage(Partition::definition("x"), parse_statements("x = { }"), {}, {}));
  EXPECT_TRUE(unchanged(two));
  SemanticLineage definitions;
  // The same partition lineage is moved under a definition's key, so the kind of partition is the
  // only difference from a lineage that applies.
  for (auto& [partition, entry] : f.whole_file_lineage(statements, {base_game()}, {mod("a", 1)}))
    definitions.emplace(Partition::definition("guiTypes"), std::move(entry));
  EXPECT_TRUE(unchanged(definitions));
  // Everything else fits here, so the first argument alone turns the tooltips off.
  const auto off = attach_gui_provenance_tooltips(false, VanillaBaseMode::Required, kGuiPath, statements,
                                                  f.whole_file_lineage(statements, {base_game()}, {mod("a", 1)}),
                                                  f.context, kGuiNames);
  ASSERT_TRUE(off.has_value());
  EXPECT_TRUE(off->localisation.empty());
}

// Builds the key a second time by hand, so a change to the order, width or content of the hashed
// fields fails here even if the other tests, which check just the prefix, still pass.
TEST(GuiProvenanceTest, KeyLayout) {
  const LineageFixture f(kGuiPath);
  const auto statements = parse_statements("guiTypes = { guiButtonType = { name = b pdx_tooltip = B_TT } }");
  const auto lineage = f.whole_file_lineage(statements, {base_game()}, {mod("a", 1)});
  const auto out =
      attach_gui_provenance_tooltips(true, VanillaBaseMode::Required, kGuiPath, statements, lineage, f.context, kGuiNames);
  ASSERT_TRUE(out.has_value()) << out.error();
  // The node id of the control is part of the key, so two controls in one file with the same
  // tooltip still get different keys. The call to at() throws if the tree has no such node.
  const NodeId control = testing::labelled(*lineage.begin()->second.final_tree, "clausewitz.assignment:guiButtonType").at(0);

  // The length is given because the tag ends in a zero byte that belongs to the hashed bytes: 22
  // characters and the zero make 23. Without it the constructor would stop before the zero.
  std::string bytes("kelm-gui-provenance-v1\0", 23);
  const auto text = [&](std::string_view t) {
    // Writes the length as eight bytes, lowest first, ahead of the text. For "B_TT" that is a 4,
    // seven zero bytes and then the four characters, so neighbouring fields cannot run into each
    // other.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(std::uint64_t{t.size()} >> (8 * i)));
    bytes += t;
  };
  text(kGuiPath);
  text("pdx_tooltip");
  text("B_TT");
  // The id has a fixed width of eight bytes, lowest first, and therefore needs no length.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(std::uint64_t{control} >> (8 * i)));
  const std::string expected =
      "KELM_PROVENANCE_GUI_" +
      blake3_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_EQ(out->localisation.size(), 1u);
  EXPECT_EQ(out->localisation.begin()->first, expected);
  EXPECT_EQ(out->localisation.begin()->second, "$B_TT$\\n\\nMerged from Mod A");
}

TEST(GuiProvenanceTest, RootOutsideTheTreeFails) {
  const LineageFixture f(kGuiPath);
  const auto statements = parse_statements("guiTypes = { }");
  auto lineage = f.whole_file_lineage(statements, {base_game()}, {mod("a", 1)});
  // The tree of an empty guiTypes block has far fewer than 77 nodes, so this id lies outside it.
  lineage.begin()->second.root = 77;
  const auto out =
      attach_gui_provenance_tooltips(true, VanillaBaseMode::Required, kGuiPath, statements, lineage, f.context, kGuiNames);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), "node NodeId(77) is outside the normalized tree");
}

}  // namespace
}  // namespace kelm::merge::output::materialize
