/*
 * Parses a repaired culture text and checks the validator's answer: nothing for a sound hierarchy,
 * one error text listing the findings for a broken one.
 */
#include "kelm/merge/transform/culture/culture_repair_validator.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::merge::transform::culture {
namespace {

std::optional<std::string> validate(std::string_view path, std::string_view text) {
  const auto file = game::eu4::script::parser::parse_clausewitz_content(path, text).first;
  return validate_culture_repair(*model::game_path::GamePathBuf::parse(path), file);
}

TEST(CultureRepairValidator, RefusesARepairThatBreaksTheHierarchy) {
  EXPECT_EQ(validate("common/cultures/00_cultures.txt", "g = { c = { primary = SWE } }"), std::nullopt);
  EXPECT_EQ(validate("common/cultures/00_cultures.txt", "g = { c = { } }\nprimary = SWE"),
            "culture repair leaves an invalid hierarchy: [CultureFinding { code: \"malformed_culture_hierarchy\", "
            "message: \"expected culture group block\", location: Some(CultureLocation { relative_path: "
            "\"common/cultures/00_cultures.txt\", span: SpanRange { start: Span { offset: 16, line: 2, column: 1 }, "
            "end: Span { offset: 29, line: 2, column: 14 } } }) }]");
  // Two findings, in statement order.
  const auto two = validate("common/cultures/a.txt", "g = { x c = { } c = { } }");
  ASSERT_TRUE(two.has_value());
  // `x` is a bare word where an assignment is expected, and it stands before the second `c`.
  EXPECT_NE(two->find("expected culture or group metadata assignment"), std::string::npos);
  EXPECT_LT(two->find("expected culture or group metadata assignment"), two->find("duplicate_culture"));
}

}  // namespace
}  // namespace kelm::merge::transform::culture
