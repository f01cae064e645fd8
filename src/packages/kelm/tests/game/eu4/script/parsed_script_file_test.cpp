#include "game/eu4/script/parsed_script_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/eu4/script/parse_cache/parse_for_path.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::script {
namespace {

ParsedScriptFile parsed_at(std::string_view path, std::string text = {}) {
  auto parsed = parse_cache::parse_clausewitz_for_path(path, text);
  return ParsedScriptFile::create("mod", std::nullopt, std::move(parsed), false, std::move(text));
}

struct ClassifyCase {
  const char* path;
  const char* kind;
  const char* module;
};

class ScriptFileClassification : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ScriptFileClassification, KindAndModuleNameByPath) {
  const ClassifyCase& c = GetParam();
  const ParsedScriptFile file = parsed_at(c.path);
  EXPECT_EQ(file.file_kind, c.kind);
  EXPECT_EQ(file.module_name, c.module);
  EXPECT_EQ(classify_script_file(c.path), file.file_kind);
  EXPECT_EQ(file.relative_path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ScriptFileClassification,
    ::testing::Values(ClassifyCase{"events/a.txt", "events", "events"},
                      ClassifyCase{"common/scripted_effects/a.txt", "scripted_effects", "scripted_effects"},
                      // A tail module name takes the directories below the prefix, '-' made '_'.
                      ClassifyCase{"common/scripted_effects/my-dir/a.txt", "scripted_effects",
                                   "scripted_effects.my_dir"},
                      // The earlier family of the table wins.
                      ClassifyCase{"events/decisions/a.txt", "decisions", "decisions"},
                      ClassifyCase{"interface/x.gui", "ui", "ui"},
                      // A path equal to a prefix is not below it.
                      ClassifyCase{"events", "other", "other"},
                      ClassifyCase{"Events/a.txt", "other", "Events"},
                      ClassifyCase{"somedir/sub-x/x.txt", "other", "somedir.sub-x"},
                      ClassifyCase{"x.txt", "other", "other"}));

TEST(ParsedScriptFile, DiagnosticsBecomeIssuesWithTheFilesModAndPath) {
  const ParsedScriptFile file = parsed_at("events/a.txt", "a = { b = c\n");
  ASSERT_FALSE(file.parse_issues.empty());
  EXPECT_EQ(file.parse_issues[0].mod_id, "mod");
  EXPECT_EQ(file.parse_issues[0].path, "events/a.txt");
  EXPECT_GE(file.parse_issues[0].line, 1u);
  EXPECT_FALSE(file.parse_cache_hit);
}

// Reads go through the parse cache; each test gets a cache root of its own.
class ReadAndParseScriptFile : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("KELM_CACHE_ROOT", cache_.path().string()); }

  testing::TempDir cache_;
  testing::ScopedEnv env_;
};

TEST_F(ReadAndParseScriptFile, ReadsDigestsDecodesAndClassifies) {
  testing::TempDir dir;
  dir.write("events/e.txt", "\xEF\xBB\xBFnamespace = caf\xC3\xA9\n");
  const auto [file, digest] = read_and_parse_script_file("m", dir.path(), "events/e.txt");
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(digest->size_bytes, 21u);
  EXPECT_EQ(digest->content_hash.size(), 64u);
  EXPECT_EQ(file.source, "namespace = caf\xC3\xA9\n");  // the mark is dropped
  EXPECT_EQ(file.path, dir.path() / "events" / "e.txt");
  EXPECT_EQ(file.file_kind, "events");
  EXPECT_TRUE(file.parse_issues.empty());
  ASSERT_EQ(file.ast.statements.size(), 1u);
  EXPECT_EQ(file.ast.path, "events/e.txt");

  // The second read of the same bytes comes from the parse cache and is otherwise equal.
  EXPECT_FALSE(file.parse_cache_hit);
  const auto again = read_and_parse_script_file("m", dir.path(), "events/e.txt");
  EXPECT_EQ(again.second, digest);
  EXPECT_TRUE(again.first.parse_cache_hit);
  EXPECT_EQ(again.first.ast, file.ast);
  EXPECT_EQ(again.first.source, file.source);
  EXPECT_EQ(again.first.parse_issues, file.parse_issues);
}

TEST_F(ReadAndParseScriptFile, EmptyFileHasTheDigestOfNothing) {
  testing::TempDir dir;
  dir.write("events/empty.txt", "");
  const auto [file, digest] = read_and_parse_script_file("m", dir.path(), "events/empty.txt");
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(digest->content_hash, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(digest->size_bytes, 0u);
  EXPECT_TRUE(file.ast.statements.empty());
  EXPECT_TRUE(file.parse_issues.empty());
}

TEST_F(ReadAndParseScriptFile, MissingFileIsOneReadFailureIssueAndNoDigest) {
  testing::TempDir dir;
  const auto [file, digest] = read_and_parse_script_file("m", dir.path(), "common/scripted_effects/gone.txt");
  EXPECT_FALSE(digest.has_value());
  ASSERT_EQ(file.parse_issues.size(), 1u);
  const auto& issue = file.parse_issues[0];
  EXPECT_THAT(issue.message, ::testing::StartsWith("failed to read file: No such file or directory"));
  EXPECT_EQ(issue.line, 1u);
  EXPECT_EQ(issue.column, 1u);
  EXPECT_FALSE(issue.repair.has_value());
  EXPECT_FALSE(issue.isolation.has_value());
  EXPECT_TRUE(file.source.empty());
  EXPECT_TRUE(file.ast.statements.empty());
  EXPECT_EQ(file.ast.path, "common/scripted_effects/gone.txt");
  EXPECT_EQ(file.file_kind, "scripted_effects");  // still classified by its path
  EXPECT_FALSE(file.parse_cache_hit);
}

TEST_F(ReadAndParseScriptFile, DirectoryIsAReadFailure) {
  testing::TempDir dir;
  dir.write("events/sub/x.txt", "a = b");
  const auto [file, digest] = read_and_parse_script_file("m", dir.path(), "events/sub");
  EXPECT_FALSE(digest.has_value());
  ASSERT_EQ(file.parse_issues.size(), 1u);
  EXPECT_THAT(file.parse_issues[0].message, ::testing::StartsWith("failed to read file: "));
}

}  // namespace
}  // namespace kelm::game::eu4::script
