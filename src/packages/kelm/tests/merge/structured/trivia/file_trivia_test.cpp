/*
 * Checks that comments can be lifted out of a parsed script as records and put back into another
 * tree. The tests go from naming siblings, through the anchors that attach_file_trivia builds from
 * those names, to restore_file_trivia finding the anchors again in a merged script. The describe
 * overloads turn records into short strings, so expected results can be written as text. Trees are
 * compared with statement_lists_equal, for which comments count, so a comment put back in the
 * wrong place fails the test.
 */
#include "kelm/merge/structured/trivia/file_trivia.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kelm/game/eu4/script/emit/emit.h"
#include "merge/kernel/table_tree_policy.h"
#include "kelm/merge/structured/trivia/statement_equality.h"

namespace kelm::merge::structured::trivia {
namespace {

using kernel::testing::parse_script;

// A keyed statement shows its key and occurrence, as a#1 for the second a. An item shows its
// occurrence without its value, so two different items can both read item#0.
std::string describe(const SiblingIdentity& id) {
  if (const auto* key = std::get_if<std::string>(&id.value)) return fmt::format("{}#{}", *key, id.occurrence);
  return fmt::format("item#{}", id.occurrence);
}

// "text: Kind anchor in /path/steps"
std::string describe(const TriviaRecord& r) {
  // Indexed by the numeric value of the anchor kind, so this order must match that of the
  // enumerators.
  static constexpr const char* kKinds[] = {"Before", "After", "Unanchored"};
  std::string out = fmt::format("{}: {}", r.text, kKinds[static_cast<int>(r.anchor.kind)]);
  if (r.anchor.identity) out += " " + describe(*r.anchor.identity);
  out += " in ";
  for (const SiblingIdentity& step : r.parent_path) out += "/" + describe(step);
  return out;
}

std::vector<std::string> describe_all(const std::vector<TriviaRecord>& records) {
  std::vector<std::string> out;
  for (const TriviaRecord& r : records) out.push_back(describe(r));
  return out;
}

TEST(FileTriviaTest, SiblingIdentities) {
  const auto file = parse_script("a = 1 b # c\n a = 2 b x = 0 { b }");
  const auto ids = sibling_identities(file.statements);
  // The comment takes a slot too, with no identity, so positions in ids match positions in the
  // statements.
  ASSERT_EQ(ids.size(), 7u);
  EXPECT_EQ(describe(*ids[0]), "a#0");
  EXPECT_EQ(describe(*ids[1]), "item#0");
  EXPECT_FALSE(ids[2]);
  EXPECT_EQ(describe(*ids[3]), "a#1");
  EXPECT_EQ(describe(*ids[4]), "item#1");
  // Occurrences are counted per value: the block is the third item here but the first of its
  // value, so it gets 0.
  EXPECT_EQ(describe(*ids[6]), "item#0");
  EXPECT_EQ(ids[1]->value, ids[4]->value);
  EXPECT_NE(ids[1]->value, ids[6]->value);
  // The kind takes part in the digest: an identifier and a string of one text differ.
  EXPECT_NE(value_identity_digest(parse_script("x").statements[0].value()),
            value_identity_digest(parse_script("\"x\"").statements[0].value()));
  // A comment inside a block leaves its digest unchanged, so a block that gains a note is still
  // recognised as the same item.
  EXPECT_EQ(value_identity_digest(parse_script("{ a = 1 # note\n }").statements[0].value()),
            value_identity_digest(parse_script("{ a = 1 }").statements[0].value()));
}

TEST(FileTriviaTest, Anchors) {
  struct Case {
    const char* script;
    std::vector<std::string> records;
  };
  // A comment on the line of a preceding assignment goes After it, otherwise Before the next
  // sibling. With no next sibling it falls back to After the previous one, and in a list without
  // siblings it is Unanchored. Inside `x = { a # second` the comment is expected Before the second
  // item, although it shares the first one's line.
  const std::vector<Case> cases = {
      {"# one\n# two", {"one: Unanchored in ", "two: Unanchored in "}},
      {"a = 1\n# mid\nb = 2", {"mid: Before b#0 in "}},
      {"a = 1 # near a\n# near b\nb = 2", {"near a: After a#0 in ", "near b: Before b#0 in "}},
      {"# first\na = 1\n# last", {"first: Before a#0 in ", "last: After a#0 in "}},
      {"x = { a # second\n a }", {"second: Before item#1 in /x#0"}},
      {"x = { # top\n y = { z = 1 # deep\n } } # after x",
       {"top: Before y#0 in /x#0", "deep: After z#0 in /x#0/y#0", "after x: After x#0 in "}},
  };
  for (const Case& c : cases) {
    const FileWithTrivia detached = attach_file_trivia(parse_script(c.script));
    EXPECT_EQ(describe_all(detached.trivia), c.records) << c.script;
    const auto again = attach_file_trivia(parse_script(c.script));
    EXPECT_EQ(again.trivia, detached.trivia) << c.script;
    // Detaching must remove comments and nothing else, so its statements are held against the same
    // script put through strip_comments.
    auto stripped = parse_script(c.script);
    strip_comments(stripped.statements);
    EXPECT_TRUE(statement_lists_equal(detached.statements, stripped.statements)) << c.script;
  }
}

TEST(FileTriviaTest, Restore) {
  struct Case {
    std::string name;
    const char* original;
    const char* merged;  // its own comments are dropped
    const char* expected;
  };
  // A record whose anchor is gone but whose block remains goes to the end of that block: "on a"
  // ends up after c. A renamed key counts as gone, so z does not receive it. If a step of the path
  // is gone, as with x in "block removed", the record is dropped. Steps are found by identity, so
  // y is still found when q comes before it.
  const std::vector<Case> cases = {
      {"comments only", "# one\n# two", "# stray", "# one\n# two"},
      {"own records", "# head\na = 1 # tail\nx = { # in\n y = 1 }", "a = 1 x = { y = 1 }",
       "# head\na = 1 # tail\nx = { # in\n y = 1 }"},
      {"before the second of equal items", "x = { a # second\n a }", "x = { a a }", "x = { a # second\n a }"},
      {"anchor removed", "a = 1 # on a\n# on b\nb = 2 c = 3", "b = 2 c = 3", "# on b\nb = 2 c = 3 # on a"},
      {"key renamed", "a = 1 # on a\n# on b\nb = 2 c = 3", "z = 1 b = 2 c = 3", "z = 1 # on b\nb = 2 c = 3 # on a"},
      {"block removed", "x = { y = 1 # in x\n } b = 2", "b = 2", "b = 2"},
      {"nested block found by identities", "w = 0 x = { y = { # deep\n z = 1 } }", "x = { q = 1 y = { z = 2 } }",
       "x = { q = 1 y = { # deep\n z = 2 } }"},
  };
  for (const Case& c : cases) {
    const FileWithTrivia detached = attach_file_trivia(parse_script(c.original));
    auto merged = parse_script(c.merged);
    restore_file_trivia(merged, detached.trivia);
    EXPECT_TRUE(statement_lists_equal(merged.statements, parse_script(c.expected).statements))
        << c.name << " gave " << game::eu4::script::emit::emit_statements(merged.statements);
  }
}

}  // namespace
}  // namespace kelm::merge::structured::trivia
