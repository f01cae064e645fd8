// The review text and the review file checks of `merge`.
#include "kelm_cli/cli/handler/merge/review_file.h"
#include "kelm_cli/cli/handler/merge/review_text.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kelm_cli::cli::handler::merge {
namespace {

using kelm::merge::review::ReviewContributor;
using kelm::merge::review::ReviewDisposition;
using kelm::merge::review::ReviewSummary;
using kelm::merge::review::ReviewUnit;
using kelm::testing::TempDir;

// Builds a unit with a fixed family, strategy and summary, which the expected texts repeat; tests
// add outputs, contributors and notes where they need them.
ReviewUnit unit(std::string path, ReviewDisposition disposition) {
  ReviewUnit u;
  // Made before the path is moved from; the other way round, the id would lose its path.
  u.id = "file:" + path;
  u.path = std::move(path);
  u.family = "common/ideas";
  u.disposition = disposition;
  u.strategy = "structural_merge";
  u.summary = "merged";
  return u;
}

// Counts total, safe, copy and deferred from the units. The other counters keep their defaults, so
// a test with another disposition sets them itself.
ReviewSummary review_of(std::vector<ReviewUnit> units) {
  ReviewSummary review;
  for (const ReviewUnit& u : units) {
    ++review.summary.total;
    if (u.disposition == ReviewDisposition::Safe) ++review.summary.safe;
    if (u.disposition == ReviewDisposition::Copy) ++review.summary.copy;
    if (u.disposition == ReviewDisposition::Deferred) ++review.summary.deferred;
  }
  // Moved only after the loop, which still reads the units.
  review.units = std::move(units);
  return review;
}

// The search resumes one character after each match, so overlapping matches would count too; the
// bracketed markers used here cannot overlap themselves.
std::size_t occurrences(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// Fixes the whole layout. Outputs, contributors and notes get lines only when a unit has them, as
// the bare second unit shows. Zero counts stay in the header, but with no open decisions there is
// no line for them.
TEST(MergeReviewText, HeaderUnitAndFatalErrors) {
  ReviewUnit u = unit("common/ideas/a.txt", ReviewDisposition::Safe);
  u.output_paths = {"common/ideas/a.txt", "common/ideas/b.txt"};
  // The third value, such as {"x"}, and the closing flag do not reach the text, which shows name,
  // id and precedence.
  u.contributors = {ReviewContributor{"base", "Europa Universalis IV", {}, 0, true},
                    ReviewContributor{"111", "Mod One", {"x"}, 2, false}};
  u.notes = {"first note"};
  ReviewUnit bare = unit("common/ideas/c.txt", ReviewDisposition::Copy);
  const std::vector<std::string> fatal = {"validation failed"};
  const std::string text = render_review_text("blocked", fatal, review_of({u, bare}), false);
  EXPECT_EQ(text,
            "Kelm Merge Review\n"
            "status: blocked\n"
            "units: 2\n"
            "  safe: 1\n"
            "  copy: 1\n"
            "  needs_user_choice: 0\n"
            "  unsupported_input: 0\n"
            "  engine_failure: 0\n"
            "  deferred: 0\n"
            "fatal errors:\n"
            "  - validation failed\n"
            "review units:\n"
            "- [safe] common/ideas/a.txt\n"
            "  id: file:common/ideas/a.txt\n"
            "  family: common/ideas\n"
            "  kind: file\n"
            "  strategy: structural_merge\n"
            "  summary: merged\n"
            "  output: common/ideas/a.txt\n"
            "  output: common/ideas/b.txt\n"
            "  contributors: Europa Universalis IV (base, precedence 0), Mod One (111, precedence 2)\n"
            "  note: first note\n"
            "- [copy] common/ideas/c.txt\n"
            "  id: file:common/ideas/c.txt\n"
            "  family: common/ideas\n"
            "  kind: file\n"
            "  strategy: structural_merge\n"
            "  summary: merged\n");
}

// Units are counted by disposition; the decisions they hold are counted as the dialog numbers its
// questions, on a line of their own.
TEST(MergeReviewText, HeaderCountsOpenDecisionsBesideTheUnits) {
  // A single unit holds all 27 decisions, so the two numbers in the header differ widely.
  ReviewSummary review = review_of({unit("missions/k.txt", ReviewDisposition::NeedsUserChoice)});
  // review_of does not count this disposition.
  review.summary.needs_user_choice = 1;
  review.summary.open_decisions = 27;
  const std::string text = render_review_text("committable_with_deferrals", {}, review, false);
  // The fragment spans adjoining lines, which fixes the place of the decision line between the
  // counters and the unit list.
  EXPECT_NE(text.find("  needs_user_choice: 1\n  unsupported_input: 0\n  engine_failure: 0\n  deferred: 0\n"
                      "open decisions: 27 (one question per conflicting definition)\nreview units:\n"),
            std::string::npos)
      << text;
}

// The limit of 20 holds for each disposition on its own: 25 safe units leave 5 over and 22
// deferred ones leave 2, while the 3 copies are shown in full and are not named in the remainder.
TEST(MergeReviewText, ShowsTwentyUnitsOfEachDispositionUnlessAllAreAsked) {
  std::vector<ReviewUnit> units;
  for (int i = 0; i < 25; ++i) units.push_back(unit("s" + std::to_string(i), ReviewDisposition::Safe));
  for (int i = 0; i < 3; ++i) units.push_back(unit("c" + std::to_string(i), ReviewDisposition::Copy));
  for (int i = 0; i < 22; ++i) units.push_back(unit("d" + std::to_string(i), ReviewDisposition::Deferred));
  const ReviewSummary review = review_of(units);

  const std::string shown = render_review_text("ready_to_commit", {}, review, false);
  EXPECT_EQ(occurrences(shown, "- [safe]"), 20u);
  EXPECT_EQ(occurrences(shown, "- [copy]"), 3u);
  EXPECT_EQ(occurrences(shown, "- [deferred]"), 20u);
  EXPECT_EQ(shown.find("fatal errors:"), std::string::npos);
  // Deferred comes before safe although the safe units were added first, so the remainder does not
  // follow the order of the units.
  EXPECT_TRUE(shown.ends_with("additional review units (not displayed):\n"
                              "  2 more deferred units\n"
                              "  5 more safe units\n"
                              "Pass --review-all to display every unit before committing.\n"))
      << shown;

  // The last argument lifts the limit, and with nothing held back the closing section disappears.
  const std::string all = render_review_text("ready_to_commit", {}, review, true);
  EXPECT_EQ(occurrences(all, "- [safe]"), 25u);
  EXPECT_EQ(occurrences(all, "- [deferred]"), 22u);
  EXPECT_EQ(all.find("additional review units"), std::string::npos);

  const std::string few = render_review_text("ready_to_commit", {}, review_of({unit("a", ReviewDisposition::Safe)}), false);
  EXPECT_EQ(few.find("additional review units"), std::string::npos);
}

// Names are printed as they stand: a comma is not escaped, and an empty name leaves just the space
// before the bracket. The largest 64-bit precedence is printed in full.
TEST(MergeReviewText, ContributorLines) {
  const std::vector<ReviewContributor> contributors = {{"1", "A, with comma", {}, 5, false}, {"2", "", {}, 18446744073709551615u, false}};
  EXPECT_EQ(contributor_lines(contributors),
            (std::vector<std::string>{"A, with comma (1, precedence 5)", " (2, precedence 18446744073709551615)"}));
  EXPECT_TRUE(contributor_lines({}).empty());
}

// Reads in binary mode, so the closing newline is compared exactly as written.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MergeReviewFile, TargetChecks) {
  TempDir dir;
  const auto out = dir / "merged";
  std::filesystem::create_directories(out / "sub");
  std::filesystem::create_directory_symlink(out, dir / "link_to_out");
  dir.write("earlier.json", "{\n  \"schema\": \"kelm.merge_review.v1\",\n  \"units\": []\n}\n");
  // Near misses for an existing review: another schema version here, then the right string in an
  // array and not under the `schema` key, then an empty file and plain text.
  dir.write("other.json", "{\"schema\": \"kelm.merge_review.v2\"}");
  dir.write("array.json", "[\"kelm.merge_review.v1\"]");
  dir.write("empty.json", "");
  dir.write("notes.txt", "plain text");
  // A directory gives an error of the check itself, not the refusal to overwrite.
  std::filesystem::create_directory(dir / "a_directory");

  const std::string outside = "is inside --out";
  const std::string refused = "is an existing file that is not a kelm merge review; refusing to overwrite it";
  struct Case {
    std::filesystem::path review;
    std::string error;  // empty: accepted
  } cases[] = {
      {out, outside},
      {out / "review.json", outside},
      {out / "sub" / "deeper" / "review.json", outside},
      {dir / "link_to_out" / "review.json", outside},
      {dir / "merged2.json", ""},
      {dir / "earlier.json", ""},
      {dir / "missing" / "parents" / "review.json", ""},
      {dir / "other.json", refused},
      {dir / "array.json", refused},
      {dir / "empty.json", refused},
      {dir / "notes.txt", refused},
      {dir / "a_directory", "cannot check --review-json"},
      {"", "cannot make an empty path absolute"},
  };
  // A target that does not exist passes, even when its parent directories are missing; that
  // problem only shows when the file is written.
  for (const Case& c : cases) {
    const auto checked = check_review_json_target(c.review, out);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.review << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.review;
      EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.review << ": " << checked.error();
    }
  }
  // The table looks for a fragment of each message; this case fixes the complete wording, with
  // both paths.
  const auto inside = check_review_json_target(out / "r.json", out);
  EXPECT_EQ(inside.error(), "--review-json " + (out / "r.json").string() + " is inside --out " + out.string() +
                                "; write the review outside the merge output");
}

// The document is written with a newline added at its end. A target inside an input root is
// refused, just as one inside the output is by the check above.
TEST(MergeReviewFile, WritesTheDocumentOutsideOutputAndInputs) {
  TempDir dir;
  const auto out = dir / "merged";
  const auto mod = dir / "mods" / "one";
  std::filesystem::create_directories(mod);
  // The `game` directory is never created, so a root that does not exist must not upset the check.
  const std::vector<std::filesystem::path> roots = {dir / "game", mod};

  const auto review = dir / "review.json";
  ASSERT_TRUE(write_review_file("{\n  \"schema\": \"kelm.merge_review.v1\"\n}", roots, review, out).has_value());
  EXPECT_EQ(read_text(review), "{\n  \"schema\": \"kelm.merge_review.v1\"\n}\n");
  // An earlier review is replaced.
  ASSERT_TRUE(write_review_file("{\"schema\": \"kelm.merge_review.v1\", \"n\": 2}", roots, review, out).has_value());
  // This write succeeds because the file left by the first one carries the review schema; after
  // another kind of document it would be refused.
  EXPECT_EQ(read_text(review), "{\"schema\": \"kelm.merge_review.v1\", \"n\": 2}\n");

  // The mod directory is the second root, so the check has to go past the first, and the message
  // names the root that matched.
  const auto in_mod = write_review_file("{}", roots, mod / "review.json", out);
  ASSERT_FALSE(in_mod.has_value());
  EXPECT_EQ(in_mod.error(), "--review-json " + (mod / "review.json").string() + " is inside the read-only input " +
                                mod.string() + "; write the review elsewhere");
  // The refusal comes before the file is created, which leaves the input directory untouched.
  EXPECT_FALSE(std::filesystem::exists(mod / "review.json"));

  // Missing parent directories are not created. The comparison stops at the colon, since the cause
  // that follows is left open.
  const auto no_parent = write_review_file("{}", roots, dir / "absent" / "review.json", out);
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_TRUE(no_parent.error().starts_with("failed to write merge review " + (dir / "absent" / "review.json").string() + ": "))
      << no_parent.error();
}

}  // namespace
}  // namespace kelm_cli::cli::handler::merge
