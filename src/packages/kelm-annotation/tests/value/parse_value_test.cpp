/*
 * Pins how parse_value turns a parsed script value into a typed AnnotationValue. Each case passes
 * through parse_as, which wraps the text in an assignment, runs the real script parser and reads
 * the right-hand side as the given ValueType. Scalars and lists are checked by tables through
 * expect_rows, while effect and condition blocks are taken apart by hand because their source
 * spans matter too. The last test covers the descriptions of the types themselves.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm_annotation/value/parse_value.h"

namespace kelm_annotation::value {
namespace {

using kelm::game::eu4::script::parser::AstFile;
using kelm::game::eu4::script::parser::parse_clausewitz_content;

// Built once on first use and shared, so block tests can compare a span's path with the very path
// that was passed in.
const source::RelPath& test_path() {
  static const source::RelPath path = source::RelPath::make("events/test.txt").value();
  return path;
}

// Parses `v = <value>` and reads the value as `type`.
std::expected<AnnotationValue, std::string> parse_as(const ValueType& type, const std::string& value,
                                                     std::string* source_out = nullptr) {
  const std::string source = "v = " + value;
  const auto [file, diagnostics] = parse_clausewitz_content("test.txt", source);
  // Rows must be valid script: a refusal has to come from parse_value, not from a syntax error.
  EXPECT_TRUE(diagnostics.empty()) << value;
  EXPECT_FALSE(file.statements.empty()) << value;
  if (source_out) *source_out = source;
  // The local source and the syntax tree end with this call, while callers read the result
  // afterwards, so nothing in it may point into them.
  return parse_value(test_path(), source, file.statements.front().value(), type);
}

constexpr std::array<std::string_view, 2> kOnOff = {"on", "off"};
constexpr ValueType kTagType = ValueType::of(ValueType::Kind::Tag);
constexpr ValueType kDateType = ValueType::of(ValueType::Kind::Date);

struct ValueRow {
  ValueType type;
  std::string input;
  std::optional<AnnotationValue> value;  // none when `message` is expected
  std::string message;
};

void expect_rows(const std::vector<ValueRow>& rows) {
  for (const ValueRow& row : rows) {
    const auto value = parse_as(row.type, row.input);
    // Stops at the first row whose outcome differs, since the branches below read the value or the
    // error without checking again. The error text is added only when there is one.
    ASSERT_EQ(value.has_value(), row.value.has_value()) << row.input << (value ? "" : ": " + value.error());
    if (row.value)
      EXPECT_EQ(*value, *row.value) << row.input;
    else
      EXPECT_EQ(value.error(), row.message) << row.input;
  }
}

// Returns the general AnnotationValue rather than Tag, so the result fits both table rows and List
// elements.
AnnotationValue tag(std::string_view text) { return Tag::parse(text).value(); }

// Quotes do not matter for dates and text, but a quoted "yes" is no boolean. Text keeps its
// spelling, so 2.50 stays 2.50. Integer bounds are inclusive, and a plus sign or leading zeros are
// allowed. The input 4294967296 is one past the 32-bit maximum: cut to 32 bits it would become 0
// and pass the range, so it must be refused. Choices are case-sensitive.
TEST(ParseValue, ReadsScalarsByTheirDeclaredType) {
  using K = ValueType::Kind;
  const std::string integer_message = "expected an integer in 0..=36500";
  const std::vector<ValueRow> rows = {
      {ValueType::of(K::Date), "1444.11.11", GameDate{1444, 11, 11}, ""},
      {ValueType::of(K::Date), "\"1444.11.11\"", GameDate{1444, 11, 11}, ""},
      {ValueType::of(K::Date), "1444.2.29", std::nullopt, "invalid EU4 calendar date"},
      {ValueType::of(K::Date), "{ 1444.1.1 }", std::nullopt, "expected a scalar value"},
      {kTagType, "SWE", tag("SWE"), ""},
      {kTagType, "swe", std::nullopt, "tag must be three uppercase ASCII letters/digits, starting with a letter"},
      {ValueType::of(K::EventId), "flavor_swe.12", EventId::parse("flavor_swe.12").value(), ""},
      {ValueType::of(K::Text), "yes", Text{"yes"}, ""},
      {ValueType::of(K::Text), "2.50", Text{"2.50"}, ""},
      {ValueType::of(K::Text), "\"reform grants flag\"", Text{"reform grants flag"}, ""},
      {ValueType::integer(0, 36500), "2", std::uint32_t{2}, ""},
      {ValueType::integer(0, 36500), "+2", std::uint32_t{2}, ""},
      {ValueType::integer(0, 36500), "007", std::uint32_t{7}, ""},
      {ValueType::integer(0, 36500), "36500", std::uint32_t{36500}, ""},
      {ValueType::integer(0, 36500), "-1", std::nullopt, integer_message},
      {ValueType::integer(0, 36500), "2.5", std::nullopt, integer_message},
      {ValueType::integer(0, 36500), "36501", std::nullopt, integer_message},
      {ValueType::integer(0, 36500), "yes", std::nullopt, integer_message},
      {ValueType::integer(0, 36500), "\"+\"", std::nullopt, integer_message},
      {ValueType::integer(0, 36500), "4294967296", std::nullopt, integer_message},
      {ValueType::integer(5, 9), "4", std::nullopt, "expected an integer in 5..=9"},
      {ValueType::of(K::Bool), "yes", true, ""},
      {ValueType::of(K::Bool), "no", false, ""},
      {ValueType::of(K::Bool), "\"yes\"", std::nullopt, "expected yes or no"},
      {ValueType::of(K::Bool), "{ }", std::nullopt, "expected yes or no"},
      {ValueType::choice(kOnOff), "off", Choice{"off"}, ""},
      {ValueType::choice(kOnOff), "ON", std::nullopt, R"(expected on or off, not "ON")"},
  };
  expect_rows(rows);
}

// The two list kinds differ on purpose in these rows: names may be empty but not repeated, while
// value lists may repeat an element but need at least one. A block holding just a remark counts as
// empty. An element that fails its own check passes on its own message, as "dan" does with the tag
// message.
TEST(ParseValue, ReadsNameAndValueLists) {
  using K = ValueType::Kind;
  const ValueType identifiers = ValueType::of(K::Identifiers);
  const ValueType tags = ValueType::list(kTagType);
  const ValueType dates = ValueType::list(kDateType);
  const std::vector<ValueRow> rows = {
      {identifiers, "{ a b }", Identifiers{"a", "b"}, ""},
      {identifiers, "{ }", Identifiers{}, ""},
      {identifiers, "{\n # only a remark\n}", Identifiers{}, ""},
      {identifiers, "{ a b a }", std::nullopt, "a is listed twice"},
      {identifiers, "{ a = b }", std::nullopt, "expected names, not assignments"},
      {identifiers, "{ a 1b }", std::nullopt, R"(invalid name "1b"; expected an identifier)"},
      {identifiers, "{ x { b } c }", std::nullopt, "expected names, not assignments"},
      {identifiers, "{ { b } }", std::nullopt, "expected a scalar value"},
      {identifiers, "a", std::nullopt, "expected a block of names, such as { a b }"},
      {tags, "{ SWE DAN }", List{tag("SWE"), tag("DAN")}, ""},
      {tags, "{ SWE SWE }", List{tag("SWE"), tag("SWE")}, ""},
      {tags, "{ }", std::nullopt, "list must contain at least one value"},
      {tags, "{ SWE dan }", std::nullopt, "tag must be three uppercase ASCII letters/digits, starting with a letter"},
      {tags, "{ SWE = DAN }", std::nullopt, "expected bare values, not assignments"},
      {tags, "SWE", std::nullopt, "expected a block of values, such as { a b }"},
      {dates, "{ 1444.11.11 1500.1.1 }", List{GameDate{1444, 11, 11}, GameDate{1500, 1, 1}}, ""},
  };
  expect_rows(rows);
}

// Text and span cover different ranges: the text leaves out the braces and the spaces next to
// them, while the span includes both braces. Its end offset is exclusive, so it equals the source
// length here.
TEST(ParseValue, EffectBlockIsTheTrimmedInsideOfItsBraces) {
  std::string source;
  const auto value = parse_as(ValueType::of(ValueType::Kind::Effects), "{ set_country_flag = ready }", &source);
  ASSERT_TRUE(value.has_value()) << value.error();
  const auto* block = value->get_if<Effects>();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->text, "set_country_flag = ready");
  EXPECT_EQ(block->span.path, test_path());
  EXPECT_EQ(block->span.start.offset, 4u);  // the opening brace
  EXPECT_EQ(block->span.end.offset, source.size());

  // A bare word is no statement, so a block with just one is refused like an empty block.
  for (const char* refused : {"{ }", "{ ready }"})
    EXPECT_EQ(parse_as(ValueType::of(ValueType::Kind::Effects), refused).error(),
              "block must contain native EU4 statements");
  EXPECT_EQ(parse_as(ValueType::of(ValueType::Kind::Effects), "ready").error(), "expected a native EU4 block");
}

TEST(ParseValue, ConditionBlockGivesOneBlockPerConditionOnItsOwnLine) {
  const ValueType conditions = ValueType::of(ValueType::Kind::Conditions);
  const auto value = parse_as(conditions, "{\n  has_country_flag = a\n  NOT = { tag = SWE }  # why\n}");
  ASSERT_TRUE(value.has_value()) << value.error();
  const auto* blocks = value->get_if<Conditions>();
  ASSERT_NE(blocks, nullptr);
  // Fatal, because the checks below index both blocks.
  ASSERT_EQ(blocks->size(), 2u);
  EXPECT_EQ((*blocks)[0].text, "has_country_flag = a");
  EXPECT_EQ((*blocks)[0].span.start.line, 2u);
  EXPECT_EQ((*blocks)[0].span.start.column, 3u);
  EXPECT_EQ((*blocks)[1].text, "NOT = { tag = SWE }");
  EXPECT_EQ((*blocks)[1].span.start.line, 3u);

  // One bare word spoils the whole block even though a = b is a valid condition. An empty block
  // gets a different message.
  EXPECT_EQ(parse_as(conditions, "{ a = b c }").error(), "block must contain native key = value conditions");
  EXPECT_EQ(parse_as(conditions, "{ # nothing\n}").error(), "block must contain native EU4 conditions");
  EXPECT_EQ(parse_as(conditions, "a").error(), "expected a native EU4 block");
}

// Descriptions are built from the type's parameters: integers show their inclusive bounds, choices
// join their options with a bar, and a list wraps the description of its element type.
TEST(ValueType, DescribesEachType) {
  using K = ValueType::Kind;
  const std::vector<std::pair<ValueType, std::string>> rows = {
      {ValueType::of(K::Date), "date"},
      {ValueType::of(K::Tag), "country tag"},
      {ValueType::of(K::EventId), "event ID"},
      {ValueType::of(K::Text), "string"},
      {ValueType::integer(0, 36500), "integer (0..=36500)"},
      {ValueType::of(K::Bool), "yes | no"},
      {ValueType::choice(kOnOff), "on | off"},
      {ValueType::of(K::Identifiers), "names"},
      {ValueType::of(K::Effects), "effect block"},
      {ValueType::of(K::Conditions), "trigger block"},
      {ValueType::list(kTagType), "{ country tag ... }"},
  };
  for (const auto& [type, text] : rows) EXPECT_EQ(type.describe(), text);
}

}  // namespace
}  // namespace kelm_annotation::value
