// The text parsers behind --ignore-dep and --definition-kinds, enumeration matching, trimming.
#include "kelm_cli/cli/arg/definition_kind.h"
#include "kelm_cli/cli/arg/ignore_dep_arg.h"
#include "kelm_cli/cli/arg/text.h"
#include "kelm_cli/cli/arg/value_enums.h"

#include <gtest/gtest.h>

namespace kelm_cli::cli::arg {
namespace {

// The number of colons is judged before the two sides are: "::" holds two and gets the count
// message, while " : " holds one and fails only because both sides trim to nothing. White space
// inside a name is kept, as in "my mod".
TEST(IgnoreDepArg, SplitsAtTheOneColonAndTrimsBothSides) {
  const std::vector<std::pair<std::string, IgnoreDepArg>> good = {
      {"a:b", {"a", "b"}},
      {"  a  :  b  ", {"a", "b"}},
      {"\xE3\x80\x80mod\xC2\xA0:\tdep\n", {"mod", "dep"}},  // ideographic and no-break spaces
      {"my mod:other mod", {"my mod", "other mod"}},
  };
  for (const auto& [text, expected] : good) {
    SCOPED_TRACE(text);
    auto parsed = parse_ignore_dep_arg(text);
    // This must be ASSERT: the next line reads the value, which a failed parse does not hold.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, expected);
  }
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"a", "expected exactly one ':' in MOD:DEP"},
      {"a:b:c", "expected exactly one ':' in MOD:DEP"},
      {"::", "expected exactly one ':' in MOD:DEP"},
      {"", "expected exactly one ':' in MOD:DEP"},
      {"a:", "MOD and DEP must both be non-empty"},
      {":b", "MOD and DEP must both be non-empty"},
      {" : ", "MOD and DEP must both be non-empty"},
  };
  for (const auto& [text, message] : bad) {
    SCOPED_TRACE(text);
    auto parsed = parse_ignore_dep_arg(text);
    // A parse that succeeds has no error to read, so the test stops here instead of going on to
    // error().
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), message);
  }
}

// Matching works on a trimmed, lowered copy, but the error quotes the text untouched, so a user
// can find the piece as typed.
TEST(DefinitionKind, TrimsLowersAsciiAndQuotesThePieceAsGiven) {
  EXPECT_EQ(parse_definition_kind("event"), SymbolKind::Event);
  EXPECT_EQ(parse_definition_kind(" Scripted_Effect "), SymbolKind::ScriptedEffect);
  EXPECT_EQ(parse_definition_kind("TRIGGERED_MODIFIER"), SymbolKind::TriggeredModifier);
  EXPECT_EQ(parse_definition_kind("diplomatic_action"), SymbolKind::DiplomaticAction);
  EXPECT_EQ(parse_definition_kind("").error(), "definition kind must not be empty");
  EXPECT_EQ(parse_definition_kind(" \t").error(), "definition kind must not be empty");
  // The message lists the accepted kinds in a fixed order, so adding or renaming a kind changes
  // this text too.
  EXPECT_EQ(parse_definition_kind("events").error(),
            "unsupported definition kind 'events'; expected one of: event, scripted_effect, scripted_trigger, "
            "decision, diplomatic_action, triggered_modifier");
  // 37 is the length of the expected prefix up to its closing quote; the list of kinds after it is
  // cut off.
  EXPECT_EQ(parse_definition_kind(" Events").error().substr(0, 37), "unsupported definition kind ' Events'");
  // Only ASCII letters are lowered: a dotless capital I stays and does not match.
  EXPECT_FALSE(parse_definition_kind("\xC4\xB0VENT").has_value());
}

// Unlike definition kinds, these values are neither trimmed nor lowered, and a hyphen does not
// match an underscore.
TEST(ValueEnums, MatchExactlyWithCase) {
  EXPECT_EQ(parse_value<CacheLayerArg>("dag-base"), CacheLayerArg::DagBase);
  EXPECT_EQ(parse_value<CacheLayerArg>("cwt-rules"), CacheLayerArg::CwtRules);
  EXPECT_EQ(parse_value<CacheLayerArg>("dag_base"), std::nullopt);
  EXPECT_EQ(parse_value<CacheLayerArg>("DAG-BASE"), std::nullopt);
  EXPECT_EQ(parse_value<OutputFormatArg>("JSON"), std::nullopt);
  EXPECT_EQ(parse_value<OutputFormatArg>(" json"), std::nullopt);
  EXPECT_EQ(parse_value<ChannelArg>("advisory"), std::nullopt);
  EXPECT_EQ(value_name(GraphFormatArg::Both), "both");
  // This pins the number of scopes and, on the next line, which comes first; adding or reordering
  // one needs a change here.
  EXPECT_EQ(value_names<GraphScopeArg>().size(), 4u);
  EXPECT_EQ(value_names<GraphScopeArg>()[0], "input");
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  // White space is removed from the ends only; the space between x and y stays.
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x83x y\xE2\x80\xA8"), "x y");  // em space, line separator
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");      // zero-width space is not white
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  // The byte FF is never valid in UTF-8, so it is shown as U+FFFD, the bytes EF BF BD. The
  // literals are split before b because b is a hex digit and would be read as part of the escape.
  EXPECT_EQ(display_path(std::filesystem::path("a\xff" "b")), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace kelm_cli::cli::arg
