/*
 * Turns small Lua-style defines texts into a flat list of leaves, each with a dotted path, its
 * statement and its span, and checks which shapes are refused. Text passes through parse_defines
 * into normalize_defines_leaves, and path_texts cuts the result down to the paths that the
 * assertions compare in order. A refusal comes back as an error value whose kind, subject and
 * wording are checked. The last test does the same with real files below a directory named by an
 * environment variable, and is skipped when that is not set.
 */
#include "kelm/merge/address_patch/defines_leaves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <variant>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"

namespace kelm::merge::address_patch {
namespace {

using game::eu4::script::ParsedScriptFile;

ParsedScriptFile parse_defines(std::string_view path, std::string_view lua) {
  auto parsed = game::eu4::script::parser::parse_clausewitz_content(path, lua);
  // Has to run before parsed is moved from. The ASSERT macros return from a void function and
  // would not compile here, so a parse problem is recorded and the helper still returns a file.
  EXPECT_TRUE(parsed.second.empty()) << lua;
  return ParsedScriptFile::make("test", std::nullopt, std::move(parsed), false, std::string(lua));
}

std::vector<std::string> path_texts(const std::vector<DefinesLeaf>& leaves) {
  std::vector<std::string> out;
  for (const auto& leaf : leaves) out.push_back(leaf.path_text);
  return out;
}

constexpr std::string_view kPath = "common/defines/test.lua";

TEST(DefinesLeavesTest, LeavesInDocumentOrder) {
  const auto file = parse_defines(kPath, R"(-- comment
NDefines = {
  NGame = { START_DATE = "1444.11.11", END_DATE = "1821.1.2", -- trailing
    NESTED = { DEPTH = 3 } },
}
)");
  const auto leaves = normalize_defines_leaves(file);
  ASSERT_TRUE(leaves.has_value()) << leaves.error().display();
  EXPECT_EQ(path_texts(*leaves), (std::vector<std::string>{"NDefines.NGame.START_DATE", "NDefines.NGame.END_DATE",
                                                           "NDefines.NGame.NESTED.DEPTH"}));
  const DefinesLeaf& last = leaves->back();
  EXPECT_EQ(last.key, "DEPTH");
  EXPECT_EQ(last.path, (std::vector<std::string>{"NDefines", "NGame", "NESTED", "DEPTH"}));
  EXPECT_EQ(last.statement.key(), "DEPTH");
  EXPECT_EQ(last.span, last.statement.span());
  EXPECT_EQ(last.span.start.line, 4u);

  // An empty file is a success with no leaves, whereas an empty table inside a file is refused in
  // the next test.
  const auto empty = normalize_defines_leaves(parse_defines(kPath, ""));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(DefinesLeavesTest, RefusedShapesWithTheirMessages) {
  struct Case {
    const char* lua;
    const char* message;
  };
  // Duplicates are found by full path across the whole file, so A repeated in a second NDefines
  // block is refused like A repeated in one table. The message names the table at fault, or <root>
  // when a bare value stands at the top level.
  const Case cases[] = {
      {"NDefines = { NGame = { A = 1, A = 2 } }",
       "defines merge cannot safely normalize duplicate leaf path `NDefines.NGame.A` in common/defines/test.lua "
       "because Lua uses last-assignment-wins semantics within a file"},
      {"NDefines = { NGame = { A = 1 } }\nNDefines = { NGame = { B = 1, A = 2 } }",
       "defines merge cannot safely normalize duplicate leaf path `NDefines.NGame.A` in common/defines/test.lua "
       "because Lua uses last-assignment-wins semantics within a file"},
      {"NDefines = { NGame = { A = 1 }, NEmpty = { -- nothing\n } }",
       "defines merge requires leaf assignments below NDefines.NEmpty in common/defines/test.lua"},
      {"NDefines = { NGame = { 1, 2 } }",
       "defines merge requires named assignments in common/defines/test.lua at NDefines.NGame"},
      {"5", "defines merge requires named assignments in common/defines/test.lua at <root>"},
  };
  for (const auto& c : cases) {
    const auto leaves = normalize_defines_leaves(parse_defines(kPath, c.lua));
    ASSERT_FALSE(leaves.has_value()) << c.lua;
    EXPECT_EQ(leaves.error().kind, error::MergeError::Kind::Parse);
    EXPECT_EQ(leaves.error().subject->display(), kPath);
    EXPECT_EQ(leaves.error().message, c.message) << c.lua;
    EXPECT_EQ(leaves.error().display(), std::string("parse error in common/defines/test.lua: ") + c.message);
  }
}

TEST(DefinesLeavesTest, RepeatWithAnEqualValueIsOneLeafTheLater) {
  const auto leaves = normalize_defines_leaves(
      parse_defines(kPath, "NDefines = { N = { A = 1.0, B = 2, A = 1.0 } }\nNDefines.N.C = 3"));
  ASSERT_TRUE(leaves.has_value()) << leaves.error().display();
  // The first A is dropped and the second keeps its own place, so A comes after B. C comes from a
  // dotted key and gets the same kind of path as a nested table would give.
  EXPECT_EQ(path_texts(*leaves), (std::vector<std::string>{"NDefines.N.B", "NDefines.N.A", "NDefines.N.C"}));

  // Equal means the same kind and text: 1 and 1.0 differ.
  EXPECT_FALSE(normalize_defines_leaves(parse_defines(kPath, "N = { A = 1, A = 1.0 }")).has_value());
}

std::optional<std::filesystem::path> realdata_root() {
  const char* root = std::getenv("KELM_REALDATA");
  // An empty value counts as unset; an empty root would make the file paths relative to the
  // working directory.
  if (root == nullptr || *root == '\0') return std::nullopt;
  return std::filesystem::path(root);
}

ParsedScriptFile read_defines(const std::filesystem::path& root, const std::string& relative) {
  // Binary mode keeps the bytes as stored for the decoder below. A file that cannot be opened
  // reads as no bytes and is reported by the emptiness check.
  std::ifstream in(root / relative, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << relative;
  const auto text = game::eu4::text::decode_paradox_bytes(bytes);
  auto parsed = game::eu4::script::parser::parse_clausewitz_content(relative, text.view());
  return ParsedScriptFile::make("real", root / relative, std::move(parsed), false, std::string(text.view()));
}

TEST(DefinesLeavesTest, RealDefinesFilesNormalise) {
  const auto root = realdata_root();
  if (!root) GTEST_SKIP() << "KELM_REALDATA is not set";
  struct Case {
    const char* root;
    const char* file;
  };
  const Case cases[] = {
      {"eu4-vanilla-1.36", "common/defines.lua"},        // nested tables
      {"vanillaplus", "common/defines/00_defines.lua"},  // dotted keys
  };
  for (const auto& c : cases) {
    const auto leaves = normalize_defines_leaves(read_defines(*root / c.root, c.file));
    ASSERT_TRUE(leaves.has_value()) << c.root << ": " << leaves.error().display();
    const auto texts = path_texts(*leaves);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "NDefines.NMilitary.GARRISON_SIZE"), texts.end()) << c.root;
  }
}

}  // namespace
}  // namespace kelm::merge::address_patch
