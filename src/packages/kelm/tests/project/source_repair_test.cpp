/*
 * Pins the rules for source repair entries and the forms they are stored and hashed in. An entry
 * names a mod, a file, the sha256 of that file and a list of edits, each replacing a byte range
 * whose expected text is recorded. The tests follow an entry from proposal through validation to
 * TOML, which the project reader must read back equal, and to a digest that ignores order. Edit
 * offsets count UTF-8 bytes of the decoded text, while the sha256 covers the raw file bytes.
 */
#include "kelm/project/repairs/source_repair.h"

#include <gtest/gtest.h>

#include "kelm/platform/hash/blake3.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/project/raw_project.h"

namespace kelm::project::repairs {
namespace {

using transform::SourceEdit;
// Has the right shape for a sha256 but belongs to no file here. That is enough, because
// validate_repairs gets only the entries and checks the digest's form.
const std::string kSha(64, 'c');

// The default edit replaces a `}` at bytes 0 to 1 with nothing and is valid, so a test needs to
// state only the field it is about.
SourceRepairEntry entry(std::string mod, std::string file, std::string sha = kSha,
                        std::vector<SourceEdit> edits = {{0, 1, "}", ""}}) {
  return {std::move(mod), std::move(file), std::move(sha), std::move(edits)};
}

TEST(ValidateRepairs, ChecksEachEntryInOrder) {
  // An empty message marks a valid list. Extensions are compared without regard to case: `.TXT`
  // passes and `.LUA` is refused. Entries count as duplicates by mod and file alone, so a
  // different sha256 does not help, while two mods may each repair the same path.
  const struct {
    std::vector<SourceRepairEntry> entries;
    std::string_view message;  // after "invalid repair configuration: "
  } cases[] = {
      {{entry("m", "common/x.TXT")}, ""},
      {{entry("m", "interface/x.gui"), entry("n", "interface/x.gui")}, ""},
      {{entry("", "common/x.txt")}, "mod must be a nonempty contributor identity"},
      {{entry("m ", "common/x.txt")}, "mod must be a nonempty contributor identity"},
      {{entry("m", "/common/x.txt")}, "file `/common/x.txt`: invalid game path `/common/x.txt`: the path is absolute or has a platform prefix"},
      {{entry("m", "common/../x.txt")}, "file `common/../x.txt`: invalid game path `common/../x.txt`: the path has a `..` component"},
      {{entry("m", "localisation/x_l_english.yml")}, "file `localisation/x_l_english.yml` must be a Clausewitz script: not Lua, localisation, CSV or JSON"},
      {{entry("m", "map/x.csv")}, "file `map/x.csv` must be a Clausewitz script: not Lua, localisation, CSV or JSON"},
      {{entry("m", "x.json")}, "file `x.json` must be a Clausewitz script: not Lua, localisation, CSV or JSON"},
      {{entry("m", "common/x.LUA")}, "file `common/x.LUA` must be a Clausewitz script: not Lua, localisation, CSV or JSON"},
      {{entry("m", "common/x")}, "file `common/x` must be a Clausewitz script: not Lua, localisation, CSV or JSON"},
      {{entry("m", "common/x.txt", std::string(63, 'c'))}, "sha256 must contain 64 lowercase hexadecimal digits"},
      {{entry("m", "common/x.txt", std::string(65, 'c'))}, "sha256 must contain 64 lowercase hexadecimal digits"},
      {{entry("m", "common/x.txt", "C" + std::string(63, 'c'))}, "sha256 must contain 64 lowercase hexadecimal digits"},
      {{entry("m", "common/x.txt"), entry("m", "common/x.txt", std::string(64, 'd'))}, "duplicate repair entry for m:common/x.txt"},
      {{entry("m", "common/x.txt", kSha, {})}, "a repair must contain at least one edit"},
  };
  for (const auto& c : cases) {
    const auto ok = validate_repairs(c.entries);
    if (c.message.empty()) {
      EXPECT_TRUE(ok) << ok.error();
    } else {
      ASSERT_FALSE(ok) << c.message;
      EXPECT_EQ(ok.error(), "invalid repair configuration: " + std::string(c.message));
    }
  }
}

// A range is half-open, and `end - start` must equal the byte length of the expected text. `é` is
// two bytes, so 0 to 1 fails and 0 to 2 passes.
TEST(ValidateEdits, RangesThenOverlaps) {
  constexpr std::string_view kRange = "repair range must match the UTF-8 byte length of expected text";
  constexpr std::string_view kOverlap = "repair edits overlap or share an insertion position";
  // An insertion at 10 may follow an edit of 8 to 10, which ends where it begins. It may not share
  // its start with an edit of 10 to 12, nor with another insertion at 10, as the order of the two
  // would then be undefined.
  const struct {
    std::vector<SourceEdit> edits;
    std::string_view message;
  } cases[] = {
      {{{10, 10, "", "x"}}, ""},
      {{{5, 3, "", ""}}, kRange},
      {{{0, 1, "é", ""}}, kRange},  // two bytes
      {{{0, 2, "é", ""}}, ""},
      {{{10, 10, "", "x"}, {10, 10, "", "y"}}, kOverlap},
      {{{10, 12, "ab", ""}, {10, 10, "", "y"}}, kOverlap},
      {{{8, 10, "ab", ""}, {10, 10, "", "y"}}, ""},
      {{{8, 10, "ab", ""}, {9, 11, "bc", ""}}, kOverlap},
      // A bad range is reported before an overlap, whatever the list order.
      {{{0, 2, "ab", ""}, {1, 3, "bc", ""}, {20, 10, "", ""}}, kRange},
  };
  for (const auto& c : cases) {
    const auto ok = validate_edits(c.edits);
    EXPECT_EQ(ok ? "" : ok.error(), c.message);
  }
}

// The strings hold what a TOML basic string must escape: quotes, backslashes, a newline and the
// control characters 0x01 and 0x7F. Non-ASCII letters are written as they are.
TEST(RepairsToml, ReadsBackEqualThroughTheProjectReader) {
  const std::vector<SourceRepairEntry> entries{
      entry("mod \"q\" \\ é", "common/x.txt", kSha,
            {{3, 3, "", "a\tb\nc\x01\x7f"}, {0, 2, "\"\\", "ü"}}),
      entry("other", "events/y.txt"),
  };
  const std::string text = repairs_toml(entries);
  EXPECT_TRUE(text.starts_with("[[repairs]]\nmod = \"mod \\\"q\\\" \\\\ é\"\nfile = ")) << text;
  const auto raw = read_raw_project(text);
  ASSERT_TRUE(raw) << raw.error().display() << "\n" << text;
  EXPECT_EQ(raw->repairs, entries);
  // An empty list is still written as an explicit key, not as empty text.
  EXPECT_EQ(repairs_toml({}), "repairs = []\n");
}

// The digest is BLAKE3 over a compact JSON array of the entries, so an empty list hashes `[]`.
// Entries and the edits inside them are put into a fixed order first, which is why `a_swapped` and
// the reversed list change nothing.
TEST(RepairsDigest, IsIndependentOfOrder) {
  EXPECT_EQ(repairs_digest({}), platform::hash::blake3_hex(std::string_view("[]")));
  const auto a = entry("a", "common/x.txt", kSha, {{0, 1, "x", ""}, {4, 4, "", "y"}});
  const auto a_swapped = entry("a", "common/x.txt", kSha, {{4, 4, "", "y"}, {0, 1, "x", ""}});
  const auto b = entry("b", "common/x.txt");
  EXPECT_EQ(repairs_digest(std::vector{a, b}), repairs_digest(std::vector{b, a_swapped}));
  EXPECT_NE(repairs_digest(std::vector{a}), repairs_digest(std::vector{b}));
  const std::string json =
      R"([{"mod":"q\"\\\u0001é","file":"common/x.txt","sha256":")" + kSha +
      R"(","edits":[{"start":0,"end":1,"expected":"\n","replacement":"\t"}]}])";
  EXPECT_EQ(repairs_digest(std::vector{entry("q\"\\\x01é", "common/x.txt", kSha, {{0, 1, "\n", "\t"}})}),
            platform::hash::blake3_hex(json));
}

TEST(ProposedRepairEntry, OffsetsIntoDecodedTextDigestOverBytes) {
  // "é" in windows-1252 is one byte 0xE9; decoded it is two UTF-8 bytes, so the brace moves.
  const std::string bytes = "name = \"\xE9\"\n}\nb = c\n";
  // In the decoded text the brace is at offset 12; in `bytes` it is at 11, because `é` takes one
  // byte there.
  const std::size_t brace = std::string_view("name = \"é\"\n").size();
  const auto proposed = proposed_repair_entry("mod", "common/x.txt", bytes,
                                              model::document::SourceRepairEdit::RemovedClosingBrace, brace);
  ASSERT_TRUE(proposed);
  EXPECT_EQ(proposed->sha256, platform::hash::sha256_hex(bytes));
  ASSERT_EQ(proposed->edits.size(), 1u);
  EXPECT_EQ(proposed->edits[0].start, brace);
  EXPECT_EQ(proposed->edits[0].expected, "}");
  EXPECT_TRUE(validate_repairs(std::vector{*proposed}));
  // Offset 0 holds the `n` of `name`, not a closing brace, so there is nothing to remove and no
  // entry is proposed.
  EXPECT_FALSE(proposed_repair_entry("mod", "common/x.txt", bytes,
                                     model::document::SourceRepairEdit::RemovedClosingBrace, 0));
}

}  // namespace
}  // namespace kelm::project::repairs
