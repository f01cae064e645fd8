/*
 * Pins the exact text that readable_conflict_message and readable_address return, comparing whole
 * strings. A ConflictWording carries what the kernel's message lacks: the name of the place, a
 * display name for each revision number, the revisions involved and, for a move, the moved node
 * with the parent each mod gave it. The message supplies the pattern and the counts, the wording
 * supplies the names, so the same message reads differently when the wording changes.
 */
#include "kelm/merge/structured/tree_kernel/conflict_wording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::merge::structured::tree_kernel {
namespace {

// The kernel's messages name classes, nodes and revisions by number; the review names the key
// and the mods instead.
TEST(ConflictWording, NumbersBecomeKeysAndMods) {
  ConflictWording wording{.place = "expects_institution",
                          .revisions = {{0, "the base game"}, {1, "vanillaplus"}, {2, "grotaclas-bugfixes"}},
                          .involved = {1, 2},
                          .moved = {},
                          .moved_to = {}};
  // For deletions, the other side is whichever involved revision is not listed as deleting. With 1
  // and 2 involved, a deletion by 2 leaves 1, which is named vanillaplus; when 1 and 2 both
  // deleted, nobody is left to name and the text falls back to "another mod".
  struct Case {
    const char* message;
    const char* expected;
  };
  // A message that names no class, such as the control-flow chain one, comes back unchanged. In
  // finding addresses the leading $ and an index of 0 are dropped while other indexes stay, so
  // $/s[0]/m[1]/else[0] reads s/m[1]/else. Findings at one address are merged into one entry
  // listing its sources, and the comma inside "duplicate guard: a, b" must not split that entry.
  const std::vector<Case> cases = {
      {"revisions 2 deleted class 81 while another revision changed it (modified)",
       "grotaclas-bugfixes deleted `expects_institution` while vanillaplus changed it (modified)"},
      {"revisions 1, 2 deleted class 9 while another revision changed it (modified, moved)",
       "vanillaplus, grotaclas-bugfixes deleted `expects_institution` while another mod changed it (modified, moved)"},
      {"2 revisions changed class 10 differently", "2 mods changed `expects_institution` differently"},
      {"definition `adm_tech`: 2 revisions changed class 10 differently",
       "definition `adm_tech`: 2 mods changed `expects_institution` differently"},
      {"2 revisions inserted divergent content into class 425", "2 mods added different content to `expects_institution`"},
      {"ordering constraints under class 77122 form a cycle across 23 nodes",
       "the mods put the 23 entries of `expects_institution` in contradicting orders"},
      {"live class 7 is unreachable from the merged root", "`expects_institution` lost the block that held it"},
      {"revision 0 node 4226 has 1 equally ranked revision 1 candidates at score 750000",
       "`expects_institution` in the base game's version matches 1 places of vanillaplus's version equally well"},
      {"required child slot under class 3 contains 2 divergent values",
       "required child slot under `expects_institution` contains 2 divergent values"},
      {"2 revisions replaced control-flow chain differently", "2 revisions replaced control-flow chain differently"},
      {"3 control-flow finding(s) require review: base:$/s[0]/m[1]/else[0], output:$/s[0]/m[1]/else[0], "
       "revision:2:$/s[0]/m[1]/else[0]",
       "3 control-flow finding(s) require review, an `else` or `else_if` without the `if` it belongs to or a repeated "
       "condition: s/m[1]/else (in the base game, the merged file, grotaclas-bugfixes)"},
      {"2 control-flow finding(s) require review: revision:1:duplicate guard: a, b, output:$/s[0]/else[0]",
       "2 control-flow finding(s) require review, an `else` or `else_if` without the `if` it belongs to or a repeated "
       "condition: duplicate guard: a, b (in vanillaplus); s/else (in the merged file)"},
  };
  for (const Case& c : cases) EXPECT_EQ(readable_conflict_message(c.message, wording), c.expected) << c.message;
}

// Two mods moving a culture to different groups: the culture, each mod's group and the choice.
TEST(ConflictWording, AMoveNamesTheNodeAndEachModsParent) {
  // The place is empty here: a move is told through the moved node, so its name has to come from
  // `moved`.
  ConflictWording wording{.place = {},
                          .revisions = {{1, "vu-1.37-martyrdom"}, {2, "missions-expanded-vu"}},
                          .involved = {1, 2},
                          .moved = "frankish",
                          .moved_to = {{"vu-1.37-martyrdom", "latin"}, {"missions-expanded-vu", "germanic"}}};
  EXPECT_EQ(readable_conflict_message("revisions moved class 404154 to 2 different parents", wording),
            "2 mods moved `frankish` to different places: vu-1.37-martyrdom puts it under `latin`, "
            "missions-expanded-vu puts it under `germanic`; choose the mod whose place to keep");
  // Without known parents both the list of places and the advice to choose drop out. The count
  // stays 2, so it does not depend on moved_to.
  wording.moved_to.clear();
  EXPECT_EQ(readable_conflict_message("revisions moved class 404154 to 2 different parents", wording),
            "2 mods moved `frankish` to different places");
}

TEST(ConflictWording, AddressesReadAsTheScript) {
  // Structural segments such as open, body and complete leave no trace in the result, and a
  // guarded branch keeps its chain in brackets after the word if.
  EXPECT_EQ(readable_address({"on_province_owner_change", "open", "clausewitz.control_flow.guarded_branch:else_if+if",
                              "body", "open", "clausewitz.control_flow.else_branch", "add_province_modifier"}),
            "on_province_owner_change/if (else_if+if)/else/add_province_modifier");
  EXPECT_EQ(readable_address({"m", "effect", "complete", "clausewitz.control_flow.else_branch"}), "m/effect/else");
  // Segments of the form key:name pass through whole, with the colon and the dots in them.
  EXPECT_EQ(readable_address({"country_event:e.1", "option:e.1.a", "trigger"}), "country_event:e.1/option:e.1.a/trigger");
  EXPECT_EQ(readable_address({}), "");
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
