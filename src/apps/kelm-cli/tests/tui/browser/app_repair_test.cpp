// The repair keys: which mods the browser points at Steam, and what it says when it cannot.
#include <gtest/gtest.h>

#include <functional>

#include "browser_app_fixture.h"

namespace kelm_cli::tui::browser::app {
namespace {

using namespace testing;

// A Workshop item and a local mod that cannot be analysed, and a sound Workshop item.
App broken_workshop_and_local() {
  // The fourth argument, the Workshop id, is what makes a mod a Workshop item; "local" has none.
  // Indexes 0 and 1 carry a source error and index 2 does not, so both keys can be tried on each
  // kind.
  return ready_app({playset_mod(1, "111", "the download is incomplete", "111"),
                    playset_mod(2, "local", "descriptor.mod is missing"), playset_mod(3, "333", std::nullopt, "333")});
}

TEST(BrowserRepair, TargetsAndMessages) {
  // Shared middle of the success messages. The page count comes before it and the matching command
  // line after it, with one --mod for each id asked for, spelled as given: "#3" stays "#3"
  // although it resolves by position to "333".
  const std::string steps = "unsubscribe and subscribe again, wait for the download, then press r.   CLI: ";
  struct Case {
    const char* name;
    std::function<void(App&)> act;
    // Left empty, it means that no effect may be pending at all. One unknown id is enough for
    // that: "111" with "nope" opens nothing.
    std::vector<std::string> targets;  // ids of the pages' targets, when pages open
    std::optional<std::string> info;
    std::optional<std::string> error;
  } cases[] = {
      {"R: every mod with a source error", [](App& a) { a.handle_key(ch('R')); }, {"111", "local"},
       "Opening 1 Workshop page(s) in Steam: " + steps + "kelm input repair --open", std::nullopt},
      {"w on a sound Workshop item",
       [](App& a) {
         // Index 2 has no source error, yet w opens its page: the key acts on the selected mod,
         // sound or not.
         a.selected_mod = 2;
         a.handle_key(ch('w'));
       },
       {"333"}, "Opening 1 Workshop page(s) in Steam: " + steps + "kelm input repair --open --mod 333", std::nullopt},
      {"w on a local mod",
       [](App& a) {
         a.selected_mod = 1;
         a.handle_key(ch('w'));
       },
       {}, std::nullopt, "These mods are not Workshop items; repair them outside Steam."},
      {"two ids", [](App& a) { a.request_repair(std::vector<std::string>{"111", "#3"}); }, {"111", "333"},
       "Opening 2 Workshop page(s) in Steam: " + steps + "kelm input repair --open --mod 111 --mod #3", std::nullopt},
      {"an id that names no mod", [](App& a) { a.request_repair(std::vector<std::string>{"111", "nope"}); }, {},
       std::nullopt, "`nope` names no mod of the current EU4 playset; see `kelm input inspect`"},
      {"R with nothing to repair",
       [](App& a) {
         // Clearing the errors is enough, since R picks its mods by source error alone.
         for (DetectedPlaysetMod& mod : a.inspection->playset->mods) mod.source_error.reset();
         a.handle_key(ch('R'));
       },
       {}, std::nullopt, "Every mod can be analyzed; nothing to repair."},
      {"R with only local mods to repair",
       [](App& a) {
         // Both broken mods now lack a Workshop id. R still finds them but has no page to open, so
         // it reports an error.
         a.inspection->playset->mods[0].workshop_id.reset();
         a.handle_key(ch('R'));
       },
       {}, std::nullopt, "These mods are not Workshop items; repair them outside Steam."},
      {"R without an inspection",
       [](App& a) {
         a.inspection.reset();
         a.handle_key(ch('R'));
       },
       {}, std::nullopt, std::nullopt},
      {"w without a selected mod says so",
       [](App& a) {
         // Three mods fill indexes 0 to 2, so 3 is one past the end and stands for no selection.
         a.selected_mod = 3;
         a.handle_key(ch('w'));
       },
       {}, std::nullopt, "No mod is selected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = broken_workshop_and_local();
    c.act(app);
    // Both lines are compared in every case, so a success must leave the error unset and a failure
    // must leave the info unset. Without an inspection, R sets neither.
    EXPECT_EQ(app.info_line, c.info);
    EXPECT_EQ(app.error_line, c.error);
    if (c.targets.empty()) {
      EXPECT_FALSE(app.pending_effect);
      continue;
    }
    // The assertions guard the dereferences that follow; a failure here leaves the whole test, so
    // the remaining cases do not run.
    ASSERT_TRUE(app.pending_effect);
    const auto* pages = std::get_if<effect::OpenWorkshopPages>(&*app.pending_effect);
    ASSERT_NE(pages, nullptr);
    std::vector<std::string> ids;
    for (const RepairTarget& target : pages->targets) ids.push_back(target.id);
    EXPECT_EQ(ids, c.targets);
  }
  // The table compares ids only; this run checks the other fields of the targets. Two targets go
  // with a message that counts one page, because only "111" has a Workshop id.
  App app = broken_workshop_and_local();
  app.handle_key(ch('R'));
  const auto& targets = std::get<effect::OpenWorkshopPages>(*app.pending_effect).targets;
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].workshop_id, "111");
  EXPECT_EQ(targets[0].source_error, "the download is incomplete");
  EXPECT_EQ(targets[1].workshop_id, std::nullopt) << "a local target goes along without a page";
  EXPECT_EQ(targets[1].position, 2u);
}

}  // namespace
}  // namespace kelm_cli::tui::browser::app
