/*
 * Checks both sides of a culture adaptation: preparing it from a playset and a reviewed config,
 * and judging whether emitted scripts carry out its renames. The first test gives hand-written
 * output to CultureAdaptations and compares the exact list of problems. The second lets each row
 * fill a fresh playset and config, runs prepare_culture_adaptation and passes the result to the
 * row's own checks. A successful result carries a validator, which the first row also calls.
 */
#include "kelm/merge/transform/culture/adapt/culture_adaptations.h"
#include "kelm/merge/transform/culture/adapt/prepare_culture_adaptation.h"

#include <gtest/gtest.h>

#include <functional>

#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/platform/hash/blake3.h"
#include "merge/transform/culture/adapt/culture_plan_fixture.h"

namespace kelm::merge::transform::culture::adapt {
namespace {

using model::game_path::GamePathBuf;

// Parses each text as if it had been emitted at the given path. The paths must be valid game
// paths, because the parsed path is dereferenced unchecked.
EmittedTransformationOutput emitted(std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
  EmittedTransformationOutput output;
  for (const auto& [path, text] : files) {
    auto parsed = game::eu4::script::parser::parse_clausewitz_content(path, text);
    output.scripts.push_back({*GamePathBuf::parse(path), std::move(parsed.first), std::move(parsed.second)});
  }
  return output;
}

TEST(CultureAdaptations, EmittedFilesMustCarryOutTheMapping) {
  const game::eu4::cultures::CultureMapping mapping = {{"a", "a2"}};
  // An empty mapping turns the checks off, even for a culture defined twice. With a and a2 both
  // present, the rename is not carried out and would also make a second a2, hence two problems. A
  // reference is reported at its value, counted from 1 with a tab as one column: a stands at 4:24.
  // When the hierarchy itself is broken, its findings are returned alone and the leftover
  // reference to a is not mentioned.
  const struct {
    const char* name;
    game::eu4::cultures::CultureMapping mapping;
    EmittedTransformationOutput output;
    // Compared as a whole and in order; an empty list means the output is accepted.
    std::vector<std::string> problems;
  } cases[] = {
      {"an empty mapping accepts anything", {},
       emitted({{"common/cultures/00_cultures.txt", "g = { a = { } a = { } }"}, {"events/e.txt", "x = { culture = a }"}}),
       {}},
      {"the renamed culture defined under its new name, references renamed", mapping,
       emitted({{"common/cultures/00_cultures.txt", "g = { a2 = { } }"}, {"events/e.txt", "x = { culture = a2 }"}}),
       {}},
      {"a file still defining the source, even beside the target (whose rename would collide)", mapping,
       emitted({{"common/cultures/00_cultures.txt", "g = { a = { } a2 = { } }"}}),
       {"emitted culture definitions do not implement `a` -> `a2`",
        "common/cultures/00_cultures.txt: culture `a2` has multiple definitions or group memberships"}},
      {"no culture file at all", mapping, emitted({}),
       {"emitted culture definitions do not implement `a` -> `a2`"}},
      {"an unrenamed reference, with its place", mapping,
       emitted({{"common/cultures/00_cultures.txt", "g = { a2 = { } }"},
                {"events/e.txt", "namespace = e\ncountry_event = {\n\tid = e.1\n\ttrigger = { culture = a }\n}\n"}}),
       {"events/e.txt:4:24 still references renamed culture `a`"}},
      {"an emitted hierarchy that does not hold gives its findings alone", mapping,
       emitted({{"common/cultures/00_cultures.txt", "g = { a2 = { } }\nh = { a2 = { } }\n"},
                {"events/e.txt", "x = { culture = a }"}}),
       {"culture `a2` has multiple definitions or group memberships"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CultureAdaptations validation(c.mapping);
    EXPECT_EQ(validation.validate_emitted(c.output), c.problems);
  }
  // With just a mapping given, the description shows no correspondence and no paths.
  EXPECT_EQ(CultureAdaptations(mapping).describe(),
            "CultureAdaptations { mapping: {\"a\": \"a2\"}, correspondence: None, paths: {} }");
}

struct PrepareRow {
  const char* name;
  // Runs before the inputs are finished, so what it adds to the playset and the config is seen by
  // the preparation.
  std::function<void(CulturePlaysetFixture&, project::cultures::CultureConfig&)> setup;
  bool analysed_base = false;
  // Also receives the config, so that a row can work out the expected identity from it.
  std::function<void(const PreparedList&, const project::cultures::CultureConfig&)> expect;
};

TEST(CultureAdaptationPrepare, OneTransformationOrTheReasonThereIsNone) {
  const std::vector<PrepareRow> rows = {
      {"nothing reviewed: one transformation with an empty identity",
       [](CulturePlaysetFixture&, project::cultures::CultureConfig&) {}, false,
       [](const PreparedList& prepared, const project::cultures::CultureConfig&) {
         // A fatal assertion leaves this lambda but not the loop, so the remaining rows still run.
         ASSERT_TRUE(prepared.has_value()) << prepared.error().display();
         ASSERT_EQ(prepared->size(), 1u);
         const auto& t = prepared->front();
         EXPECT_EQ(t.name, "eu4.culture");
         EXPECT_EQ(t.identity, "");
         // This note is the one in the report built by the loop below; preparation passes it on
         // and adds nothing here.
         EXPECT_EQ(t.notes, std::vector<std::string>{"applied"});
         EXPECT_TRUE(t.review.empty() && t.claimed_sources.empty() && t.documents.empty());
         EXPECT_FALSE(t.entity_transform);
         ASSERT_TRUE(t.validation);
         // The script is cut off after its opening brace and still accepted, because there are no
         // renames to check.
         EXPECT_TRUE(t.validation->validate_emitted(emitted({{"common/cultures/x.txt", "g = {"}})).empty());
       }},
      {"repairs only: an identity and its note, no adaptation note",
       [](CulturePlaysetFixture&, project::cultures::CultureConfig& config) {
         // The row adds neither a mod nor an analysed base, so a repair by itself needs neither in
         // order to be prepared.
         config.repairs.push_back({"m", "common/cultures/00_cultures.txt", std::string(64, 'b'), {{0, 1, "g", "h"}}});
       },
       false,
       [](const PreparedList& prepared, const project::cultures::CultureConfig& config) {
         ASSERT_TRUE(prepared.has_value()) << prepared.error().display();
         const auto& t = prepared->front();
         // The identity is a hash over a JSON array of an empty object and the config's own
         // identity, so a change in the reviewed decisions changes it. Spacing matters, since the
         // text itself is hashed.
         const std::string json = "[{},\"" + config.identity() + "\"]";
         EXPECT_EQ(t.identity, platform::hash::blake3_hex(json));
         EXPECT_EQ(t.notes, (std::vector<std::string>{"applied", "culture decisions identity: " + config.identity()}));
         // The repaired file is claimed as a source even though the playset never had it added.
         EXPECT_EQ(t.claimed_sources, std::set<GamePathBuf>{*GamePathBuf::parse("common/cultures/00_cultures.txt")});
       }},
      {"renames without an analysed base game",
       [](CulturePlaysetFixture& t, project::cultures::CultureConfig& config) {
         t.add_mod("m");
         config.renames.push_back(t.rename("a", "a2", "m"));
       },
       false,
       [](const PreparedList& prepared, const project::cultures::CultureConfig&) {
         // The mod is present but the row leaves analysed_base false, and that alone must turn the
         // renames into an error.
         ASSERT_FALSE(prepared.has_value());
         EXPECT_EQ(prepared.error().display(),
                   "validation error in common/cultures: reviewed culture mappings require an analyzed vanilla ancestor");
       }},
      {"renames that give neither a correspondence nor a note",
       [](CulturePlaysetFixture& t, project::cultures::CultureConfig& config) {
         t.add_mod("m");
         // This file mentions no culture, so the renames have nothing to be verified against
         // although the base is analysed. Preparation must then fail instead of quietly ignoring
         // them.
         t.file("m", "events/e.txt", "namespace = e\n");
         config.renames.push_back(t.rename("a", "a2", "m"));
       },
       true,
       [](const PreparedList& prepared, const project::cultures::CultureConfig&) {
         ASSERT_FALSE(prepared.has_value());
         EXPECT_EQ(prepared.error().display(),
                   "validation error in common/cultures: cannot verify reviewed culture mappings against the "
                   "analyzed vanilla and contributor culture views");
       }},
  };
  const planning::dag::ReplacePathPolicy replace_policy;
  const planning::dag::DependencyOverrides overrides;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new fixture and project for each row keep the mods and decisions of one row out of the
    // next.
    CulturePlaysetFixture t;
    project::Project project;
    row.setup(t, project.cultures);
    // Must come after the setup, since it closes the playset and yields the inputs made from it.
    const auto& inputs = t.finish(row.analysed_base);
    const TransformArguments arguments{{replace_policy, overrides, 0}, true, project, "\t", true};
    // Built anew in each pass because it is moved into the call.
    input::ReviewedInputReport reviewed{{"applied"}, {}};
    row.expect(prepare_culture_adaptation(inputs, arguments, std::move(reviewed)), project.cultures);
  }
}

}  // namespace
}  // namespace kelm::merge::transform::culture::adapt
