/*
 * Checks how reviewed edits and digests recorded for input files are matched with the bytes on
 * disk, turned into final bytes and installed in the tree store. The fixture writes one file,
 * enters it in the inventory and the store, and builds inputs bound to its SHA256. The tests load
 * or apply those inputs and read back the error, the final bytes, the report or the store. The
 * last test needs no fixture: it works on the path-to-digest bindings that tie a run to its
 * sources.
 */
#include "kelm/merge/transform/input/reviewed_inputs.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kelm/platform/hash/sha256.h"
#include "testing/temp_dir.h"

namespace kelm::merge::transform::input {
namespace {

using project::transform::SourceEdit;

constexpr std::string_view kPath = "common/x.txt";

// One mod with one file, known to the inventory and its tree store.
class ReviewedInputsTest : public ::testing::Test {
 protected:
  // Puts the same file in three places: on disk, in the inventory and in the store. The stored
  // tree gets no source text or statements, so digests and edit ranges can only be checked against
  // the file on disk. Assigning to the path's entry replaces its contributor list, so a second
  // call leaves one contributor, not two.
  void put(std::string_view bytes) {
    bytes_ = std::string(bytes);
    tmp_.write(std::string("modA/") + std::string(kPath), bytes_);
    inventory_.documents[std::string(kPath)] = {
        kelm::input::resolve::InventoryContributor{.contributor = "modA", .root = tmp_ / "modA", .path = std::string(kPath),
                                                   .precedence = 1}};
    game::eu4::script::ParsedScriptFile tree;
    tree.mod_id = "modA";
    tree.relative_path = std::string(kPath);
    tree.ast.path = std::string(kPath);
    inventory_.semantic_snapshot_inputs.insert_loaded(std::make_shared<const game::eu4::script::ParsedScriptFile>(tree));
  }
  // Hashes the raw bytes of the latest put(), before any decoding, so an input built earlier goes
  // stale once put() runs again.
  std::string sha() const { return platform::hash::sha256_hex(bytes_); }
  // Call after put(), because the digest is taken here. The input holds one repair, no plain
  // sources and no policy callback; `policy` is the word that shows up in messages and report
  // lines.
  ReviewedInputs repair(std::vector<SourceEdit> edits, std::string policy = "syntax") const {
    return ReviewedInputs{{}, {{"modA", std::string(kPath), sha(), std::move(edits)}}, std::move(policy), {}};
  }
  // Folds both outcomes into one string so that a table can compare them: "ok" on success,
  // otherwise the displayed error.
  std::string load_error(const std::vector<ReviewedInputs>& inputs) const {
    auto loaded = load_reviewed_inputs(inventory_, inputs);
    return loaded ? std::string("ok") : loaded.error().display();
  }
  // Gives an empty string on failure or when the document count is not one, so the caller's
  // comparison fails instead of indexing a missing document. The error text is streamed only when
  // the expectation fails, which keeps error() from being called on a success.
  std::string final_text(const std::vector<ReviewedInputs>& inputs) const {
    auto loaded = load_reviewed_inputs(inventory_, inputs);
    EXPECT_TRUE(loaded.has_value()) << loaded.error().display();
    if (!loaded || loaded->documents.size() != 1) return {};
    const auto& bytes = loaded->documents[0].final_bytes;
    return std::string(bytes.begin(), bytes.end());
  }

  kelm::testing::TempDir tmp_;
  kelm::input::resolve::InputInventory inventory_;
  std::string bytes_;
};

TEST_F(ReviewedInputsTest, EditsAndEntriesThatAreRefused) {
  put("a = yes\nb = no\n");
  const std::string at = "validation error in common/x.txt: ";
  struct Case {
    const char* name;
    std::vector<ReviewedInputs> inputs;
    std::string expected;
  };
  // Ranges exclude their end, so 4..5 followed by 5..5 is accepted while two insertions at 5
  // collide. In this text 4..7 holds `yes`; the expected `no!` has the same length, so that case
  // fails on content alone. The policy case uses a valid edit, which leaves the callback's message
  // as the one reason to refuse.
  const Case cases[] = {
      {"no inputs", {}, "ok"},
      {"empty lists", {ReviewedInputs{{}, {}, "culture", {}}}, "ok"},
      {"two insertions at offset 5", {repair({{5, 5, "", "x"}, {5, 5, "", "y"}})},
       at + "repair edits overlap in the original source"},
      {"an edit ending at 5, then one starting at 5", {repair({{4, 5, "y", "n"}, {5, 5, "", "o"}})}, "ok"},
      {"expected text differs", {repair({{4, 7, "no!", "yes"}})},
       at + "repair at UTF-8 range 4..7 does not match its expected original text"},
      {"a stale digest",
       {ReviewedInputs{{{"modA", std::string(kPath), std::string(64, 'a')}}, {}, "culture", {}}},
       at + fmt::format("stale culture decision for `modA:common/x.txt`: expected SHA256 {}, observed {}",
                        std::string(64, 'a'), platform::hash::sha256_hex(std::string_view("a = yes\nb = no\n")))},
      {"not a game path", {ReviewedInputs{{{"modA", "../x.txt", ""}}, {}, "syntax", {}}},
       "validation error in modA:../x.txt: reviewed syntax source is not a game path: "},
      {"another mod's file", {ReviewedInputs{{{"modB", std::string(kPath), ""}}, {}, "syntax", {}}},
       at + "reviewed syntax source `modB:common/x.txt` is not an enabled input"},
      {"the policy refuses",
       {ReviewedInputs{{}, repair({{4, 7, "yes", "no"}}).repairs, "culture",
                       [](const auto&, const auto&) { return std::optional<std::string>("culture says no"); }}},
       at + "culture says no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = load_error(c.inputs);
    // The game-path error's own wording follows the prefix.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected);
    // The prefix comparison alone would accept any text that starts with "ok", so success is
    // compared in full.
    if (c.expected == "ok") EXPECT_EQ(got, "ok");
  }
}

TEST_F(ReviewedInputsTest, EditsFromSeveralRepairsFormOneList) {
  put("a = yes\nb = no\n");
  const SourceEdit edit{4, 7, "yes", "no"};
  ReviewedInputs input = repair({edit});
  // push_back may take an element of its own vector, even when the vector has to grow.
  input.repairs.push_back(input.repairs[0]);  // the same edit listed twice
  // Both ranges count from the original text: `no` is at 12..14 although the first edit shortens
  // the text by one byte. Had the repeated 4..7 edit not been folded into one, it would overlap
  // itself.
  input.repairs[1].edits.push_back({12, 14, "no", "yes"});
  auto loaded = load_reviewed_inputs(inventory_, std::vector{input});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  ASSERT_EQ(loaded->documents.size(), 1u);
  const auto& bytes = loaded->documents[0].final_bytes;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a = no\nb = yes\n");
  ASSERT_EQ(loaded->reports.size(), 1u);
  // The counts are those of each repair as listed, 1 and 2, not of the merged list.
  EXPECT_EQ(loaded->reports[0].lines,
            (std::vector<std::string>{fmt::format("accepted syntax repair: modA:common/x.txt SHA256 {} (1 edits)", sha()),
                                      fmt::format("accepted syntax repair: modA:common/x.txt SHA256 {} (2 edits)", sha())}));
  // The binding keeps the digest of the original bytes, not of the repaired ones.
  EXPECT_EQ(loaded->reports[0].bindings.at(tmp_ / "modA" / "common" / "x.txt"), sha());
}

TEST_F(ReviewedInputsTest, RepairedFilesKeepTheirEncoding) {
  put("a = \"caf\xE9\"\nb = no\n");  // windows-1252
  // Offsets count UTF-8 bytes of the decoded text. The accented letter is one byte on disk but two
  // in UTF-8, so `no` starts at 16 here and at 15 in the file.
  EXPECT_EQ(final_text({repair({{16, 18, "no", "yes"}})}), "a = \"caf\xE9\"\nb = yes\n");

  // UTF-16 (little-endian, with its mark) cannot be written back.
  std::string utf16 = "\xFF\xFE";
  // Each ASCII character becomes its own byte followed by a zero byte. The edit's range 4..6 does
  // match the decoded `no`, so only the way back to bytes can fail.
  for (const char c : std::string_view("a = no\n")) utf16 += std::string{c, '\0'};
  put(utf16);
  EXPECT_EQ(load_error({repair({{4, 6, "no", "ok"}})}),
            "validation error in common/x.txt: the repaired file cannot be written back in its own encoding");
}

TEST_F(ReviewedInputsTest, ParseProblemsInsideAndOutsideTheTouchedStatements) {
  put("a = yes\nk = { a = }\n");
  // Outside the edit: the parser's own repair is applied to the final bytes.
  EXPECT_EQ(final_text({repair({{4, 7, "yes", "no"}})}), "a = no\nk = {  }\n");
  // Inside a touched statement the reviewed repair must leave no problem.
  const std::string refused = load_error({repair({{14, 14, "", " "}})});
  EXPECT_EQ(refused.rfind("validation error in common/x.txt: syntax repair still has parse errors: [ParseIssue {", 0), 0u)
      << refused;
}

TEST_F(ReviewedInputsTest, InstalledReplacementsReachTheStore) {
  put("a = yes\n");
  // Unlike loading, applying changes the inventory, so the store must answer with the repaired
  // text and bytes afterwards.
  auto reports = apply_reviewed_inputs(inventory_, std::vector{repair({{4, 7, "yes", "no"}})});
  ASSERT_TRUE(reports.has_value()) << reports.error().display();
  const auto& store = inventory_.semantic_snapshot_inputs;
  EXPECT_EQ(store.source_text("modA", kPath), "a = no\n");
  EXPECT_EQ(store.final_bytes("modA", kPath), (std::vector<std::uint8_t>{'a', ' ', '=', ' ', 'n', 'o', '\n'}));
  EXPECT_TRUE(store.overrides_path(kPath));
}

TEST(SourceBindings, BindingsAgreeOrFail) {
  kelm::testing::TempDir tmp;
  const auto file = tmp.write("f.txt", "one");
  const std::vector<std::uint8_t> one{'o', 'n', 'e'};
  const std::vector<std::uint8_t> two{'t', 'w', 'o'};
  SourceBindings run;
  ASSERT_TRUE(bind_source(run, file, one).has_value());
  // Binding the same file to the same bytes again is no conflict.
  ASSERT_TRUE(bind_source(run, file, one).has_value());
  const std::string incompatible =
      "validation error in " + file.string() + ": transformations bind incompatible versions of the same source";
  EXPECT_EQ(bind_source(run, file, two).error().display(), incompatible);

  SourceBindings other;
  // g.txt is never written, so binding works from the bytes passed in and needs no file on disk.
  ASSERT_TRUE(bind_source(other, tmp / "g.txt", one).has_value());
  ASSERT_TRUE(bind_source(other, file, two).has_value());
  EXPECT_EQ(bind_reviewed_sources(run, other).error().display(), incompatible);
  // The g.txt entry conflicts with nothing, yet it must stay out too: a merge takes all bindings
  // or none.
  EXPECT_EQ(run.size(), 1u);  // nothing merged

  // The file still holds `one`, so this also shows that the refused bindings left the first digest
  // in place.
  EXPECT_TRUE(verify_reviewed_sources(run).has_value());
  EXPECT_TRUE(verify_reviewed_sources({}).has_value());
  // A file that is gone is reported in the same way as one whose content changed.
  std::filesystem::remove(file);
  EXPECT_EQ(verify_reviewed_sources(run).error().display(),
            "validation error in " + file.string() +
                ": reviewed source changed after analysis; analyze and review the updated input again");
}

}  // namespace
}  // namespace kelm::merge::transform::input
