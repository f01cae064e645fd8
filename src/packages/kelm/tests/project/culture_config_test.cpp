/*
 * Checks three contracts of the culture configuration: validate() returns success or an error with
 * pinned text, identity() returns a digest that follows content and ignores listing order, and
 * rename_identity_before() gives renames a strict order. Small builders produce valid entries, and
 * a case overrides just the arguments it is about. Validation cases sit in tables of input and
 * message that a loop runs through. The digest test first pins two literal values, then compares
 * configurations that differ in order or in content.
 */
#include "kelm/project/cultures/culture_config.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelm::project::cultures {
namespace {

// Both values have the accepted form of 64 lowercase hexadecimal digits and differ from each
// other, so a case can bind one file to two digests without tripping over the format rule.
const std::string kSha(64, 'a');
const std::string kOtherSha(64, 'b');
constexpr std::string_view kFile = "common/cultures/00_cultures.txt";

// The defaults pass validation, so a case spells out just the fields that matter to it. The braces
// fill the entry by position, and five strings in a row give the compiler nothing to catch a
// changed member order with.
CultureRenameEntry rename(std::string from, std::string to, std::string mod = "m", std::string file = std::string(kFile),
                          std::string sha = kSha) {
  return {std::move(from), std::move(to), std::move(mod), std::move(file), std::move(sha)};
}

// The default edit covers bytes 0 to 1 and expects `x`, which is one byte long, so range and text
// agree. The file is fixed at kFile, which makes two repairs for the same mod collide.
CultureRepairEntry repair(std::string mod = "m", std::string sha = kSha,
                          std::vector<transform::SourceEdit> edits = {{0, 1, "x", "y"}}) {
  return {std::move(mod), std::string(kFile), std::move(sha), std::move(edits)};
}

// Mod, file, callee and parameter are fixed, so two decisions with the same value describe the
// same call whatever `follow` says. A second value is needed to get two distinct calls.
CultureParameterDecision decision(bool follow, std::string value = "swedish") {
  return {"m", "events/people.txt", "set_people", "culture", std::move(value), follow};
}

// Conflicts are judged across entries. Two mods may both map a to b, but a to b and a to c clash,
// and so do a to b and c to b. Within one mod even an identical repetition is refused. Renames and
// repairs share one digest binding per mod and file, so a repair with kOtherSha clashes with a
// rename that uses kSha.
TEST(CultureConfigValidate, ChecksRenamesThenRepairs) {
  // The byte escapes probe the text rules. In a file name the control characters 0x01, 0x7f and
  // U+0085 are refused, as is a leading space or no-break space, while a name starting with U+00E9
  // passes. The same letter is refused as a culture identity. The last row has a range from 2 to
  // 1, which ends before it starts.
  const struct {
    CultureConfig config;
    std::string_view message;  // after "invalid culture configuration: "
  } cases[] = {
      {{{rename("a", "b")}, {repair()}}, ""},
      {{{rename("a", "b", "")}, {}}, "mod must be a nonempty contributor identity"},
      {{{rename("a", "b", " m")}, {}}, "mod must be a nonempty contributor identity"},
      {{{rename("a", "b", "m", "common/cultures/sub/x.txt")}, {}}, "file must be a literal common/cultures/<filename>.txt path"},
      {{{rename("a", "b", "m", "common/cultures/x.yml")}, {}}, "file must be a literal common/cultures/<filename>.txt path"},
      {{{rename("a", "b", "m", "common/cultures/.txt")}, {}}, "file must be a literal common/cultures/<filename>.txt path"},
      {{{rename("a", "b", "m", "common/cultures/a:b.txt")}, {}}, "file must be a literal common/cultures/<filename>.txt path"},
      {{{rename("a", "b", "m", "common/cultures/x.TXT")}, {}}, "file must be a literal common/cultures/<filename>.txt path"},
      {{{rename("a", "b", "m", "Common/cultures/x.txt")}, {}}, "file must be a literal common/cultures/<filename>.txt path"},
      {{{rename("a", "b", "m", "common/cultures/a\x01.txt")}, {}}, "file must be a literal common/cultures/<filename>.txt path"},
      {{{rename("a", "b", "m", "common/cultures/a\x7f.txt")}, {}}, "file must be a literal common/cultures/<filename>.txt path"},
      {{{rename("a", "b", "m", "common/cultures/a\xc2\x85.txt")}, {}}, "file must be a literal common/cultures/<filename>.txt path"},
      {{{rename("a", "b", "m", "common/cultures/ x.txt")}, {}}, "file must be a literal common/cultures/<filename>.txt path"},
      {{{rename("a", "b", "m", "common/cultures/\xc2\xa0x.txt")}, {}}, "file must be a literal common/cultures/<filename>.txt path"},
      {{{rename("a", "b", "m", "common/cultures/\xc3\xa9x.txt")}, {}}, ""},
      {{{rename("a", "b", "m\xe2\x80\x83")}, {}}, "mod must be a nonempty contributor identity"},
      {{{rename("a.b", "c")}, {}}, "invalid culture identity `a.b`"},
      {{{rename("a", "\xc3\xa9")}, {}}, "invalid culture identity `\xc3\xa9`"},
      {{{rename("a", "b"), rename("a", "b")}, {}}, "duplicate or conflicting rename for m:a"},
      {{{rename("a", "b", "m", std::string(kFile), std::string(64, 'A'))}, {}}, "sha256 must contain 64 lowercase hexadecimal digits"},
      {{{rename("a-x", "b")}, {}}, "invalid culture identity `a-x`"},
      {{{rename("a", "")}, {}}, "invalid culture identity ``"},
      {{{rename("a", "a")}, {}}, "a culture rename must change its identity"},
      {{{rename("a", "b"), rename("a", "c")}, {}}, "duplicate or conflicting rename for m:a"},
      {{{rename("a", "b"), rename("a", "c", "n")}, {}}, "conflicting targets for culture `a`"},
      {{{rename("a", "b"), rename("a", "b", "n")}, {}}, ""},
      {{{rename("a", "b"), rename("c", "b", "n")}, {}}, "multiple cultures map to `b`"},
      {{{rename("a", "b"), rename("c", "d", "m", std::string(kFile), kOtherSha)}, {}},
       "conflicting source SHA256 bindings for m:common/cultures/00_cultures.txt"},
      {{{rename("a", "b")}, {repair("m", kOtherSha)}}, "conflicting source SHA256 bindings for m:common/cultures/00_cultures.txt"},
      {{{}, {repair(), repair()}}, "duplicate repair entry for m:common/cultures/00_cultures.txt"},
      {{{}, {repair("m", kSha, {})}}, "a repair must contain at least one edit"},
      {{{}, {repair("m", kSha, {{2, 1, "", ""}})}}, "repair range must match the UTF-8 byte length of expected text"},
  };
  // An empty message marks a configuration that must pass. The ASSERT keeps error() from being
  // read on a success, and it ends the whole test at that row, whereas a failed EXPECT lets the
  // later rows run.
  for (const auto& c : cases) {
    const auto ok = c.config.validate();
    if (c.message.empty()) {
      EXPECT_TRUE(ok) << ok.error();
    } else {
      ASSERT_FALSE(ok) << c.message;
      EXPECT_EQ(ok.error(), "invalid culture configuration: " + std::string(c.message));
    }
  }
}

// identity() is called without validate() here, so these configurations need to be distinct, not
// valid.
TEST(CultureConfigIdentity, DigestOfTheSortedDecisions) {
  // BLAKE3 of `{"renames":[],"repairs":[]}` as Debian's b3sum gives it.
  EXPECT_EQ(CultureConfig{}.identity(), "3eefe4f0359d767297863a12290ac98a710cb8d38d637636d80dfcb0e2bdeb8b");

  // The compact JSON of one rename and one repair, its edits by offset (b3sum of the text with
  // the keys in their order, "start" 0 before "start" 5, the quotes escaped).
  const CultureConfig one{{rename("a", "b", "m", "common/cultures/x.txt")},
                          {{"m", "common/cultures/x.txt", kSha, {{5, 5, "", "\"q\""}, {0, 1, "x", "y"}}}}};
  // The edits are given with offset 5 before offset 0, so this digest also fails if they are
  // hashed in the order listed.
  EXPECT_EQ(one.identity(), "ad02cba4e44b77d98899a765a38cab7e8daa584f077bdd1d9759988e708a3de4");

  // The two renames of mod m lie in different files and the repairs are listed as n then m, so the
  // reordered copy below moves entries across both mods and files.
  const CultureConfig listed{{rename("a", "b"), rename("c", "d", "n"), rename("e", "f", "m", "common/cultures/y.txt")},
                             {repair("n"), repair("m")}};
  const CultureConfig reordered{{rename("e", "f", "m", "common/cultures/y.txt"), rename("c", "d", "n"), rename("a", "b")},
                                {repair("m"), repair("n")}};
  EXPECT_EQ(listed.identity(), reordered.identity());
  CultureConfig changed = listed;
  // The edit still covers the same range of the same file; just its replacement goes from `y` to
  // `z`. This shows that the digest covers the content of an edit and not merely its place.
  changed.repairs[0].edits[0].replacement = "z";
  EXPECT_NE(changed.identity(), listed.identity());
  // Starting again from `listed` keeps the two changes apart; otherwise the earlier edit alone
  // would make the digests differ.
  changed = listed;
  changed.renames[1].to = "e";
  EXPECT_NE(changed.identity(), listed.identity());

  // A parameter decision counts, its answer too, and not its place in the table.
  CultureConfig decided = listed;
  // The second decision has another value, so the two describe different calls and swapping them
  // below is a real change of order.
  decided.parameters = {decision(true), decision(false, "d")};
  EXPECT_NE(decided.identity(), listed.identity());
  CultureConfig answered = decided;
  // The call stays the same and just its answer flips from true to false, which must be enough to
  // change the digest.
  answered.parameters[0].follow_rename = false;
  EXPECT_NE(answered.identity(), decided.identity());
  CultureConfig swapped = decided;
  std::swap(swapped.parameters[0], swapped.parameters[1]);
  EXPECT_EQ(swapped.identity(), decided.identity());
}

// These messages carry the extra prefix `parameter decision: `, except for the duplicate, which is
// found by comparing entries and names the whole call instead.
TEST(CultureConfigValidate, ChecksParameterDecisions) {
  // Starts from a valid decision and lets the case spoil one field, so the reported message can
  // come from that field alone. Taking a std::function fixes the argument type for the generic
  // lambdas in the table.
  const auto with = [](std::function<void(CultureParameterDecision&)> change) {
    CultureParameterDecision d = decision(true);
    change(d);
    return d;
  };
  const struct {
    std::vector<CultureParameterDecision> decisions;
    std::string_view message;  // after "invalid culture configuration: "
  } cases[] = {
      {{decision(true), decision(false, "danish")}, ""},
      {{with([](auto& d) { d.mod = ""; })}, "parameter decision: mod must be a nonempty contributor identity"},
      {{with([](auto& d) { d.file = "../events/a.txt"; })},
       "parameter decision: file `../events/a.txt` must be the game path of the file that holds the call"},
      {{with([](auto& d) { d.file = ""; })}, "parameter decision: file `` must be the game path of the file that holds the call"},
      {{with([](auto& d) { d.callee = "set people"; })},
       "parameter decision: callee `set people` must be the name of a scripted effect or trigger"},
      {{with([](auto& d) { d.callee = ""; })}, "parameter decision: callee `` must be the name of a scripted effect or trigger"},
      {{with([](auto& d) { d.parameter = "$culture$"; })}, "parameter decision: invalid parameter name `$culture$`"},
      {{with([](auto& d) { d.value = ""; })}, "parameter decision: invalid culture identity ``"},
      {{with([](auto& d) { d.value = "swedish norse"; })}, "parameter decision: invalid culture identity `swedish norse`"},
      // One answer a call: the same call answered twice, even alike, is refused.
      {{decision(true), decision(false)},
       "duplicate parameter decision for `culture = swedish` of `set_people` in m:events/people.txt"},
  };
  for (const auto& c : cases) {
    // Renames and repairs stay empty, so no rule about them can fail before the decisions are
    // looked at.
    CultureConfig config;
    config.parameters = c.decisions;
    const auto ok = config.validate();
    if (c.message.empty()) {
      EXPECT_TRUE(ok) << ok.error();
    } else {
      ASSERT_FALSE(ok) << c.message;
      EXPECT_EQ(ok.error(), "invalid culture configuration: " + std::string(c.message));
    }
  }
}

}  // namespace
}  // namespace kelm::project::cultures

namespace kelm::project::cultures {
namespace {

// In each step one key rises while a less significant one stays or falls back. From the second
// entry to the third, `to` goes from b to c while the digest drops from 1 to 0, so a comparison
// that looked at the digest first would fail.
TEST(CultureRenameOrder, ModThenFileThenFromToAndDigest) {
  // Each entry sorts after the previous one by exactly one key, the most significant last.
  const CultureRenameEntry ordered[] = {
      {"a", "b", "m", "f", "0"}, {"a", "b", "m", "f", "1"}, {"a", "c", "m", "f", "0"},
      {"b", "a", "m", "f", "0"}, {"a", "a", "m", "g", "0"}, {"a", "a", "n", "a", "0"},
  };
  // Neighbours are compared in both directions, since a comparison that returned true both ways
  // would pass the first check alone.
  for (std::size_t i = 1; i < std::size(ordered); ++i) {
    EXPECT_TRUE(rename_identity_before(ordered[i - 1], ordered[i])) << i;
    EXPECT_FALSE(rename_identity_before(ordered[i], ordered[i - 1])) << i;
  }
  // An entry must not sort before itself. Standard sorting requires such a strict order, and using
  // `<=` on the last key would break it.
  EXPECT_FALSE(rename_identity_before(ordered[0], ordered[0]));
}

}  // namespace
}  // namespace kelm::project::cultures
