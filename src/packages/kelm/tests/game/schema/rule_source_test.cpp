// Rule-file discovery and order, the schema id, line-ending preparation and text decoding.

#include "kelm/game/schema/source/rule_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace kelm::game::schema::source {
namespace {
namespace fs = std::filesystem;

// Gives each test its own directory under the system's temporary one; the random suffix keeps
// concurrent runs apart.
class RuleSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kelm-rule-source-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Replaces a file that is already there, which the schema id test relies on. Binary mode keeps
  // `\r` and `\n` as given, and the temporary stream closes at the end of the statement, so the
  // bytes are on file before the next call reads them.
  void write(const std::string& rel, std::string_view bytes) {
    const auto p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Keeps the order of its input, so the comparisons below check sorting as well as membership.
  std::vector<std::string> relative(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(relative_rule_path(root_, f));
    return out;
  }
  fs::path root_;
};

// Three of the seven entries count. `.CWT` fails because the extension is case-sensitive, `.cwt`
// alone is a name without an extension, and the symlink is skipped although its target is a rule
// file. `A.cwt` comes before `a/x.cwt` because `.` sorts before `/` once the letters are lowered.
TEST_F(RuleSourceTest, DiscoversRuleFilesInLowerCasedPathOrder) {
  write("b.cwt", "");
  write("A.cwt", "");
  write("a/x.cwt", "");
  write("a/y.CWT", "");
  write("x.cwt.bak", "");
  write(".cwt", "");
  fs::create_symlink(root_ / "b.cwt", root_ / "link.cwt");
  const auto files = discover_rule_files(root_);
  ASSERT_TRUE(files);
  EXPECT_EQ(relative(*files), (std::vector<std::string>{"A.cwt", "a/x.cwt", "b.cwt"}));
}

// Both names lower to `a.cwt`, so the unlowered path breaks the tie and `A` sorts before `a`. The
// test needs a case-sensitive file system, since elsewhere the second write lands in the first
// file.
TEST_F(RuleSourceTest, CaseOnlyDifferencesAreOrderedByFullPath) {
  write("a.cwt", "");
  write("A.cwt", "");
  const auto files = discover_rule_files(root_);
  ASSERT_TRUE(files);
  EXPECT_EQ(relative(*files), (std::vector<std::string>{"A.cwt", "a.cwt"}));
}

TEST_F(RuleSourceTest, NoRuleFilesIsAnError) {
  const auto empty = discover_rule_files(root_);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, CwtLoadError::Kind::NoRuleFiles);
  EXPECT_EQ(empty.error().display(), "no `.cwt` rule files under `" + root_.string() + "`");
  // A file with the upper-case extension does not count, so the directory still has no rules.
  write("rules.CWT", "x = int");
  EXPECT_FALSE(discover_rule_files(root_));
  // A directory that does not exist is an I/O failure, kept distinct from one that holds no rules.
  const auto missing = compute_schema_id(root_ / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CwtLoadError::Kind::Io);
}

TEST_F(RuleSourceTest, SchemaIdIsStableAndSensitiveToContentAndNames) {
  write("a.cwt", "x = int\ny = bool\n");
  write("sub/b.cwt", "");
  const auto first = compute_schema_id(root_);
  ASSERT_TRUE(first);
  EXPECT_EQ(*compute_schema_id(root_), *first);
  EXPECT_EQ(first->to_hex().size(), 64u);

  // The same two lines with `\r\n`, then with lone `\r`, must give the id of the `\n` form.
  write("a.cwt", "x = int\r\ny = bool\r\n");
  EXPECT_EQ(*compute_schema_id(root_), *first) << "line endings do not count";
  write("a.cwt", "x = int\ry = bool\r");
  EXPECT_EQ(*compute_schema_id(root_), *first);

  write("a.cwt", "x = int\ny = boom\n");
  const auto changed = compute_schema_id(root_);
  ASSERT_TRUE(changed);
  EXPECT_NE(*changed, *first) << "one changed byte changes the id";

  // The first content is restored before the rename, so the name is the only difference left.
  write("a.cwt", "x = int\ny = bool\n");
  fs::rename(root_ / "a.cwt", root_ / "A.cwt");
  EXPECT_NE(*compute_schema_id(root_), *first) << "a rename changes the id";
}

// Either letter case is read and lower case is written; 63 or 65 digits, or a `g` among 64
// characters, are refused.
TEST(RuleSource, SchemaIdHexRoundTrip) {
  const std::string lower(64, 'a');
  const auto id = CwtSchemaId::from_hex(lower);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->to_hex(), lower);
  EXPECT_EQ(CwtSchemaId::from_hex(std::string(64, 'A')), id);
  EXPECT_FALSE(CwtSchemaId::from_hex(std::string(63, 'a')));
  EXPECT_FALSE(CwtSchemaId::from_hex(std::string(65, 'a')));
  EXPECT_FALSE(CwtSchemaId::from_hex(std::string(63, 'a') + "g"));
}

// `\r\n` counts as one break and a lone `\r` as another, so `\n\r\r\n` after `c` becomes three
// newlines, not four.
TEST(RuleSource, NormalizesLineEndings) {
  EXPECT_EQ(normalize_line_endings("a\r\nb\rc\n\r\r\n"), "a\nb\nc\n\n\n");
  EXPECT_EQ(normalize_line_endings("plain\n"), "plain\n");
}

// A byte-order mark selects UTF-8 or either UTF-16 order and is dropped. Without one, valid UTF-8
// stays as it is and other bytes are read as Windows-1252, so `\xE9` becomes é and `\x80` the euro
// sign. The UTF-16 inputs pass their length because a plain literal would end at its first zero
// byte.
TEST(RuleSource, DecodesMarksUtf16AndWindows1252) {
  EXPECT_EQ(decode_rule_text("\xEF\xBB\xBFx = 1"), "x = 1");
  EXPECT_EQ(decode_rule_text("\xEF\xBB\xBF"), "");
  EXPECT_EQ(decode_rule_text(std::string("\xFF\xFEx\0=\0", 6)), "x=");
  EXPECT_EQ(decode_rule_text(std::string("\xFE\xFF\0x", 4)), "x");
  EXPECT_EQ(decode_rule_text("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(decode_rule_text("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
}

}  // namespace
}  // namespace kelm::game::schema::source
