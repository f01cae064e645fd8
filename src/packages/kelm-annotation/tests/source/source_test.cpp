/*
 * Pins how raw path text becomes a RelPath and how a parser range becomes a SourceSpan. Path tests
 * feed tables through RelPath::make, which yields either a path with forward slashes or an error
 * message quoting the input. The span test then builds on such a path and checks the copied
 * positions, the short display form and the JSON text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelm_annotation/source/rel_path.h"
#include "kelm_annotation/source/source_json.h"
#include "kelm_annotation/source/source_span.h"

namespace kelm_annotation::source {
namespace {

TEST(RelPath, AcceptsAndNormalisesSeparators) {
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"events/reforms.txt", "events/reforms.txt"},
      {"events\\reforms.txt", "events/reforms.txt"},
      {"events/\xC3\xA9t\xC3\xA9 1.txt", "events/\xC3\xA9t\xC3\xA9 1.txt"},
      {"x", "x"},
      // U+00A0 begins with the same byte as the C1 controls but is none.
      {"a\xC2\xA0" "b", "a\xC2\xA0" "b"},
  };
  for (const auto& [input, expected] : accepted) {
    const auto path = RelPath::make(input);
    ASSERT_TRUE(path.has_value()) << input;
    EXPECT_EQ(path->str(), expected);
  }
}

TEST(RelPath, RefusesWithOneMessageShowingTheInputUnchanged) {
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", R"(invalid mod-relative path "")"},
      {"/events/x.txt", R"(invalid mod-relative path "/events/x.txt")"},
      {"D:/x.txt", R"(invalid mod-relative path "D:/x.txt")"},
      {"events//x.txt", R"(invalid mod-relative path "events//x.txt")"},
      {"events/x/", R"(invalid mod-relative path "events/x/")"},
      {"./x.txt", R"(invalid mod-relative path "./x.txt")"},
      {"events/../x.txt", R"(invalid mod-relative path "events/../x.txt")"},
      {"events\\..\\x.txt", R"(invalid mod-relative path "events\\..\\x.txt")"},
      {"\\x.txt", R"(invalid mod-relative path "\\x.txt")"},
      {"events/a\tb.txt", R"(invalid mod-relative path "events/a\tb.txt")"},
      {"events/a\nb.txt", R"(invalid mod-relative path "events/a\nb.txt")"},
      {"a\x7F" "b", R"(invalid mod-relative path "a\u{7f}b")"},
      {"a\xC2\x85" "b", R"(invalid mod-relative path "a\u{85}b")"},
  };
  for (const auto& [input, message] : refused) {
    const auto path = RelPath::make(input);
    ASSERT_FALSE(path.has_value()) << input;
    EXPECT_EQ(path.error(), message);
  }
}

// A shared prefix is not enough: "event" begins the path text but ends inside a segment. The
// directory is given without a trailing slash, and the empty string does not count as a parent.
TEST(RelPath, IsBelowOnlyStrictlyInsideADirectory) {
  const auto path = RelPath::make("events/x.txt").value();
  EXPECT_TRUE(path.is_below("events"));
  EXPECT_FALSE(path.is_below("event"));
  EXPECT_FALSE(path.is_below("events/"));
  EXPECT_FALSE(path.is_below("events/x.txt"));
  EXPECT_FALSE(path.is_below(""));
  EXPECT_TRUE(RelPath::make("tests/a/b.txt").value().is_below("tests/a"));
}

TEST(SourceSpan, CopiesTheParserRangeAndShowsPathLineColumn) {
  const auto path = RelPath::make("events/reforms.txt").value();
  // The parser's order is line, column, offset, while SourcePosition takes offset first, so {12,
  // 1, 300} must arrive as {300, 12, 1}.
  const kelm::game::eu4::script::parser::SpanRange range{{12, 1, 300}, {12, 9, 308}};
  const SourceSpan span = SourceSpan::from_parser(path, range);
  EXPECT_EQ(span.start, (SourcePosition{300, 12, 1}));
  EXPECT_EQ(span.end, (SourcePosition{308, 12, 9}));
  EXPECT_EQ(span.display(), "events/reforms.txt:12:1");
  EXPECT_EQ(nlohmann::ordered_json(span).dump(),
            R"({"path":"events/reforms.txt","start":{"offset":300,"line":12,"column":1},)"
            R"("end":{"offset":308,"line":12,"column":9}})");
}

}  // namespace
}  // namespace kelm_annotation::source
