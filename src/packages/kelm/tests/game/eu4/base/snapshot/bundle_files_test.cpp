/*
 * Checks the two JSON files that go with a snapshot bundle: the installed metadata and the
 * vocabulary manifest. Metadata is written and read back, so its tests pin the exact layout, the
 * round trip and the error text with its position. The manifest is derived from a snapshot's
 * symbol definitions, sorted and freed of repeats, then written to disk together with a digest of
 * its text. Failures come back as error values, not exceptions.
 */
#include "kelm/game/eu4/base/snapshot/bundle_files.h"

#include <gtest/gtest.h>

#include "kelm/platform/hash/sha256.h"
#include "snapshot_samples.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

using model::semantic::SymbolKind;

InstalledBaseDataMetadata sample_metadata() {
  return InstalledBaseDataMetadata{"0.0.21", "eu4",       "1.37.5", "rules-x", "0.0.2", BaseDataSource::Download,
                                   "kelm-eu4-base-snapshot-1.37.5.bin", std::string(64, 'a'), std::string(64, 'b')};
}

TEST(SnapshotMetadata, WrittenLayoutIsExact) {
  // Field order, indents and the missing final newline are all fixed here. The two optional fields
  // that the sample leaves unset do not appear.
  EXPECT_EQ(serialize_metadata(sample_metadata()).value(),
            "{\n"
            "  \"snapshot_format_version\": \"0.0.21\",\n"
            "  \"game\": \"eu4\",\n"
            "  \"game_version\": \"1.37.5\",\n"
            "  \"analysis_rules_version\": \"rules-x\",\n"
            "  \"generated_by_cli_version\": \"0.0.2\",\n"
            "  \"source\": \"download\",\n"
            "  \"asset_name\": \"kelm-eu4-base-snapshot-1.37.5.bin\",\n"
            "  \"sha256\": \"" +
                std::string(64, 'a') +
                "\",\n"
                "  \"vocabulary_manifest_sha256\": \"" +
                std::string(64, 'b') +
                "\"\n"
                "}");
}

TEST(SnapshotMetadata, AbsentOptionalsAreLeftOutAndReadBackAsNone) {
  InstalledBaseDataMetadata m = sample_metadata();
  m.source = BaseDataSource::Build;
  m.asset_name.reset();
  m.sha256.reset();
  m.vocabulary_manifest_sha256.reset();
  const std::string text = serialize_metadata(m).value();
  // An unset optional is left out altogether, not written as null, and must read back as unset.
  EXPECT_EQ(text.find("asset_name"), std::string::npos);
  EXPECT_EQ(text.find("null"), std::string::npos);
  EXPECT_EQ(parse_metadata(text).value(), m);
  EXPECT_EQ(parse_metadata(serialize_metadata(sample_metadata()).value()).value(), sample_metadata());

  m.recovery_scorer = "scorer-x";
  const std::string with_scorer = serialize_metadata(m).value();
  EXPECT_NE(with_scorer.find("\"recovery_scorer\": \"scorer-x\""), std::string::npos) << with_scorer;
  EXPECT_EQ(parse_metadata(with_scorer).value(), m);

  m.semantic_indexer = "indexer-x";
  const std::string with_indexer = serialize_metadata(m).value();
  // The two keys must be adjacent and in this order.
  EXPECT_NE(with_indexer.find("\"recovery_scorer\": \"scorer-x\",\n  \"semantic_indexer\": \"indexer-x\""),
            std::string::npos)
      << with_indexer;
  EXPECT_EQ(parse_metadata(with_indexer).value(), m);
}

TEST(SnapshotMetadata, TextsAreEscapedAndNonAsciiKeptAndInvalidUtf8Refused) {
  InstalledBaseDataMetadata m = sample_metadata();
  // Covers the escaping cases in one value: quote, backslash, newline, a control byte and a
  // two-byte UTF-8 character.
  m.game_version = "a\"b\\c\n\x01\xC3\xA9";
  const std::string text = serialize_metadata(m).value();
  EXPECT_NE(text.find(R"("a\"b\\c\n\u0001)" "\xC3\xA9\""), std::string::npos) << text;
  EXPECT_EQ(parse_metadata(text).value().game_version, m.game_version);
  // The byte 0xFF cannot occur in UTF-8, so writing must fail and not substitute another
  // character.
  m.game_version = "\xFF";
  EXPECT_FALSE(serialize_metadata(m).has_value());
}

TEST(SnapshotMetadata, ReadingRules) {
  const std::string head = "{\"game\": \"eu4\", \"game_version\": \"1.37.5\", \"analysis_rules_version\": \"r\",\n"
                           " \"generated_by_cli_version\": \"0.0.2\"";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // Unknown keys are skipped whatever their value, and null counts as absent for an optional
  // field. Columns start at 1. A bad value or repeated key is reported where it begins, a missing
  // field just past the closing brace: {"game": "eu4"} has 15 characters, so the error names
  // column 16.
  const Case cases[] = {
      {head + ", \"source\": \"build\", \"extra\": {\"x\": [1, 2.5e3, true, null]}}", ""},
      {head + ", \"source\": \"build\", \"sha256\": null}", ""},
      {head + "}", "missing field `source` at line 2 column 38"},
      {"{\"game\": \"eu4\"}", "missing field `game_version` at line 1 column 16"},
      {head + ", \"source\": \"build\", \"game\": \"x\"}", "duplicate field `game` at line 2 column 58"},
      {head + ", \"source\": \"local\"}", "unknown variant `local`, expected `build` or `download` at line 2 column 49"},
      {head + ", \"source\": 3}", "invalid type: number, expected a string at line 2 column 49"},
      {head + ", \"source\": \"build\"} x", "trailing characters at line 2 column 58"},
      {"[]", "invalid type: sequence, expected struct InstalledBaseDataMetadata at line 1 column 1"},
      {"{\"game\": \"eu4\",", "EOF while parsing an object at line 1 column 16"},
      {"", "EOF while parsing a value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto read = parse_metadata(c.text);
    // The message, and with it read.error(), is evaluated only when the check fails, which is when
    // an error exists. In the other branch an unexpected success becomes the text "read", so it
    // shows up as a mismatch.
    if (c.error.empty()) EXPECT_TRUE(read.has_value()) << c.text << "\n" << read.error();
    else EXPECT_EQ(read.has_value() ? std::string("read") : read.error(), c.error) << c.text;
  }
  auto without_version = parse_metadata(head + ", \"source\": \"download\"}");
  ASSERT_TRUE(without_version);
  // A missing format version is no error, unlike the other missing fields above. It reads as an
  // empty string, which callers can tell apart from a real version.
  EXPECT_EQ(without_version->snapshot_format_version, "");
  EXPECT_EQ(without_version->source, BaseDataSource::Download);
}

TEST(SnapshotMetadata, DeepNestingIsRefusedNotRecursed) {
  // The nesting sits under an unknown key, so the depth limit has to hold for skipped values as
  // well. Without a limit, a recursive reader could exhaust the stack at 100000 levels.
  const std::string deep = "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto read = parse_metadata(deep);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("recursion limit exceeded"), std::string::npos);
}

BaseSymbolDefinition definition(SymbolKind kind, std::string id, std::string module) {
  BaseSymbolDefinition d;
  d.kind = kind;
  d.id = std::move(id);
  d.module = std::move(module);
  // Differs from the id on purpose: a manifest entry takes its name from the id, and this text
  // would show up if it took the name field.
  d.name = "ignored";
  return d;
}

TEST(VocabularyManifest, EntriesAreSortedByKindNameModuleWithoutRepeats) {
  BaseAnalysisSnapshot s = testing::sample_snapshot();
  // Nine definitions give eight entries, because effect `e` in module `z` occurs twice. Effect `e`
  // in module `a` stays, since the module is part of an entry's identity. "B.1" sorts before "b.1"
  // because the comparison is by byte and keeps case.
  s.symbol_definitions = {
      definition(SymbolKind::TriggeredModifier, "tm", "m"), definition(SymbolKind::Event, "b.1", "events"),
      definition(SymbolKind::Event, "B.1", "events"),       definition(SymbolKind::ScriptedEffect, "e", "z"),
      definition(SymbolKind::ScriptedEffect, "e", "a"),     definition(SymbolKind::ScriptedEffect, "e", "z"),
      definition(SymbolKind::Decision, "d", "decisions"),   definition(SymbolKind::DiplomaticAction, "da", "x"),
      definition(SymbolKind::ScriptedTrigger, "t", "x"),
  };
  const VocabularyManifest m = build_vocabulary_manifest(s);
  const std::vector<VocabularyEntry> expected = {
      {SymbolKind::Decision, "d", "decisions"},    {SymbolKind::DiplomaticAction, "da", "x"},
      {SymbolKind::Event, "B.1", "events"},         {SymbolKind::Event, "b.1", "events"},
      {SymbolKind::ScriptedEffect, "e", "a"},       {SymbolKind::ScriptedEffect, "e", "z"},
      {SymbolKind::ScriptedTrigger, "t", "x"},      {SymbolKind::TriggeredModifier, "tm", "m"},
  };
  EXPECT_EQ(m.entries, expected);
}

TEST(VocabularyManifest, WrittenLayoutIsExactAndDigestMatchesTheFile) {
  BaseAnalysisSnapshot s = testing::sample_snapshot();
  s.analysis_rules_version = "r";
  s.symbol_definitions = {definition(SymbolKind::Event, "test.1", "events")};
  kelm::testing::TempDir dir;
  const auto path = dir / "vocabulary-manifest.json";
  const std::string digest = write_vocabulary_manifest(path, s).value();
  const std::string text = kelm::testing::slurp(path);
  EXPECT_EQ(text,
            "{\n"
            "  \"manifest_version\": \"0.0.21\",\n"
            "  \"game\": \"eu4\",\n"
            "  \"game_version\": \"1.37.5\",\n"
            "  \"analysis_rules_version\": \"r\",\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"kind\": \"Event\",\n"
            "      \"name\": \"test.1\",\n"
            "      \"module\": \"events\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // The returned digest must be that of the file's exact bytes, so a change in layout changes it
  // even when the entries stay the same.
  EXPECT_EQ(digest, platform::hash::sha256_hex(text));
  // Writing over an existing file succeeds, and the same snapshot gives the same digest again.
  EXPECT_EQ(write_vocabulary_manifest(path, s).value(), digest);

  s.symbol_definitions.clear();
  // An empty list stays on one line, with no break between the brackets.
  EXPECT_NE(serialize_vocabulary_manifest(build_vocabulary_manifest(s)).value().find("\"entries\": []\n}"),
            std::string::npos);
}

TEST(VocabularyManifest, WriteFailureNamesThePath) {
  kelm::testing::TempDir dir;
  // The parent directory does not exist, and the writer must report that instead of creating it.
  const auto path = dir / "missing" / "vocabulary-manifest.json";
  auto written = write_vocabulary_manifest(path, testing::sample_snapshot());
  ASSERT_FALSE(written);
  // rfind with position 0 can match only at the start, so this is a prefix test. The cause after
  // the colon is left open.
  EXPECT_EQ(written.error().rfind("failed to write vocabulary manifest " + path.string() + ": ", 0), 0u);
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot
