/*
 * Checks how the localisation files that several mods supply for one path become a single file,
 * byte for byte. Each table row lists mods with a precedence and raw content; a helper writes them
 * below a temporary directory and merges them, and the result is compared by kind and then by
 * bytes or message. Separate tests cover a file that cannot be read and the report of lines that
 * were dropped while the merge still succeeded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/merge/output/localisation_merge.h"
#include "testing/temp_dir.h"

namespace kelm::merge::output {
namespace {

using Kind = LocalisationMergeResult::Kind;

constexpr const char* kLocalisationPath = "localisation/x_l_english.yml";
// The UTF-8 byte order mark. Merged output starts with it exactly once, whether or not an input
// had one.
constexpr std::string_view kMark = "\xEF\xBB\xBF";

struct FileOf {
  std::string mod;
  std::uint64_t precedence;
  std::string bytes;
};

// Each file lands at <mod>/<path>, so mod names within one row must differ or the later file
// overwrites the earlier. Contributors are passed on in the listed order, unsorted, which lets the
// tables tell precedence from list order.
LocalisationMergeResult merge_files(const kelm::testing::TempDir& dir, const std::vector<FileOf>& files) {
  std::vector<LocalisationContributor> contributors;
  for (const auto& file : files) {
    dir.write(file.mod + "/" + kLocalisationPath, file.bytes);
    contributors.push_back(
        {file.mod, dir / file.mod, model::game_path::GamePathBuf::parse(kLocalisationPath).value(), file.precedence});
  }
  return merge_localisation_files(kLocalisationPath, contributors);
}

TEST(LocalisationMerge, MergedFiles) {
  struct Case {
    const char* label;
    std::vector<FileOf> files;
    std::string merged;  // after the mark
  };
  // Keys are taken from the highest precedence down, and the first line seen for a key stays. With
  // high (2) holding B, A and low (1) holding C, A, the output is B, A, C, and low's A with "x" is
  // dropped. The first row lists low before high, so list order alone would give the wrong answer
  // there.
  const std::vector<Case> cases = {
      {"higher precedence wins with its version and comment",
       {{"low", 1, "l_english:\n KEY:0 \"low\"\n"}, {"high", 2, "l_english:\n KEY:1 \"high\" # note\n"}},
       "l_english:\n KEY:1 \"high\" # note\n"},
      {"keys only the lower mod has come last",
       {{"high", 2, "l_english:\n B:0 \"b\"\n A:0 \"a\"\n"}, {"low", 1, "l_english:\n C:0 \"c\"\n A:0 \"x\"\n"}},
       "l_english:\n B:0 \"b\"\n A:0 \"a\"\n C:0 \"c\"\n"},
      {"equal precedence keeps the listed order",
       {{"first", 1, "l_english:\n K:0 \"first\"\n"}, {"second", 1, "l_english:\n K:0 \"second\"\n"}},
       "l_english:\n K:0 \"first\"\n"},
      {"the same key twice in one file: the first line wins",
       {{"m", 1, "l_english:\n K:0 \"one\"\n K:0 \"two\"\n"}}, "l_english:\n K:0 \"one\"\n"},
      {"CRLF, tabs and deep indentation",
       {{"m", 1, "l_english:\r\n\tA:0 \"a\"\r\n      B:0 \"b\"\r"}}, "l_english:\n A:0 \"a\"\n B:0 \"b\"\n"},
      {"a mark in the input is not doubled",
       {{"m", 1, std::string(kMark) + "l_english:\n A:0 \"a\"\n"}}, "l_english:\n A:0 \"a\"\n"},
      {"only a header", {{"m", 1, "l_english:\n"}}, "l_english:\n"},
      {"comments, blanks, lines before the header and a second header are skipped",
       {{"m", 1, "A:0 \"early\"\n# c\nl_english: # why\n\n # c\n l_german:\n B:0 \"b\"\n"}},
       "l_english:\n B:0 \"b\"\n"},
      {"a file without header adds nothing",
       {{"m", 2, "A:0 \"a\"\n"}, {"n", 1, "l_english:\n B:0 \"b\"\n"}}, "l_english:\n B:0 \"b\"\n"},
      {"\"l_:\" and a language with a blank are no headers",
       {{"m", 2, "l_:\n A:0 \"a\"\n"}, {"n", 1, "l_eng lish:\nl_english:\n B:0 \"b\"\n"}},
       "l_english:\n B:0 \"b\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new directory for each row, since several rows reuse the mod name m.
    kelm::testing::TempDir dir;
    const auto result = merge_files(dir, c.files);
    ASSERT_EQ(result.kind, Kind::Merged) << result.message;
    EXPECT_EQ(result.bytes, std::string(kMark) + c.merged);
  }
}

TEST(LocalisationMerge, Failures) {
  struct Case {
    const char* label;
    std::vector<FileOf> files;
    Kind kind;
    std::string message;
  };
  // A missing header is an error only when no contributor has one; a single file without a header
  // is skipped, as the table above shows. Languages are compared by exact letter case, so
  // l_english and l_English do not match even though neither file has any keys.
  const std::vector<Case> cases = {
      {"English and German",
       {{"a", 2, "l_english:\n A:0 \"a\"\n"}, {"b", 1, "l_german:\n A:0 \"a\"\n"}},
       Kind::LanguageMismatch,
       "localisation merge overlay for localisation/x_l_english.yml: language mismatch (a declares l_english, b "
       "declares l_german)"},
      {"letter case differs",
       {{"a", 2, "l_english:\n"}, {"b", 1, "l_English:\n"}},
       Kind::LanguageMismatch,
       "localisation merge overlay for localisation/x_l_english.yml: language mismatch (a declares l_english, b "
       "declares l_English)"},
      {"no header anywhere", {{"a", 1, "A:0 \"a\"\n"}}, Kind::Failure,
       "no l_<lang> header found in any contributor for localisation/x_l_english.yml"},
      {"no contributors", {}, Kind::Failure,
       "no l_<lang> header found in any contributor for localisation/x_l_english.yml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    kelm::testing::TempDir dir;
    const auto result = merge_files(dir, c.files);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.message, c.message);
  }
}

TEST(LocalisationMerge, AnUnreadableFileFails) {
  kelm::testing::TempDir dir;
  // The root directory is never created, so the read fails with "not found". The message must
  // carry the full path, the mod in brackets and the system's error text.
  const std::vector<LocalisationContributor> contributors = {
      {"gone", dir / "gone", model::game_path::GamePathBuf::parse(kLocalisationPath).value(), 1}};
  const auto result = merge_localisation_files(kLocalisationPath, contributors);
  EXPECT_EQ(result.kind, Kind::Failure);
  EXPECT_EQ(result.message, "failed to read " + (dir / "gone" / kLocalisationPath).string() +
                                " (gone): No such file or directory (os error 2)");
}

// Lines lost to an invalid key and a UTF-16 file are reported per file; merged bytes stay as
// they would be without the report.
TEST(LocalisationMerge, LostLinesAreReported) {
  kelm::testing::TempDir dir;
  // The explicit lengths keep the embedded zero bytes; built from the bare literal, the second
  // string would end after the l. FF FE is the little-endian UTF-16 byte order mark.
  const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("l\0_\0", 4);
  const auto result = merge_files(
      dir, {{"a", 3, "junk before = the header\nl_english:\n A:0 \"a\"\n bad key:0 \"x\"\n ok:0 \"o\"\n \xC3\xA9:0 \"e\"\n"},
            {"b", 2, utf16},
            {"c", 1, "l_english:\n C:0 \"c\"\n"}});
  ASSERT_EQ(result.kind, Kind::Merged) << result.message;
  EXPECT_EQ(result.bytes, std::string(kMark) + "l_english:\n A:0 \"a\"\n ok:0 \"o\"\n C:0 \"c\"\n");
  EXPECT_EQ(result.losses, (std::vector<LocalisationFileLoss>{{"a", kLocalisationPath, 2, 4, false},
                                                             {"b", kLocalisationPath, 0, 0, true}}));
}

}  // namespace
}  // namespace kelm::merge::output
