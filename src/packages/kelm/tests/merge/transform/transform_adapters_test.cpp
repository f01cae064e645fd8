/*
 * Checks which content families get a transform adapter, which adapter serves a given path, and
 * what the culture and GUI adapters take from a project as reviewed inputs. Selection runs over a
 * table of family descriptors, first a made-up one and then the game's own. The adapters are told
 * apart by dynamic type, since callers hold them through the common interface.
 */
#include "kelm/merge/transform/transform_adapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/merge/transform/culture/culture_adapter.h"
#include "kelm/merge/transform/gui/adapt/gui_adapter.h"

namespace kelm::merge::transform {
namespace {

using game::eu4::content::ContentFamilyDescriptor;

// Keeps the order of the adapters, so a comparison checks order as well as content. The ids are
// copied; the descriptors behind the `family` pointers need to live only until the call returns.
std::vector<std::string> adapter_families(std::span<const FamilyAdapter> adapters) {
  std::vector<std::string> ids;
  for (const auto& entry : adapters) ids.emplace_back(entry.family->id.as_str());
  return ids;
}

TEST(TransformAdapters, PrefixFamiliesOfTheTwoRootsByExactBytes) {
  // Only the last two rows qualify. The first names the right root but is an exact family,
  // `common/ideas` is another root, and `Interface` differs in case.
  const std::vector<ContentFamilyDescriptor> table{
      ContentFamilyDescriptor::exact("interface exact", "interface/core.gui"),
      ContentFamilyDescriptor::prefix("ideas", "common/ideas"),
      ContentFamilyDescriptor::prefix("Interface", "Interface"),
      ContentFamilyDescriptor::prefix("interface", "interface"),
      ContentFamilyDescriptor::prefix("cultures", "common/cultures"),
  };
  const auto adapters = transform_adapters(table);
  // The order is that of the table, so `interface` comes before `cultures` here and after it in
  // the game's table.
  EXPECT_EQ(adapter_families(adapters), (std::vector<std::string>{"interface", "cultures"}));
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_NE(dynamic_cast<const gui::adapt::GuiAdapter*>(adapters[0].adapter.get()), nullptr);
  EXPECT_NE(dynamic_cast<const culture::CultureAdapter*>(adapters[1].adapter.get()), nullptr);

  // The first three rows are the ones that do not qualify, so no adapter is left.
  EXPECT_TRUE(transform_adapters(std::span(table).first(3)).empty());
}

TEST(TransformAdapters, TheGameTableAndThePathsTheyServe) {
  EXPECT_EQ(adapter_families(eu4_transform_adapters()), (std::vector<std::string>{"common/cultures", "interface"}));
  struct Case {
    const char* path;
    bool culture;
    bool gui;
  };
  for (const auto& c : {Case{"common/cultures/00_cultures.txt", true, false}, Case{"interface/core.gui", false, true},
                        Case{"common/ideas/00_ideas.txt", false, false}, Case{"events/x.txt", false, false}}) {
    const auto* adapter = transform_adapter_for_path(model::game_path::GamePath::parse(c.path).value());
    // A null adapter passes through dynamic_cast as null, so a path that nobody serves simply
    // gives false in both checks.
    EXPECT_EQ(dynamic_cast<const culture::CultureAdapter*>(adapter) != nullptr, c.culture) << c.path;
    EXPECT_EQ(dynamic_cast<const gui::adapt::GuiAdapter*>(adapter) != nullptr, c.gui) << c.path;
  }
}

TEST(CultureAdapter, ReviewedRenamesAreSourcesRepairsAreRepairs) {
  project::Project project;
  const std::string sha(64, 'a');
  // Both renames were reviewed against the same file, and their targets differ, as the
  // configuration requires.
  project.cultures.renames = {{"old", "new", "modA", "common/cultures/a.txt", sha},
                              {"older", "newer", "modA", "common/cultures/a.txt", sha}};
  project.cultures.repairs = {{"modB", "common/cultures/b.txt", sha, {{0, 1, "x", "y"}}}};
  int checked = 0;
  // Counts its calls and returns an empty optional, meaning no objection. The counter is captured
  // by reference and has to outlive the adapter.
  const culture::CultureAdapter adapter([&](const auto&, const auto&) {
    ++checked;
    return std::optional<std::string>();
  });
  auto reviewed = adapter.reviewed_inputs(project);
  ASSERT_TRUE(reviewed.has_value()) << reviewed.error().display();
  EXPECT_EQ(reviewed->policy, "culture");
  ASSERT_EQ(reviewed->sources.size(), 2u);  // one per rename, even for one file
  EXPECT_EQ(reviewed->sources[1].file, "common/cultures/a.txt");
  ASSERT_EQ(reviewed->repairs.size(), 1u);
  EXPECT_EQ(reviewed->repairs[0].mod, "modB");
  EXPECT_EQ(reviewed->repairs[0].edits.size(), 1u);
  ASSERT_TRUE(reviewed->validate);
  (void)reviewed->validate(model::game_path::GamePathBuf::parse("common/cultures/b.txt").value(), {});
  // One call, the one made just above: collecting the inputs does not run the check itself, it
  // only passes it on.
  EXPECT_EQ(checked, 1);

  // Now `old` and `older` both map to `new`. The adapter reads the project afresh on each call, so
  // the same adapter refuses it.
  project.cultures.renames[1].to = "new";
  auto refused = adapter.reviewed_inputs(project);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            "validation error in common/cultures: invalid culture configuration: multiple cultures map to `new`");

  // The GUI adapter reviews nothing.
  auto nothing = gui::adapt::GuiAdapter().reviewed_inputs(project);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(nothing->policy.empty() && nothing->sources.empty() && nothing->repairs.empty() && !nothing->validate);
}

}  // namespace
}  // namespace kelm::merge::transform
