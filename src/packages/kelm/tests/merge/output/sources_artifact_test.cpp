/*
 * Checks the reader that accepts a sources artifact in either of two shapes: the full provenance
 * record, or a bare map from file to definitions to mods. The record is tried first and the bare
 * map is the fallback, and the result is a variant that the tests inspect. When neither shape
 * fits, the caller gets one general message, whereas read_merge_provenance_artifact, which reads
 * the record alone, names the field at fault.
 */
#include "kelm/merge/output/sources_artifact.h"

#include <gtest/gtest.h>

namespace kelm::merge::output {
namespace {

using model::game_path::GamePathBuf;

constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum SourcesArtifact";

// Members may come in any order, and an unknown one is skipped with all its content, even the
// repeated x inside extra. White space after the document is allowed.
TEST(SourcesArtifactTest, ReadsTheProvenanceRecordInEitherForm) {
  const std::string object = R"({
    "mod_names": {"1": "Mod One"},
    "extra": [1, {"x": 1, "x": 2}],
    "files": {"common/ideas/a.txt": {"definitions": {"idea_a": ["1", "2"]}, "content_hash": "abc"}},
    "version": 1
  })";
  const auto a = read_sources_artifact(object + " \r\n\t");
  ASSERT_TRUE(a) << a.error().message;
  const auto& record = std::get<model::merge::MergeProvenanceArtifact>(a->value);
  EXPECT_EQ(record.version, 1u);
  EXPECT_EQ(record.mod_names.at("1"), "Mod One");
  const auto& file = record.files.at(*GamePathBuf::parse("common/ideas/a.txt"));
  EXPECT_EQ(file.content_hash, "abc");
  EXPECT_EQ(file.definitions.at("idea_a"), (std::vector<std::string>{"1", "2"}));

  // In array form the order carries the meaning: version, files, mod_names for the record, and
  // content_hash, definitions for a file.
  const auto array = read_sources_artifact(R"([1, {"a.txt": ["h", {"d": []}]}, {}])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(std::get<model::merge::MergeProvenanceArtifact>(array->value).files.size(), 1u);
  EXPECT_EQ(read_merge_provenance_artifact(R"([1, {}, {}])")->version, 1u);
}

// The top level has no version, files or mod_names, so it cannot be a record and its keys are read
// as game paths.
TEST(SourcesArtifactTest, FallsBackToBareDefinitions) {
  const auto bare = read_sources_artifact(R"({"events/a.txt": {"ev.1": ["mod_a"]}})");
  ASSERT_TRUE(bare) << bare.error().message;
  ASSERT_TRUE(std::holds_alternative<BareSources>(bare->value));
  EXPECT_EQ(bare->definitions().at(*GamePathBuf::parse("events/a.txt")).at("ev.1"),
            (std::vector<std::string>{"mod_a"}));
}

// The version must fit in 32 unsigned bits: 4294967296 is 2^32, one past the largest value. An
// array needs exactly three elements, so two and four both fail.
TEST(SourcesArtifactTest, RefusesWhatMatchesNeitherShape) {
  const std::string cases[] = {
      // A duplicate or missing member spoils the record; the values are no definitions maps either.
      R"({"version": 1, "version": 1, "files": {}, "mod_names": {}})",
      R"({"version": 1, "files": {}})",
      R"({"version": -1, "files": {}, "mod_names": {}})",
      R"({"version": 4294967296, "files": {}, "mod_names": {}})",
      R"([1, {}])",
      R"([1, {}, {}, {}])",
      R"({"../x": {}})",
      R"({"a.txt": {"d": ["x"]}, "a.txt": {"d": ["y"]}})",
      R"({"a.txt": {"d": ["x"], "d": []}})",
      R"({"a.txt": {"d": [1]}})",
      R"("text")",
  };
  for (const auto& c : cases) {
    const auto r = read_sources_artifact(c);
    ASSERT_FALSE(r) << c;
    EXPECT_EQ(r.error().display(), kNoVariant) << c;
  }
  // Invalid JSON and trailing content fail with the JSON reader's own message.
  for (const char* bad : {"{", "{} x", "", "[1,]"}) {
    const auto r = read_sources_artifact(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().display(), kNoVariant) << bad;
    EXPECT_NE(r.error().display().find("parse error"), std::string::npos) << r.error().display();
  }
  // Brackets balance here, so the refusal comes from the depth of 10000 levels and not from broken
  // syntax.
  EXPECT_FALSE(read_sources_artifact(std::string(10000, '[') + std::string(10000, ']')));
}

}  // namespace
}  // namespace kelm::merge::output

namespace kelm::merge::output {
namespace {

// Faults inside a file entry are prefixed with its path, while a missing top-level member is named
// without a prefix.
TEST(SourcesArtifactTest, ProvenanceEntriesNameTheFieldAtFault) {
  // Puts one file entry into an otherwise valid record, so that the entry is the only possible
  // cause of an error.
  const auto wrap = [](std::string_view entry) {
    return std::string(R"({"version": 1, "mod_names": {}, "files": {"common/a.txt": )") + std::string(entry) + "}}";
  };
  const struct {
    std::string_view entry;
    std::string_view message;
  } cases[] = {
      {R"({"content_hash": "h"})", "common/a.txt: missing field `definitions`"},
      {R"({"definitions": {}})", "common/a.txt: missing field `content_hash`"},
      {R"({"content_hash": "h", "content_hash": "i", "definitions": {}})", "common/a.txt: duplicate field `content_hash`"},
  };
  for (const auto& c : cases) {
    const auto r = read_merge_provenance_artifact(wrap(c.entry));
    ASSERT_FALSE(r) << c.entry;
    EXPECT_EQ(r.error().display(), c.message);
  }
  const auto extra = read_merge_provenance_artifact(wrap(R"({"content_hash": "h", "definitions": {}, "later": [1]})"));
  ASSERT_TRUE(extra) << extra.error().display();
  EXPECT_TRUE(extra->files.begin()->second.definitions.empty());
  EXPECT_EQ(read_merge_provenance_artifact(R"({"version": 1, "files": {}})").error().display(),
            "missing field `mod_names`");
}

}  // namespace
}  // namespace kelm::merge::output
