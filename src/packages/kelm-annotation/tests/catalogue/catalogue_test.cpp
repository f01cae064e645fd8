/*
 * Pins down the built-in annotation catalogue: its entries and their order, their parameters with
 * types and examples, and the JSON they serialise to. Several checks reach entries and parameters
 * by index, so the orders asserted in the first two tests are what gives the indexes in the last
 * one their meaning. A new, renamed or moved entry therefore needs changes in more than one test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm_annotation/catalogue/catalogue_json.h"

namespace kelm_annotation::catalogue {
namespace {

// Works on any range whose elements have a name, and copies the names into strings so that a
// failed comparison prints them.
std::vector<std::string> names_of(auto&& records) {
  std::vector<std::string> names;
  for (const auto& record : records) names.emplace_back(record.name);
  return names;
}

TEST(Catalogue, ListsTheSixAnnotationsInOrder) {
  EXPECT_EQ(names_of(ANNOTATIONS), (std::vector<std::string>{"test", "skip", "ignore", "xfail", "mark", "parametrize"}));
  // These rules tie the entries together: test is the sole primary and the sole one with a target,
  // the others modify it, and mark alone takes positional values.
  for (const AnnotationSpec& spec : ANNOTATIONS) {
    EXPECT_EQ(spec.kind.is_primary(), spec.name == "test") << spec.name;
    EXPECT_EQ(spec.kind.of, spec.kind.is_primary() ? "" : "test");
    EXPECT_EQ(spec.target.has_value(), spec.name == "test") << spec.name;
    EXPECT_EQ(spec.positional.has_value(), spec.name == "mark") << spec.name;
    for (const AnnotationParameter& param : spec.params) EXPECT_FALSE(param.required) << spec.name << " " << param.name;
    // Recognition takes the first entry whose name begins a comment.
    for (const AnnotationSpec& other : ANNOTATIONS) {
      // Both loops run over the whole catalogue, so each pair is tried both ways round: "skip"
      // beside "skipping" would fail. Comparing addresses exempts an entry from matching itself.
      EXPECT_TRUE(&other == &spec || !other.name.starts_with(spec.name)) << spec.name;
    }
  }
}

TEST(Catalogue, TestParametersComeInOrderWithTheirDescribedTypes) {
  const AnnotationSpec& test = ANNOTATIONS.front();
  EXPECT_EQ(names_of(test.params), (std::vector<std::string>{"time", "tag", "name", "effect", "advance_days", "expect",
                                                             "use", "ai", "session", "player"}));
  std::vector<std::string> described;
  for (const AnnotationParameter& param : test.params) described.push_back(param.value_type.describe());
  // Descriptions stand in the same order as the names above, so "integer (0..=36500)" at index 4
  // belongs to advance_days.
  EXPECT_EQ(described, (std::vector<std::string>{"date", "country tag", "string", "effect block", "integer (0..=36500)",
                                                 "trigger block", "names", "on | off", "auto | alone", "yes | no"}));
  ASSERT_TRUE(test.target.has_value());
  EXPECT_EQ(test.target->key, "country_event");
  EXPECT_EQ(std::vector<std::string_view>(test.target->required_yes.begin(), test.target->required_yes.end()),
            (std::vector<std::string_view>{"hidden", "is_triggered_only"}));
}

TEST(Catalogue, ExamplesAndLookupsThatOtherPartsRelyOn) {
  // The cast gives both return statements the same pointer type, which the lambda's deduced return
  // type requires. An unknown name gives null, and the lines below dereference the result
  // directly, so the names passed must exist.
  const auto find = [](std::string_view name) {
    for (const AnnotationSpec& spec : ANNOTATIONS)
      if (spec.name == name) return &spec;
    return static_cast<const AnnotationSpec*>(nullptr);
  };
  EXPECT_EQ(find("test")->param("name")->example, "\"reform grants flag\"");
  for (const char* modifier : {"skip", "ignore", "xfail"})
    EXPECT_EQ(find(modifier)->param("reason")->example, "\"needs a war fixture\"") << modifier;
  EXPECT_EQ(find("xfail")->param("strict")->value_type.describe(), "yes | no");
  // Parameter lookup is case-sensitive: "tag" exists, "Tag" does not.
  EXPECT_EQ(find("test")->param("Tag"), nullptr);
  EXPECT_TRUE(find("mark")->params.empty());
  EXPECT_EQ(find("mark")->positional->example, "war, slow");
  EXPECT_EQ(find("parametrize")->param("tag")->value_type.describe(), "{ country tag ... }");
  EXPECT_EQ(find("parametrize")->param("time")->value_type.describe(), "{ date ... }");
}

TEST(Catalogue, SerialisesUnderFieldNamesInDeclarationOrder) {
  // The whole dump is compared, so key order counts as well as content; ordered_json keeps
  // insertion order where plain nlohmann::json would sort the keys.
  const nlohmann::ordered_json mark = ANNOTATIONS[4];
  EXPECT_EQ(mark.dump(),
            R"({"name":"mark","kind":{"kind":"modifier","of":"test"},"description":"Labels the next #test for )"
            R"(selection with -m.","params":[],"positional":{"description":"labels","example":"war, slow"},)"
            R"("target":null})");
  const nlohmann::ordered_json test = ANNOTATIONS[0];
  // A primary has no "of" key, whereas the modifier above names the annotation it belongs to.
  EXPECT_EQ(test["kind"].dump(), R"({"kind":"primary"})");
  EXPECT_EQ(test["target"].dump(), R"({"key":"country_event","required_yes":["hidden","is_triggered_only"]})");
  // Indexes 4, 7 and 9 are advance_days, ai and player in the parameter order checked earlier.
  EXPECT_EQ(test["params"][4]["value_type"].dump(), R"({"type":"integer","min":0,"max":36500})");
  EXPECT_EQ(test["params"][7]["value_type"].dump(), R"({"type":"choice","options":["on","off"]})");
  EXPECT_EQ(test["params"][9].dump(),
            R"({"name":"player","value_type":{"type":"bool"},"required":false,"description":"yes requires the )"
            R"(case's country to be the player, so it never shares a session.","example":"yes"})");
  const nlohmann::ordered_json parametrize = ANNOTATIONS[5];
  EXPECT_EQ(parametrize["params"][0]["value_type"].dump(), R"({"type":"list","element":{"type":"tag"}})");
}

}  // namespace
}  // namespace kelm_annotation::catalogue
