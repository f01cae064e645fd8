/*
 * Pins how the strict JSON reader treats repeated keys, malformed text and deep nesting. A
 * caller's predicate receives the path of the enclosing object and the key, and its answer decides
 * whether a repeat is an error or an overwrite.
 */
#include "kelm/game/eu4/base/data/strict_json.h"

#include <gtest/gtest.h>

namespace kelm::game::eu4::base::data {
namespace {

// The path is that of the enclosing object, so `a` inside `x` has a non-empty path and may repeat.
bool field_a_at_root(JsonPath path, std::string_view key) { return path.empty() && key == "a"; }

TEST(StrictJson, RepeatedFieldIsRefusedWithItsPlace) {
  auto r = parse_strict_json(R"({"a": 1, "a": 2})", field_a_at_root);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "duplicate field `a` in object /");
}

TEST(StrictJson, RepeatedOtherKeyKeepsTheLaterValue) {
  auto r = parse_strict_json(R"({"b": [1], "x": {"a": 1, "a": 2}, "b": [3, 4]})", field_a_at_root);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["b"], nlohmann::json::array({3, 4}));
  EXPECT_EQ((*r)["x"]["a"], 2);
}

TEST(StrictJson, PathsNameMembersAndArrayElements) {
  std::string seen;
  // Returning false lets the parse succeed. Array elements appear in the path as `#`, without
  // their index.
  auto r = parse_strict_json(R"({"l": [{"n": 1, "n": 2}]})", [&](JsonPath path, std::string_view key) {
    seen = json_path_text(path) + " " + std::string(key);
    return false;
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(seen, "/l/# n");
}

TEST(StrictJson, RefusesTrailingContentAndMalformedText) {
  // Whitespace may follow the value, but a second value may not.
  EXPECT_TRUE(parse_strict_json("{} \n\t", field_a_at_root).has_value());
  EXPECT_FALSE(parse_strict_json("{} x", field_a_at_root).has_value());
  EXPECT_FALSE(parse_strict_json("{} {}", field_a_at_root).has_value());
  EXPECT_FALSE(parse_strict_json("{\"a\": }", field_a_at_root).has_value());
  EXPECT_FALSE(parse_strict_json("", field_a_at_root).has_value());
}

TEST(StrictJson, DeepNestingIsReadWithoutRecursion) {
  std::string text(20000, '[');
  text += std::string(20000, ']');
  auto r = parse_strict_json(text, field_a_at_root);
  EXPECT_TRUE(r.has_value());
}

}  // namespace
}  // namespace kelm::game::eu4::base::data
