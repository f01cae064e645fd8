/*
 * Feeds small texts to parse_keyvalues and checks the tree it returns or the exact error it
 * reports. The second argument is the name that error messages begin with; the text itself comes
 * from memory. Successful parses are read from the root key down through objects, where looking up
 * a key gives a list because keys may repeat. The tests assert that a parse succeeded before they
 * look into its result.
 */
#include "kelm/platform/keyvalues/keyvalues.h"

#include <gtest/gtest.h>

namespace kelm::platform::keyvalues {
namespace {

constexpr std::string_view kWorkshopManifest = R"("AppWorkshop"
{
	"appid"		"236850"
	"SizeOnDisk"		"12345"
	"WorkshopItemsInstalled"
	{
		"1999999999"
		{
			"size"		"1024"
			"timeupdated"		"1700000000"
			"manifest"		"4711"
		}
		"2000000001"
		{
			"size"		"2048"
			"size"		"4096"
			"manifest"		"-1"
		}
	}
}
)";

TEST(KeyValues, ReadsNestedObjectsKeepingRepeatedKeys) {
  auto doc = parse_keyvalues(kWorkshopManifest, "appworkshop_236850.acf");
  ASSERT_TRUE(doc) << doc.error().display();
  EXPECT_EQ(doc->root_key, "AppWorkshop");
  EXPECT_TRUE(doc->directives.empty());
  const auto& root = doc->root.as_object();
  ASSERT_EQ(root.values("appid").size(), 1u);
  EXPECT_EQ(root.values("appid")[0]->as_string(), "236850");
  EXPECT_TRUE(root.values("APPID").empty());  // keys are case-sensitive
  const auto& items = root.values("WorkshopItemsInstalled")[0]->as_object();
  EXPECT_EQ(items.distinct_keys(), (std::vector<std::string_view>{"1999999999", "2000000001"}));
  const auto& second = items.values("2000000001")[0]->as_object();
  // Both values are kept, in the order of the text; neither replaces the other.
  const auto sizes = second.values("size");
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0]->as_string(), "2048");
  EXPECT_EQ(sizes[1]->as_string(), "4096");
  EXPECT_EQ(sizes[1]->line, 16u);
}

TEST(KeyValues, BareTokensCommentsEscapesAndConditionals) {
  // Escapes pass through two layers: four backslashes here are two in the parsed text and one in
  // the value. The text also starts with a UTF-8 byte order mark, which must not become part of
  // the first token.
  constexpr std::string_view text =
      "\xEF\xBB\xBF// leading comment\n"
      "libraryfolders {\n"
      "  \"0\" { path \"/home/u/.local/share/Steam\" } // trailing\n"
      "  key \"C:\\\\Games\\\\Steam\" [$WIN32]\n"
      "  quote \"say \\\"hi\\\"\"\n"
      "  odd \"\\q\"\n"
      "  empty \"\"\n"
      "}\n";
  auto doc = parse_keyvalues(text, "libraryfolders.vdf");
  ASSERT_TRUE(doc) << doc.error().display();
  EXPECT_EQ(doc->root_key, "libraryfolders");
  const auto& root = doc->root.as_object();
  EXPECT_EQ(root.values("0")[0]->as_object().values("path")[0]->as_string(), "/home/u/.local/share/Steam");
  EXPECT_EQ(root.values("key")[0]->as_string(), "C:\\Games\\Steam");
  EXPECT_EQ(root.values("quote")[0]->as_string(), "say \"hi\"");
  // An unknown escape keeps its backslash.
  EXPECT_EQ(root.values("odd")[0]->as_string(), "\\q");
  EXPECT_EQ(root.values("empty")[0]->as_string(), "");
  // The entry marked [$WIN32] counts like the others: the conditional is read past, not evaluated,
  // and adds no entry of its own.
  EXPECT_EQ(root.entries.size(), 5u);
}

TEST(KeyValues, DirectivesAreReportedNotFollowed) {
  // Directives are collected before and after the root, with quoted or bare file names, and each
  // keeps its line.
  auto doc = parse_keyvalues("#base \"base.acf\"\n#include other.vdf\nRoot { a b }\n#base \"late.acf\"\n", "x.acf");
  ASSERT_TRUE(doc) << doc.error().display();
  ASSERT_EQ(doc->directives.size(), 3u);
  EXPECT_EQ(doc->directives[0].kind, KvDirective::Kind::Base);
  EXPECT_EQ(doc->directives[0].path, "base.acf");
  EXPECT_EQ(doc->directives[1].kind, KvDirective::Kind::Include);
  EXPECT_EQ(doc->directives[1].path, "other.vdf");
  EXPECT_EQ(doc->directives[2].line, 4u);
  // Quoted "#base" is an ordinary key.
  auto quoted = parse_keyvalues("\"#base\" \"x\"", "y");
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->root_key, "#base");
  EXPECT_TRUE(quoted->directives.empty());
}

TEST(KeyValues, StringRootValue) {
  auto doc = parse_keyvalues("key value", "f");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->root.is_string());
  EXPECT_EQ(doc->root.as_string(), "value");
}

TEST(KeyValues, MalformedInputGivesPlaceAndReason) {
  // Places are line:column, both counted from 1. End of input lies one past the last character, so
  // "Root" fails at 1:5, while an unterminated string is reported where its opening quote stands,
  // here 2:5.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "m.acf:1:1: expected a root key, found end of input"},
      {"  // only a comment\n", "m.acf:2:1: expected a root key, found end of input"},
      {"{ }", "m.acf:1:1: expected a root key, found `{`"},
      {"Root", "m.acf:1:5: expected a value, found end of input"},
      {"Root {\n  a \"b\"\n", "m.acf:3:1: unexpected end of input: the block opened at line 1 is not closed"},
      {"Root {\n  a \"unterminated\n}\n", "m.acf:2:5: unterminated quoted string"},
      {"Root { a }", "m.acf:1:10: expected a value, found `}`"},
      {"Root { { } }", "m.acf:1:8: expected a key, found `{`"},
      {"Root { } extra", "m.acf:1:10: unexpected `extra` after the root value"},
      {"Root { } }", "m.acf:1:10: unexpected `}` after the root value"},
      {"#base {", "m.acf:1:7: expected a file name after #base, found `{`"},
      {"Root { a b [$WIN32 }", "m.acf:1:12: unterminated conditional `[`"},
  };
  for (const auto& [text, message] : cases) {
    auto doc = parse_keyvalues(text, "m.acf");
    ASSERT_FALSE(doc) << text;
    EXPECT_EQ(doc.error().display(), message) << text;
  }
}

TEST(KeyValues, DeepNestingIsRefusedNotACrash) {
  std::string deep = "Root ";
  // None of these blocks is closed either, so the error must name the depth limit, not the end of
  // input.
  for (int i = 0; i < 100000; ++i) deep += "{ k ";
  auto doc = parse_keyvalues(deep, "deep.vdf");
  ASSERT_FALSE(doc);
  EXPECT_NE(doc.error().message.find("nested deeper than 256"), std::string::npos);

  std::string ok = "Root ";
  // 200 levels, each closed again, stay below the limit of 256 and must parse.
  for (int i = 0; i < 200; ++i) ok += "{ k ";
  ok += "v";
  for (int i = 0; i < 200; ++i) ok += " }";
  EXPECT_TRUE(parse_keyvalues(ok, "ok.vdf"));
}

}  // namespace
}  // namespace kelm::platform::keyvalues
