/*
 * Checks what ParsedScriptFile::make works out from a path and how it turns parse diagnostics into
 * issues. The tests build their files through one helper, so only the path and the diagnostics
 * vary between them.
 */
#include "kelm/game/eu4/script/parsed_script_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::game::eu4::script {
namespace {

// The syntax tree has no statements, so what the tests see comes from the path, the diagnostics or
// the fixed arguments.
ParsedScriptFile make_at(const std::string& path, std::vector<parser::ParseDiagnostic> diagnostics = {}) {
  return ParsedScriptFile::make("mod", std::nullopt, {parser::AstFile{path, {}}, std::move(diagnostics)}, false, "");
}

TEST(ParsedScriptFile, ClassifiesByFamilyOrFallsBackToTheParentDirectories) {
  const auto ideas = make_at("common/ideas/x.txt");
  ASSERT_NE(ideas.content_family, nullptr);
  EXPECT_EQ(ideas.content_family->id.as_str(), "common/ideas");
  EXPECT_EQ(ideas.file_kind.as_str(), classify_script_file("common/ideas/x.txt").as_str());
  EXPECT_EQ(ideas.relative_path, "common/ideas/x.txt");

  // A bare file name has no directories to name a module after, so it becomes "other". With
  // directories, slashes turn into dots: "some-dir/sub/x.txt" gives "some-dir.sub".
  const auto root = make_at("x-y.txt");
  EXPECT_EQ(root.content_family, nullptr);
  EXPECT_EQ(root.file_kind.as_str(), "other");
  EXPECT_EQ(root.module_name, "other");
  EXPECT_EQ(make_at("some-dir/sub/x.txt").module_name, "some-dir.sub");
  EXPECT_EQ(classify_script_file("some-dir/sub/x.txt").as_str(), "other");
}

TEST(ParsedScriptFile, DiagnosticsBecomeIssuesInOrder) {
  parser::ParseDiagnostic a;
  a.message = "first";
  a.span.start = parser::Span{3, 4, 20};
  parser::ParseDiagnostic b;
  b.message = "second";
  b.repair = model::document::SourceRepair{};
  const auto file = make_at("events/x.txt", {a, b});
  ASSERT_EQ(file.parse_issues.size(), 2u);
  EXPECT_EQ(file.parse_issues[0].message, "first");
  EXPECT_EQ(file.parse_issues[0].line, 3u);
  EXPECT_EQ(file.parse_issues[0].column, 4u);
  EXPECT_EQ(file.parse_issues[0].path, "events/x.txt");
  EXPECT_EQ(file.parse_issues[0].mod_id, "mod");
  EXPECT_TRUE(file.parse_issues[1].repair.has_value());
}

}  // namespace
}  // namespace kelm::game::eu4::script
