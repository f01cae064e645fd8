// The hover of documents in merged mods built on disk by the test: which mod root is found,
// when the provenance sidecar is believed, how its ids are shown, and how the schema's hover
// joins it.

#include "kelm/editor/hover/document_hover.h"
#include "kelm/editor/hover/provenance_hover.h"
#include "kelm/platform/hash/blake3.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kelm::game::eu4::editor::hover {
namespace {

namespace fs = std::filesystem;
using kelm::testing::TempDir;

// The first definition covers bytes 0 to 27, and the second starts at 29 after the newline. The
// tests rely on this when they pick cursor offsets and check the hover's range.
constexpr std::string_view kIdeas = "my_ideas = {\n  start = { }\n}\nother_ideas = { }\n";
constexpr std::string_view kIdeasPath = "common/ideas/zzz.txt";
// An id with an entry in `mod_names` is shown as the name with the id in brackets. `my_mod` has no
// entry, so the id stands alone, with its underscore escaped for Markdown.
constexpr std::string_view kMergedFrom = "**Merge sources**\n\nMerged from Better Ideas (1001), my\\_mod";

// Builds a version 1 sidecar recording `my_ideas` for one file. The digest is taken from `bytes`,
// not from the file on disk, so a case can pass other text to make the two disagree, or change
// `game_path` to record another file.
std::string artifact_for(std::string_view bytes, std::string_view game_path = kIdeasPath) {
  return R"({"version": 1, "files": {")" + std::string(game_path) + R"(": {"content_hash": ")" +
         kelm::platform::hash::blake3_hex(bytes) +
         R"(", "definitions": {"my_ideas": ["1001", "my_mod"]}}}, "mod_names": {"1001": "Better Ideas"}})";
}

// This shape maps paths straight to definitions and ids. It holds no digest to compare with the
// text, so the cases using it depend on the file times instead, and with no mod names the ids are
// shown bare.
std::string older_shape() { return R"({"common/ideas/zzz.txt": {"my_ideas": ["1001"]}})"; }

// Well-formed JSON arrays inside one another: a depth of 3 gives `[[[]]]`.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A merged mod in `dir`: its descriptor, the ideas document and the sidecar.
fs::path write_mod(const TempDir& dir, const std::string& sidecar, std::string_view game_path = kIdeasPath) {
  // The sidecar is written before the document, so cases that depend on file times must call `age`
  // afterwards to fix which of the two is older.
  dir.write("mod/descriptor.mod", "name = \"merged\"\n");
  dir.write("mod/.kelm/kelm-provenance.json", sidecar);
  return dir.write("mod/" + std::string(game_path), kIdeas);
}

// Moves the time back from its present value. A gap of several seconds keeps the order clear even
// where file times are coarse.
void age(const fs::path& p, std::chrono::seconds by) { fs::last_write_time(p, fs::last_write_time(p) - by); }

struct ProvenanceCase {
  const char* name;
  // Builds the tree and returns the document's path.
  std::function<fs::path(const TempDir&)> build;
  // Empty when no hover may appear.
  std::optional<std::string_view> markdown;
  // The text as the editor holds it, which may differ from the file on disk. It comes last with a
  // default so that most rows can leave it out.
  std::string text = std::string(kIdeas);
};

class ProvenanceHovers : public ::testing::TestWithParam<ProvenanceCase> {};

TEST_P(ProvenanceHovers, AppearOnlyForAnUneditedRecordedDefinition) {
  const auto& c = GetParam();
  const TempDir dir;
  const auto document = c.build(dir);
  // Offset 3 lies within the key `my_ideas`. No rules are passed, so whatever hover appears comes
  // from the sidecar alone.
  const auto hover = document_hover(document, std::nullopt, c.text, 3, nullptr, nullptr);
  ASSERT_EQ(hover.has_value(), c.markdown.has_value());
  if (!hover) return;
  EXPECT_EQ(hover->markdown, *c.markdown);
  // The whole definition, the first statement.
  EXPECT_EQ(hover->range.start.offset, 0u);
  // The end is exclusive: byte 28, the newline right after the closing brace.
  EXPECT_EQ(hover->range.end.offset, kIdeas.find("\nother"));
}

INSTANTIATE_TEST_SUITE_P(
    MergedMods, ProvenanceHovers,
    ::testing::Values(
        ProvenanceCase{"ArtifactWithOneNamedMod", [](const TempDir& d) { return write_mod(d, artifact_for(kIdeas)); },
                       kMergedFrom},
        ProvenanceCase{"UnsavedEdit", [](const TempDir& d) { return write_mod(d, artifact_for(kIdeas)); },
                       std::nullopt, std::string(kIdeas) + "# typed\n"},
        ProvenanceCase{"DigestOfOtherBytes",
                       [](const TempDir& d) { return write_mod(d, artifact_for("my_ideas = { }\n")); }, std::nullopt},
        ProvenanceCase{"OtherVersion",
                       [](const TempDir& d) {
                         auto sidecar = artifact_for(kIdeas);
                         // The first `1,` in the sidecar is the version number, so this turns it
                         // into version 2 and leaves the digest correct.
                         sidecar.replace(sidecar.find("1,"), 2, "2,");
                         return write_mod(d, sidecar);
                       },
                       std::nullopt},
        ProvenanceCase{"OlderShapeNotOlderThanTheDocument",
                       [](const TempDir& d) {
                         const auto document = write_mod(d, older_shape());
                         // Makes the document 10 seconds older than the sidecar, as if untouched
                         // since the merge. The record is then shown, but worded as unverified.
                         age(document, std::chrono::seconds(10));
                         return document;
                       },
                       "**Recorded merge sources**\n\nMod IDs: 1001\n\nFrom the last merge; the current file's content "
                       "is not verified by this record."},
        ProvenanceCase{"OlderShapeOlderThanTheDocument",
                       [](const TempDir& d) {
                         const auto document = write_mod(d, older_shape());
                         // Now the document is the newer file and may have changed since the
                         // merge, so the record is not shown.
                         age(d / "mod/.kelm/kelm-provenance.json", std::chrono::seconds(10));
                         return document;
                       },
                       std::nullopt},
        ProvenanceCase{"DefinitionKeyWrittenTwice",
                       [](const TempDir& d) {
                         // The digest, the file and the editor's text all agree on this doubled
                         // document, which leaves the repeated key as the reason for having no
                         // hover.
                         const std::string twice = std::string(kIdeas) + "my_ideas = { }\n";
                         write_mod(d, artifact_for(twice));
                         // Replaces the `kIdeas` document that `write_mod` has just put at this
                         // path.
                         return d.write("mod/common/ideas/zzz.txt", twice);
                       },
                       std::nullopt, std::string(kIdeas) + "my_ideas = { }\n"},
        ProvenanceCase{"UnclosedBlock",
                       [](const TempDir& d) {
                         // The digest is made from the unclosed text itself, so a mismatch cannot
                         // be what suppresses the hover.
                         write_mod(d, artifact_for("my_ideas = {\n"));
                         return d.write("mod/common/ideas/zzz.txt", "my_ideas = {\n");
                       },
                       std::nullopt, "my_ideas = {\n"},
        ProvenanceCase{"SidecarOverSixteenMebibytes",
                       [](const TempDir& d) {
                         auto sidecar = artifact_for(kIdeas);
                         // Spaces after the closing brace keep the JSON valid, so size is the sole
                         // difference: 16,777,217 bytes, one over the limit.
                         sidecar.resize(16 * 1024 * 1024 + 1, ' ');
                         return write_mod(d, sidecar);
                       },
                       std::nullopt},
        ProvenanceCase{"SidecarOfSixteenMebibytes",
                       [](const TempDir& d) {
                         auto sidecar = artifact_for(kIdeas);
                         // Exactly 16,777,216 bytes is still accepted, which fixes the limit as
                         // inclusive.
                         sidecar.resize(16 * 1024 * 1024, ' ');
                         return write_mod(d, sidecar);
                       },
                       kMergedFrom},
        ProvenanceCase{"SidecarLinkLeavingTheRoot",
                       [](const TempDir& d) {
                         // The empty sidecar is a placeholder that gets the `.kelm` directory
                         // created.
                         const auto document = write_mod(d, "");
                         // The link's target holds a record that would match the document, so the
                         // case turns on its place beside `mod` instead of inside it.
                         const auto outside = d.write("outside.json", artifact_for(kIdeas));
                         // The placeholder must go first, since `create_symlink` fails if the path
                         // already exists.
                         fs::remove(d / "mod/.kelm/kelm-provenance.json");
                         fs::create_symlink(outside, d / "mod/.kelm/kelm-provenance.json");
                         return document;
                       },
                       std::nullopt},
        ProvenanceCase{"SidecarNestedTooDeep",
                       [](const TempDir& d) {
                         auto sidecar = artifact_for(kIdeas);
                         // Position 1 is just after the opening brace, so `deep` becomes the first
                         // member and the JSON stays well formed. Its 200 levels are what make the
                         // sidecar unacceptable; the record after it is intact.
                         sidecar.insert(1, R"("deep": )" + nested(200) + ", ");
                         return write_mod(d, sidecar);
                       },
                       std::nullopt},
        ProvenanceCase{"SidecarWithTrailingText",
                       [](const TempDir& d) { return write_mod(d, artifact_for(kIdeas) + " x"); }, std::nullopt},
        ProvenanceCase{"FamilyKeyedByAField",
                       [](const TempDir& d) { return write_mod(d, artifact_for(kIdeas, "events/x.txt"), "events/x.txt"); },
                       std::nullopt},
        ProvenanceCase{"NearestRootHoldsTheSidecar",
                       [](const TempDir& d) {
                         // `inner` has a sidecar but no descriptor, and still counts as the mod
                         // root ahead of `outer`. The recorded path is therefore relative to
                         // `inner`.
                         d.write("outer/descriptor.mod", "name = \"outer\"\n");
                         d.write("outer/inner/.kelm/kelm-provenance.json", artifact_for(kIdeas));
                         return d.write("outer/inner/common/ideas/zzz.txt", kIdeas);
                       },
                       kMergedFrom},
        ProvenanceCase{"NearestRootIsTheDescriptorsDirectory",
                       [](const TempDir& d) {
                         // This record would match if the search went on to `outer`, as its path
                         // is relative to that directory. The descriptor in `inner` ends the
                         // search there, where no sidecar exists.
                         d.write("outer/.kelm/kelm-provenance.json", artifact_for(kIdeas, "inner/common/ideas/zzz.txt"));
                         d.write("outer/inner/descriptor.mod", "name = \"inner\"\n");
                         return d.write("outer/inner/common/ideas/zzz.txt", kIdeas);
                       },
                       std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProvenanceHovers, NeedACursorInsideADefinition) {
  const TempDir dir;
  const auto document = write_mod(dir, artifact_for(kIdeas));
  // Without a cursor offset there is no definition to look up, even though the sidecar matches the
  // text.
  EXPECT_FALSE(document_hover(document, std::nullopt, kIdeas, std::nullopt, nullptr, nullptr));
  // Past the first definition, on the one the sidecar does not record.
  EXPECT_FALSE(document_hover(document, std::nullopt, kIdeas, kIdeas.find("other"), nullptr, nullptr));
}

TEST(ProvenanceHovers, FollowTheSchemaHoverAndTakeItsRange) {
  const auto rules = schema::EditorSchema::active();
  // Stops the test with the loader's message, as `rules` is dereferenced further down.
  ASSERT_TRUE(rules) << rules.error();
  const TempDir dir;
  // A key the rules describe in words.
  constexpr std::string_view kDescribed = "my_ideas = {\n  start = { has_banners = yes }\n}\n";
  write_mod(dir, artifact_for(kDescribed));
  // Overwrites the document from `write_mod`, so that the file, the digest and the text passed
  // below are the same.
  const auto document = dir.write("mod/" + std::string(kIdeasPath), kDescribed);
  const auto key = kDescribed.find("has_banners");
  // One byte into the key, which is also inside the recorded `my_ideas` block, so both hovers
  // apply at this offset.
  const auto hover = document_hover(document, std::nullopt, kDescribed, key + 1, &*rules, nullptr);
  ASSERT_TRUE(hover);
  // The schema's part is checked by its opening words and the sidecar's part by its end, so the
  // rest of the rule's description may vary.
  EXPECT_TRUE(hover->markdown.starts_with("**has_banners**\n\nCountry can raise Banners Special Unit"))
      << hover->markdown;
  EXPECT_TRUE(hover->markdown.ends_with("\n\n---\n\n" + std::string(kMergedFrom))) << hover->markdown;
  // The joined hover covers just the key under the cursor, unlike the sidecar's hover alone, which
  // covers the whole definition.
  EXPECT_EQ(hover->range.start.offset, key);
  EXPECT_EQ(hover->range.end.offset, key + std::string_view("has_banners").size());
}

TEST(MarkdownEscape, ControlsBecomeSpacesAndPunctuationIsEscaped) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  // The third row holds the first and last character of each of the four ASCII punctuation ranges,
  // so a bound that is off by one shows up. The row with a NUL passes its length of 8, because a
  // plain literal would end at that byte. U+0085 takes two bytes but becomes one space, and
  // letters beyond ASCII pass through whole.
  const Case cases[] = {
      {"my_mod", "my\\_mod"},
      {"a*b`c[d]e", "a\\*b\\`c\\[d\\]e"},
      {"!/:@[`{~", "\\!\\/\\:\\@\\[\\`\\{\\~"},
      {"tab\there\nnl", "tab here nl"},
      {std::string_view("nul\0del\x7f", 8), "nul del "},
      {"c1\xC2\x85x\xC2\xA0y", "c1 x\xC2\xA0y"},  // U+0085 is a control, U+00A0 is not
      {"Mod \xC3\xA9t\xC3\xA9 2", "Mod \xC3\xA9t\xC3\xA9 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_markdown(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace kelm::game::eu4::editor::hover
