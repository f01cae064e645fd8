/*
 * Tests the layers of localisation reading from the bottom up: splitting text into numbered lines,
 * recognising a header or an entry in one line, decoding bytes to UTF-8, and finally collecting
 * whole entries from a file. The last tests run the layers together, so a failure there with the
 * earlier tests passing points at how they are combined.
 */
#include "kelm/game/eu4/script/localisation/localisation_entries.h"
#include "kelm/game/eu4/script/localisation/localisation_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelm::game::eu4::script::localisation {
namespace {

using namespace std::string_literals;

// Collects what the callback receives, so that line numbers and contents can be compared in one
// go.
std::vector<std::pair<std::uint64_t, std::string>> lines_of(std::string_view text) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for_each_localisation_line(text, [&](std::uint64_t n, std::string_view l) { out.emplace_back(n, std::string(l)); });
  return out;
}

TEST(LocalisationLines, SplitsAtLineFeedsAndDropsCarriageReturns) {
  using L = std::vector<std::pair<std::uint64_t, std::string>>;
  // Empty text still gives one empty line, whereas a final line feed in the next case opens no
  // further line.
  EXPECT_EQ(lines_of(""), (L{{1, ""}}));
  EXPECT_EQ(lines_of("a\n"), (L{{1, "a"}}));
  EXPECT_EQ(lines_of("a\r\nb\r"), (L{{1, "a"}, {2, "b"}}));
  EXPECT_EQ(lines_of("a\n\nb"), (L{{1, "a"}, {2, ""}, {3, "b"}}));
  EXPECT_EQ(lines_of("\xEF\xBB\xBFl_english:\n\xEF\xBB\xBFx"), (L{{1, "l_english:"}, {2, "\xEF\xBB\xBFx"}}));
  EXPECT_EQ(lines_of("a\rb"), (L{{1, "a\rb"}}));
}

// A header needs the lower-case l_ prefix, a language without spaces and one colon; after that
// only blanks or a comment may follow.
TEST(LocalisationLines, HeaderTest) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"l_english:", "english"},
      {"l_english:   # comment", "english"},
      {"l_english:# comment", "english"},
      {"l_braz_por:", "braz_por"},
      {"l_english:  \t", "english"},
      {"l_english", std::nullopt},
      {"l_english: x", std::nullopt},
      {"L_english:", std::nullopt},
      {"l_:", std::nullopt},
      {"l_eng lish:", std::nullopt},
      {"l_english::", std::nullopt},
      {"# l_english:", std::nullopt},
  };
  for (const auto& [line, language] : cases) {
    const auto got = localisation_header_language(line);
    EXPECT_EQ(got.has_value(), language.has_value()) << line;
    // The presence check above does not stop the test, so both sides must hold a value before they
    // are dereferenced.
    if (got && language) {
      EXPECT_EQ(*got, *language) << line;
    }
  }
}

// What makes an entry is a key directly followed by a colon, and a double quote somewhere after
// it. Version, closing quote and the text before the opening quote are not checked, so key:0 x "y
// passes while key:12 without a quote does not.
TEST(LocalisationLines, EntryTest) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"(key:0 "text")", "key"},
      {R"(key: "text")", "key"},
      {R"(key:12 "text")", "key"},
      {R"(key:12"text")", "key"},
      {R"(a.b-c_D9:0 "x)", "a.b-c_D9"},
      {R"(key:0 x "y)", "key"},
      {R"(key 0 "text")", std::nullopt},
      {R"(:0 "text")", std::nullopt},
      {R"(k y:0 "text")", std::nullopt},
      {R"(key :0 "text")", std::nullopt},
      {"key:0 x", std::nullopt},
      {"key:", std::nullopt},
      {"key:   ", std::nullopt},
      {"key:12   ", std::nullopt},
  };
  for (const auto& [line, key] : cases) {
    const auto got = localisation_entry_key(line);
    EXPECT_EQ(got.has_value(), key.has_value()) << line;
    if (got && key) {
      EXPECT_EQ(*got, *key) << line;
    }
  }
}

TEST(LocalisationLines, DecodesUtf16ByItsMarkAndRejectsBrokenUtf16) {
  struct Case {
    std::string bytes;
    bool ok;
    std::string text;
  };
  // The s suffix keeps the zero bytes that would otherwise end the string. The literals are split
  // after the mark because a following letter such as a would be read as part of the hex escape.
  // In the pair, D83D and DE00 combine to U+1F600, which is F0 9F 98 80 in UTF-8.
  const std::vector<Case> cases = {
      {"\xFF\xFE" "a\0:\0"s, true, "a:"},
      {"\xFE\xFF" "\0a\0:"s, true, "a:"},
      {"\xFF\xFE" "\xE9\0"s, true, "\xC3\xA9"},
      {"\xFF\xFE" "\x3D\xD8\x00\xDE"s, true, "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"\xFF\xFE" "a"s, false, ""},                                   // odd byte count
      {"\xFF\xFE" "\x3D\xD8"s, false, ""},                            // lone high surrogate
      {"\xFF\xFE" "\x00\xDE" "a\0"s, false, ""},                      // lone low surrogate
      {"\xFF\xFE"s, true, ""},
      {"\xEF\xBB\xBFx", true, "\xEF\xBB\xBFx"},  // a UTF-8 mark stays for the line splitter
      {"\xE9", true, "\xE9"},                    // other bytes are taken as they stand
  };
  for (const auto& c : cases) {
    LocalisationText text;
    EXPECT_EQ(decode_localisation_bytes(c.bytes, text), c.ok);
    // The output is compared only after success; nothing is expected of it when decoding fails.
    if (c.ok) {
      EXPECT_EQ(text.text, c.text);
    }
  }
}

TEST(LocalisationEntries, ReadsTextsUnderHeaders) {
  const std::string file =
      "\xEF\xBB\xBF"
      "early:0 \"before any header\"\n"
      "l_english:\n"
      " # comment\n"
      " key:0 \"Hello \\\"there\\\"\"\n"
      " open:1 \"no closing quote   \n"
      " quoted:0 \"say \"hi\" now\" # trailing\n"
      " bad line\n"
      "l_german:\n"
      " key:0 \"Hallo\"\n"
      " key \"x\"\n"
      " key:2 \"Hallo \xE9\"\n";
  const auto entries = parse_localisation_entries(file);
  // The entry before the first header and the malformed lines vanish silently, while the repeated
  // German key is kept. Escaped quotes keep their backslashes, the last quote on a line closes the
  // text, and an unclosed text loses its trailing blanks. The stray byte E9 becomes the
  // replacement character EF BF BD.
  const std::vector<LocalisationEntry> expected = {
      {"english", "key", "Hello \\\"there\\\""},
      {"english", "open", "no closing quote"},
      {"english", "quoted", "say \"hi\" now"},
      {"german", "key", "Hallo"},
      {"german", "key", "Hallo \xEF\xBF\xBD"},
  };
  EXPECT_EQ(entries, expected);
}

TEST(LocalisationEntries, BrokenUtf16GivesNothing) {
  // Nine bytes follow the mark, an odd number, so the whole file is dropped, including the header
  // that could still be read.
  EXPECT_TRUE(parse_localisation_entries("\xFF\xFE" "l\0_\0e\0:\0\n"s).empty());
  const auto ok = parse_localisation_entries("\xFF\xFE" "l\0_\0e\0:\0\n\0k\0:\0\"\0v\0\"\0"s);
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0], (LocalisationEntry{"e", "k", "v"}));
}

}  // namespace
}  // namespace kelm::game::eu4::script::localisation
