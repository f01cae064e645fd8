#include "kelm/game/eu4/content/numeric_reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kelm::game::eu4::content {
namespace {

using P = ScalarMergePolicy;

struct ReduceCase {
  P reducer;
  std::vector<std::string> texts;
  std::optional<std::string> expected;
};

TEST(ReduceNumericScalars, Cases) {
  const ReduceCase cases[] = {
      {P::Sum, {"1", "2", "x"}, std::nullopt},
      {P::Sum, {"1", "inf"}, std::nullopt},
      {P::Sum, {"1", "nan"}, std::nullopt},
      {P::Sum, {}, std::nullopt},
      {P::Sum, {"-0", "-0"}, "0"},
      {P::Avg, {"1", "2"}, "1.5"},
      {P::Max, {"-1", "-3"}, "-1"},
      {P::Min, {".25", ".5"}, ".25"},
      {P::Sum, {".25", "-.75"}, "-.5"},
      {P::Sum, {"0.25", ".25"}, "0.5"},
      {P::Sum, {"+.25", ".25"}, ".5"},
      {P::Sum, {"1e15", "1"}, "1000000000000001"},
      {P::Sum, {"4e-16"}, "0.0000000000000004"},
      {P::Sum, {"1e-16"}, "0.0000000000000001"},
      {P::Sum, {"0.1", "0.2"}, "0.3"},
      {P::Sum, {"5", "5"}, "10"},
      {P::Sum, {"2.", "1"}, "3"},
      {P::Sum, {"1.5E1", "+2"}, "17"},
      {P::Sum, {"1e400"}, std::nullopt},            // the exponent overflows
      {P::Sum, {"1e308", "1e308"}, std::nullopt},   // the sum overflows
      {P::Sum, {"1e-400", "2"}, "2"},               // too small: reads as zero
      {P::Sum, {"."}, std::nullopt},
      {P::Sum, {""}, std::nullopt},
      {P::Sum, {" 1"}, std::nullopt},
      {P::Sum, {"1 "}, std::nullopt},
      {P::Sum, {"1e"}, std::nullopt},
      {P::Sum, {"1e+"}, std::nullopt},
      {P::Sum, {"0x10"}, std::nullopt},
      {P::Sum, {"--1"}, std::nullopt},
      {P::Sum, {"infinity"}, std::nullopt},
      {P::Conflict, {"1", "2"}, std::nullopt},
      {P::LastWriter, {"1", "2"}, std::nullopt},
      {P::CoordinateFirstWriter, {"1", "2"}, std::nullopt},
      {P::GuiWidget, {"1", "2"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& t : c.texts) label += "[" + t + "]";
    EXPECT_EQ(reduce_numeric_scalars(c.reducer, c.texts), c.expected) << static_cast<int>(c.reducer) << " " << label;
  }
}

TEST(ReduceNumericChanges, AddsEachDistinctChangeToTheBaseOnce) {
  const struct {
    P reducer;
    std::optional<std::string_view> base;
    std::vector<std::string> texts;
    std::optional<std::string> expected;
  } cases[] = {
      {P::Sum, "10", {"15", "12"}, "17"},              // both changes kept: 10 + 5 + 2
      {P::Sum, "10", {"15", "15"}, "15"},              // one change made twice counts once
      {P::Sum, "10", {"15", "15.0", "5"}, "10"},       // equal by value; +5 and -5 cancel
      {P::Sum, "0", {"50", "20"}, "70"},               // a base of zero: the values are the changes
      {P::Sum, "1", {"1.5"}, "1.5"},                   // one mod: its value
      {P::Sum, ".5", {".75", ".25"}, ".5"},            // the bare-point style of every source
      {P::Sum, std::nullopt, {"50", "20"}, std::nullopt},  // each mod added it: nothing to add to
      {P::Sum, std::nullopt, {"50", "50.0"}, "50"},    // added alike
      {P::Avg, "10", {"14", "12", "12"}, "13"},        // the average of the distinct values
      {P::Avg, std::nullopt, {"1", "2"}, std::nullopt},
      {P::Max, std::nullopt, {"1", "3", "2"}, "3"},    // Max and Min choose a value: no base needed
      {P::Min, "0", {"1", "3"}, "1"},
      {P::Sum, "0.25", {"0.1", "0.05"}, std::nullopt}, // two lowered bonuses would sum to a malus
      {P::Sum, "-0.1", {"-0.05", "-0.05", "0"}, "0.05"}, // a mod already at zero: the sign is no one's
      {P::Sum, "0.2", {"0.1"}, "0.1"},                 // one mod lowering keeps its value
      {P::Sum, "1", {"0.5", "0.5"}, "0.5"},            // one change made twice
      {P::Sum, "1", {"0.25", "0.75"}, std::nullopt},   // reaches zero exactly
      {P::Sum, "-0.2", {"-0.1", "-0.05"}, std::nullopt}, // a malus two mods soften would become a bonus
      {P::Avg, "0.25", {"0.1", "0.05"}, "0.075"},      // an average stays between the values
      {P::Sum, "x", {"1", "2"}, std::nullopt},         // a base that is no number
      {P::Sum, "1", {"1", "y"}, std::nullopt},
      {P::Sum, "1", {}, std::nullopt},
      {P::LastWriter, "1", {"2", "3"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string label(c.base.value_or("<none>"));
    for (const auto& t : c.texts) label += " [" + t + "]";
    EXPECT_EQ(reduce_numeric_changes(c.reducer, c.base, c.texts), c.expected) << static_cast<int>(c.reducer) << " " << label;
  }
  // Sixteen mods setting one value over a base keep that value.
  EXPECT_EQ(reduce_numeric_changes(P::Sum, "0.5", std::vector<std::string>(16, "0.6")), "0.6");
}

TEST(FormatReducedNumber, Cases) {
  const std::vector<std::string> plain = {"1"};
  const std::vector<std::string> bare = {".5", "-.5"};
  const struct {
    const std::vector<std::string>* texts;
    double value;
    std::optional<std::string> expected;
  } cases[] = {
      {&plain, 2.5, "2.5"},
      {&plain, 3, "3"},
      {&plain, 0.1 + 0.2, "0.3"},
      {&plain, 10, "10"},
      {&plain, -0.0, "0"},
      {&plain, 0.0, "0"},
      {&plain, 1e15, "1000000000000000"},
      {&plain, 1e-16, "0.0000000000000001"},
      {&plain, 1e-15, "0.000000000000001"},
      {&plain, -123.456, "-123.456000000000003"},  // 15 fraction digits show the binary error
      {&plain, std::numeric_limits<double>::infinity(), std::nullopt},
      {&plain, std::nan(""), std::nullopt},
      {&bare, 0.5, ".5"},
      {&bare, -0.5, "-.5"},
      {&bare, 1.5, "1.5"},
      {&bare, 0.0, "0"},
      {&bare, 1e-16, ".0000000000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_reduced_number(*c.texts, c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace kelm::game::eu4::content
