/*
 * Checks reading a script from disk, from raw bytes through decoding to the parsed file and the
 * digest that is returned beside it. Files are written under mod_, and parse results are kept
 * under cache_. Since the cache starts out empty for each test, the first read of a file is a miss
 * and a repeated read can be told apart by parse_cache_hit.
 */
#include "kelm/game/eu4/script/script_file_reading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kelm/platform/hash/blake3.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::script {
namespace {

// Points the parse cache at a fresh directory for the test and restores the variable after.
class ScriptFileReading : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("KELM_CACHE_ROOT", cache_.path().string()); }
  testing::TempDir cache_;
  testing::TempDir mod_;
  // Declared last and so destroyed first: the variable is put back before the directory it names
  // is removed.
  testing::ScopedEnv env_;
};

TEST_F(ScriptFileReading, MissingFileIsOneReadIssue) {
  const auto [file, digest] = read_and_parse_script_file("m", mod_.path(), "events/missing.txt");
  // A missing digest marks the failed read. A file that exists but is empty does have one, as the
  // next test shows.
  EXPECT_FALSE(digest);
  EXPECT_TRUE(file.source.empty());
  EXPECT_TRUE(file.ast.statements.empty());
  EXPECT_FALSE(file.parse_cache_hit);
  EXPECT_EQ(file.path, mod_ / "events/missing.txt");
  ASSERT_EQ(file.parse_issues.size(), 1u);
  const auto& issue = file.parse_issues[0];
  // Just the start of the message is compared, which leaves the rest of its wording free.
  EXPECT_TRUE(issue.message.starts_with("failed to read file: No such file or directory")) << issue.message;
  EXPECT_EQ(issue.line, 1u);
  EXPECT_EQ(issue.column, 1u);
  EXPECT_FALSE(issue.repair || issue.isolation);
  EXPECT_EQ(file.module_name, "events");  // derived from the path all the same
}

TEST_F(ScriptFileReading, EmptyFileHasTheDigestOfNothing) {
  mod_.write("common/ideas/empty.txt", "");
  const auto [file, digest] = read_and_parse_script_file("m", mod_.path(), "common/ideas/empty.txt");
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->size_bytes, 0u);
  EXPECT_EQ(digest->content_hash, platform::hash::blake3_hex(std::string_view()));
  EXPECT_TRUE(file.ast.statements.empty());
  EXPECT_TRUE(file.parse_issues.empty());
}

TEST_F(ScriptFileReading, SecondReadIsACacheHitAndOtherwiseEqual) {
  // The byte E9 followed by a space is not valid UTF-8, so this file exercises the fallback
  // decoding as well. The source then holds the two bytes C3 A9.
  mod_.write("common/ideas/x.txt", "g = { start = { a = 1 } }\n\xE9 = 2\n");
  const auto first = read_and_parse_script_file("m", mod_.path(), "common/ideas/x.txt");
  const auto second = read_and_parse_script_file("m", mod_.path(), "common/ideas/x.txt");
  EXPECT_FALSE(first.first.parse_cache_hit);
  EXPECT_TRUE(second.first.parse_cache_hit);
  // The digests agree, and so must the tree and the issues below: a result from the cache may
  // differ from a fresh parse in the hit flag alone.
  EXPECT_EQ(first.second, second.second);
  EXPECT_EQ(first.first.ast, second.first.ast);
  EXPECT_EQ(first.first.parse_issues, second.first.parse_issues);
  EXPECT_EQ(first.first.source, "g = { start = { a = 1 } }\n\xC3\xA9 = 2\n");  // windows-1252 decoded
  EXPECT_EQ(first.first.file_kind.as_str(), "ideas");
  EXPECT_EQ(parse_script_file("m", mod_.path(), "common/ideas/x.txt").ast, first.first.ast);
}

}  // namespace
}  // namespace kelm::game::eu4::script
