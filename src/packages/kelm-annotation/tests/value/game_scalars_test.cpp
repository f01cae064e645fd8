/*
 * Pins the text rules of the scalar game values: dates, tags, event IDs and identifiers. Most
 * cases are table rows that expect_rows parses, comparing either the display text or the exact
 * error message, so wording is part of the contract. The remaining date tests cover day
 * arithmetic, ordering and conversion to string and JSON.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelm_annotation/value/game_scalars.h"
#include "kelm_annotation/value/value_json.h"

namespace kelm_annotation::value {
namespace {

constexpr const char* kFullDate = "date must be a full date in YYYY.M.D format";
constexpr const char* kCalendar = "invalid EU4 calendar date";
constexpr const char* kYear = "date year must be in 1..=9999";

// A row's expectation: the display text of the value, or the exact message.
struct TextRow {
  std::string input;
  std::string expected;
  bool ok;
};

// T needs a static parse whose result holds either a value with display() or a string error. One
// expected column can therefore serve accepted and refused rows alike.
template <typename T>
void expect_rows(const std::vector<TextRow>& rows) {
  for (const TextRow& row : rows) {
    const auto parsed = T::parse(row.input);
    // Must be fatal: the next line reads the value or the error according to row.ok, which is
    // valid only if the parse agreed with it.
    ASSERT_EQ(parsed.has_value(), row.ok) << row.input;
    EXPECT_EQ(row.ok ? std::string(parsed->display()) : parsed.error(), row.expected) << row.input;
  }
}

// Three checks answer in a fixed order: shape, then calendar, then year range. Signs, spaces and a
// wrong number of parts fail on shape. Leading zeros are dropped from a year or a two-digit month,
// yet the three-digit month 011 is a calendar error. Digits too large for the year, such as 40000,
// also give the calendar message, while 32767 still reaches the year check.
TEST(GameDate, ParsesWithTheMessagesInTheirOrder) {
  expect_rows<GameDate>({
      {"1444.11.11", "1444.11.11", true},
      {"1444.1.1", "1444.1.1", true},
      {"1444.01.01", "1444.1.1", true},
      {"01444.1.1", "1444.1.1", true},
      {"1.1.1", "1.1.1", true},
      {"9999.12.31", "9999.12.31", true},
      {"1444.11", kFullDate, false},
      {"1444.11.11.12", kFullDate, false},
      {"1444", kFullDate, false},
      {"-1.1.1", kFullDate, false},
      {"+1444.1.1", kFullDate, false},
      {"1444. 1.1", kFullDate, false},
      {"1444..1", kFullDate, false},
      {"", kFullDate, false},
      {"1444.2.29", kCalendar, false},
      {"1444.13.1", kCalendar, false},
      {"1444.0.1", kCalendar, false},
      {"1444.1.0", kCalendar, false},
      {"1444.011.1", kCalendar, false},
      {"1444.4.31", kCalendar, false},
      {"40000.1.1", kCalendar, false},
      {"99999999999999999999.1.1", kCalendar, false},
      // Out of the year range but within 16 bits, and an invalid day wins over the year.
      {"0.1.1", kYear, false},
      {"10000.1.1", kYear, false},
      {"32767.1.1", kYear, false},
      {"0.2.30", kCalendar, false},
  });
}

// February has 28 days even in 1444, so 1444.2.28 plus one day is 1444.3.1. From 1444.1.31, one
// day reaches February 1 and the other 27 reach February 28. Adding zero at the last valid date
// succeeds, and the largest 32-bit count must give the error, not wrap round to an early date.
TEST(GameDate, AddsDaysOverTheCalendar) {
  struct AddRow {
    std::string date;
    std::uint32_t days;
    std::string expected;
  };
  const std::vector<AddRow> rows = {
      {"9999.12.31", 0, "9999.12.31"},
      {"9999.12.31", 1, "date would exceed year 9999"},
      {"1.1.1", 4294967295u, "date would exceed year 9999"},
      {"1444.12.31", 1, "1445.1.1"},
      {"1444.2.28", 1, "1444.3.1"},
      {"1444.11.11", 365, "1445.11.11"},
      {"1444.1.31", 28, "1444.2.28"},
  };
  for (const AddRow& row : rows) {
    const auto later = GameDate::parse(row.date).value().add_days(row.days);
    EXPECT_EQ(later ? later->display() : later.error(), row.expected) << row.date << " + " << row.days;
  }
}

TEST(GameDate, WalkingAYearDayByDayVisits365DatesAndAddingAYearKeepsMonthAndDay) {
  GameDate date = GameDate::parse("1444.1.1").value();
  std::vector<GameDate> visited;
  // Ends on the first date of 1445, so the loop relies on add_days(1) moving forward each time.
  // That last date is not stored, which is why 365 entries are expected.
  while (date.year == 1444) {
    visited.push_back(date);
    const GameDate next = date.add_days(1).value();
    EXPECT_LT(date, next);
    date = next;
  }
  EXPECT_EQ(visited.size(), 365u);
  EXPECT_EQ(date, (GameDate{1445, 1, 1}));
  for (const GameDate& day : visited) {
    const GameDate later = day.add_days(365).value();
    EXPECT_EQ(later, (GameDate{1445, day.month, day.day})) << day.display();
  }
}

TEST(GameDate, DisplaysWithoutLeadingZerosAndOrdersByCalendar) {
  EXPECT_EQ(GameDate::parse("1500.01.01")->display(), "1500.1.1");
  EXPECT_EQ(std::string(GameDate{1444, 11, 11}), "1444.11.11");
  EXPECT_EQ(nlohmann::ordered_json(GameDate{1500, 1, 1}).dump(), R"("1500.1.1")");
  EXPECT_LT((GameDate{1444, 12, 31}), (GameDate{1445, 1, 1}));
  // Months compare as numbers: as text, "1444.10.1" would sort before "1444.2.28".
  EXPECT_LT((GameDate{1444, 2, 28}), (GameDate{1444, 10, 1}));
}

TEST(Tag, AcceptsThreeUppercaseLettersOrDigitsStartingWithALetter) {
  const std::string message = "tag must be three uppercase ASCII letters/digits, starting with a letter";
  expect_rows<Tag>({
      {"SWE", "SWE", true},
      {"D01", "D01", true},
      {"swe", message, false},
      {"1SW", message, false},
      {"SW", message, false},
      {"SWED", message, false},
      {"S-E", message, false},
      {"", message, false},
  });
}

// The whole ID may have at most 128 characters: 125 for the namespace, the dot and two digits just
// fit, and a third digit is refused. The number must fit 32 unsigned bits, so 4294967295 passes
// and 4294967296 fails, with or without a namespace. Accepted text is kept as written, including
// the zeros of 004012.
TEST(EventId, AcceptsNumericOrNamespaceDotNumeric) {
  // Takes the input already quoted, so a row can spell out the escaping, as in "a\"b.1".
  const auto message = [](const std::string& quoted) {
    return "invalid event ID " + quoted + "; expected numeric or namespace.numeric";
  };
  const std::string namespace_125(125, 'n');
  expect_rows<EventId>({
      {"4012", "4012", true},
      {"004012", "004012", true},
      {"4294967295", "4294967295", true},
      {"flavor_swe.12", "flavor_swe.12", true},
      {"_x.0", "_x.0", true},
      {namespace_125 + ".12", namespace_125 + ".12", true},
      {namespace_125 + ".123", message("\"" + namespace_125 + ".123\""), false},
      {"4294967296", message(R"("4294967296")"), false},
      {"flavor.swe.12", message(R"("flavor.swe.12")"), false},
      {".12", message(R"(".12")"), false},
      {"ns.", message(R"("ns.")"), false},
      {"ns.+1", message(R"("ns.+1")"), false},
      {"ns.4294967296", message(R"("ns.4294967296")"), false},
      {"1ns.2", message(R"("1ns.2")"), false},
      {"flavor-swe.1", message(R"("flavor-swe.1")"), false},
      {"a\"b.1", message(R"("a\"b.1")"), false},
      {"", message(R"("")"), false},
  });
}

// Letters are ASCII only, so the UTF-8 bytes of an accented word are refused.
TEST(Identifier, StartsWithALetterOrUnderscore) {
  for (const char* yes : {"a", "_", "_x1", "Abc_9"}) EXPECT_TRUE(identifier(yes)) << yes;
  for (const char* no : {"", "1a", "a-b", "a.b", "\xC3\xA9t\xC3\xA9", "a b"}) EXPECT_FALSE(identifier(no)) << no;
}

}  // namespace
}  // namespace kelm_annotation::value
