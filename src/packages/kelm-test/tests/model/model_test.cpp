/*
 * Pins the small value types around a test case: names and IDs with their exact refusal texts, the
 * printed forms of node IDs and steps, the SHA-256 content ID and session digest, and the status
 * names. Builders at the top wrap text into paths, spans and steps, and written_out_case joins
 * them into one sample case that the smoke, step text and content ID tests build on and alter. The
 * digest tests spell out the JSON text that is hashed, so a change in key order, escaping or
 * separators fails here. A content ID reflects the fields at the moment assign_content_id runs, so
 * tests alter the case first and assign afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm_test/model/case_result.h"
#include "kelm_test/model/names.h"
#include "kelm_test/model/node_id.h"
#include "kelm_test/model/test_case.h"
#include "kelm/platform/hash/sha256.h"

namespace kelm_test::model {
namespace {

using kelm_annotation::source::RelPath;
using kelm_annotation::source::SourceSpan;
using kelm_annotation::value::EventId;
using kelm_annotation::value::GameDate;
using kelm_annotation::value::NativeBlock;

// The result of make is dereferenced without a check, so the text must already be a valid relative
// path. The fixture helper below has the same precondition for identifiers.
RelPath path(std::string_view text) { return *RelPath::make(text); }
SourceSpan span_in(std::string_view file) { return SourceSpan{path(file), {}, {}}; }

NodeId node(std::optional<std::string> target, CaseName name,
            std::vector<std::pair<std::string, std::string>> params = {}) {
  return NodeId{"M", path("events/a.txt"), std::move(target), std::move(name), std::move(params)};
}

Step step(Step::Effect effect) { return Step{std::move(effect), span_in("events/a.txt")}; }
Step step(Step::Fire fire) { return Step{std::move(fire), span_in("events/a.txt")}; }
Step step(Step::Advance advance) { return Step{advance, span_in("events/a.txt")}; }
// Packs all clauses into a single Expect step, one NativeBlock per clause, rather than one step
// per clause. The argument is taken by value so that its strings can be moved out.
Step expect(std::vector<std::string> clauses) {
  Step::Expect expect;
  for (auto& clause : clauses) expect.conditions.push_back(NativeBlock{std::move(clause), span_in("events/a.txt")});
  return Step{std::move(expect), span_in("events/a.txt")};
}

FixtureName fixture(std::string_view name) { return *FixtureName::make(name); }

// Mixes an effect, a fire, an advance and a two-clause expect step, and puts a two-byte character,
// quotes and a tab into the effect, so one case covers both raw and escaped output. The ai mode is
// not set here; the hashed text shows its default as "off".
TestCase written_out_case() {
  TestCase test_case{
      .node = node("t.1", CaseName::index(0)),
      .content_id = {},
      .origin = span_in("events/a.txt"),
      .start = StartPoint{*GameDate::parse("1444.11.11"), "SWE"},
      .uses = {fixture("setup"), fixture("army")},
      .steps = {step(Step::Effect{"log = \"\xC3\xA9\"\tdone"}), step(Step::Fire{*EventId::parse("t.2")}),
                step(Step::Advance{30}), expect({"treasury = 50", "stability = 1"})},
  };
  return test_case;
}

TEST(RunId, AcceptsAndRefusesByBytes) {
  const std::string sixty_four(64, 'a');
  for (const std::string& accepted : {std::string("a"), std::string("Run_2-x"), sixty_four}) {
    const auto id = RunId::parse(accepted);
    ASSERT_TRUE(id.has_value()) << accepted;
    EXPECT_EQ(id->display(), accepted);
  }
  // The empty string and the 65-character one sit just outside the allowed length of 1 to 64. The
  // last entry has letters only, but its accented one is two non-ASCII bytes.
  for (const std::string& refused :
       {std::string(), sixty_four + "a", std::string("a.b"), std::string("a b"), std::string("r\xC3\xA9sum")}) {
    const auto id = RunId::parse(refused);
    ASSERT_FALSE(id.has_value()) << refused;
    EXPECT_EQ(id.error(), "run ID must contain 1..=64 ASCII letters, digits, underscores or hyphens");
  }
}

TEST(FixtureName, RefusesNonIdentifiersAndOverlongNamesQuoted) {
  EXPECT_TRUE(FixtureName::make(std::string(128, 'f')).has_value());
  // The message repeats the whole 129-character name; nothing is cut off.
  EXPECT_EQ(FixtureName::make(std::string(129, 'f')).error(),
            "invalid fixture name \"" + std::string(129, 'f') + "\"; expected an identifier");
  // The expected text is a raw literal, so the newline must show up in the message as a backslash
  // followed by n, which keeps the error on one line.
  EXPECT_EQ(FixtureName::make("1st\n").error(), R"(invalid fixture name "1st\n"; expected an identifier)");

  // The first bad name ends a list's conversion.
  const auto names = make_fixture_names({"good", "bad-one", "also bad"});
  ASSERT_FALSE(names.has_value());
  EXPECT_EQ(names.error(), R"(invalid fixture name "bad-one"; expected an identifier)");
  EXPECT_EQ(make_fixture_names({"a", "b"})->size(), 2U);
}

TEST(ModName, RuleOnTrimmedEmptinessColonsAndControls) {
  // Some literals are split after a hex escape because the next letter is itself a hex digit:
  // "\x85b" would be read as one longer escape instead of a byte followed by b.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"My Mod", true},
      {"caf\xC3\xA9", true},
      {"   ", false},
      {"", false},
      {"a::b", false},
      {"a\tb", false},
      {"a\xC2\x85" "b", false},  // U+0085, a C1 control
      {"a\xC2\xA0" "b", true},   // U+00A0 shares the lead byte but is no control
      // Broken sequences are no controls, whatever bytes follow.
      {"a\x85" "b", true},
      {"a\xC2" "A", true},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(validate_mod_name(name).has_value(), valid) << name;
  EXPECT_EQ(validate_mod_name("a::b").error(),
            R"(invalid mod name "a::b"; it must be nonempty without "::" or control characters)");
}

TEST(TestName, RuleOnLengthCharactersAndLeadingHash) {
  const std::string e_acute = "\xC3\xA9";
  // The limit counts characters, not bytes: this string passes at 128, and one more x makes 129
  // and fails.
  std::string long_accented;
  for (int i = 0; i < 128; ++i) long_accented += e_acute;  // 128 characters, 256 bytes
  const std::vector<std::pair<std::string, bool>> cases = {
      {"slow path", true},
      {std::string(128, 'x'), true},
      {long_accented, true},
      {std::string(129, 'x'), false},
      {long_accented + "x", false},
      {"#1", false},
      {"a::b", false},
      {"a[b", false},
      {"a]b", false},
      {"a\tb", false},
      {"    ", false},
      {"", false},
      {"a#b", true},
  };
  // Four-byte characters count once each.
  std::string emoji;
  // 128 of these take 512 bytes and still pass; the 129th is refused.
  for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_TRUE(validate_test_name(emoji).has_value());
  EXPECT_FALSE(validate_test_name(emoji + "\xF0\x9F\x98\x80").has_value());
  for (const auto& [name, valid] : cases) EXPECT_EQ(validate_test_name(name).has_value(), valid) << name;
  EXPECT_EQ(validate_test_name("#1").error(),
            R"(test name must contain 1..=128 characters, without control characters, "::", brackets or a leading #)");
}

TEST(NodeId, LocalAndFullForms) {
  struct Case {
    NodeId id;
    std::string local;
  };
  // A missing target drops its segment together with the separator, and an empty parameter list
  // drops the brackets. Parameters keep the order given and their values are not quoted, so y with
  // the value "a b" prints as y=a b. The display form only puts the first field and "::" in front
  // of the local form.
  const std::vector<Case> cases = {
      {node(std::nullopt, CaseName::index(3)), "events/a.txt::#3"},
      {node("t.1", CaseName::index(3)), "events/a.txt::t.1::#3"},
      {node("t.1", CaseName::index(3), {{"x", "1"}, {"y", "a b"}}), "events/a.txt::t.1::#3[x=1,y=a b]"},
      {node(std::nullopt, CaseName::named("slow path"), {{"tag", "DAN"}}), "events/a.txt::slow path[tag=DAN]"},
  };
  for (const auto& [id, local] : cases) {
    EXPECT_EQ(id.local(), local);
    EXPECT_EQ(id.display(), "M::" + local);
  }
}

TEST(TestCase, SmokeWhenNoStepExpects) {
  TestCase test_case = written_out_case();
  EXPECT_FALSE(test_case.is_smoke());
  test_case.steps = {step(Step::Effect{"x = 1"}), step(Step::Advance{1})};
  EXPECT_TRUE(test_case.is_smoke());
  // An empty step list contains no Expect step, so it counts as smoke too.
  test_case.steps.clear();
  EXPECT_TRUE(test_case.is_smoke());
}

TEST(TestCase, StepTextForms) {
  const TestCase test_case = written_out_case();
  std::vector<std::string> texts;
  for (const Step& s : test_case.steps) texts.push_back(s.text());
  // text() leaves the quotes and the tab as they are and joins the two clauses with a newline.
  // Escaping happens only when the content ID's JSON is written.
  EXPECT_EQ(texts, (std::vector<std::string>{"effect log = \"\xC3\xA9\"\tdone", "fire t.2", "advance 30",
                                             "expect treasury = 50\nstability = 1"}));
}

TEST(ContentId, HashesTheCanonicalText) {
  TestCase test_case = written_out_case();
  // The previous ID must not feed into the new one: the canonical text has no key for it, and the
  // call overwrites it.
  test_case.content_id = "stale";
  test_case.assign_content_id();
  // The accented character sits in an ordinary literal between raw ones, because a raw literal
  // would keep \xC3 as four characters. It is hashed as plain UTF-8, while quotes, tab and newline
  // are escaped. The origin span has no key in this text.
  const std::string canonical =
      R"({"node":"M::events/a.txt::t.1::#0","start":{"date":"1444.11.11","tag":"SWE"},"ai":"off",)"
      R"("uses":["setup","army"],"steps":["effect log = \")" "\xC3\xA9" R"(\"\tdone","fire t.2","advance 30",)"
      R"("expect treasury = 50\nstability = 1"]})";
  EXPECT_EQ(test_case.content_id, kelm::platform::hash::sha256_hex(canonical));
  // The literal digest catches what the check above cannot: a change in sha256_hex itself would
  // alter both sides there and go unnoticed.
  EXPECT_EQ(test_case.content_id, "0a7df2cb056ec17a087cf6876b6833dd2c1832cec5e92dcd381984c335882eed");
}

TEST(ContentId, EscapesOtherControlBytesAsUnicode) {
  TestCase test_case = written_out_case();
  test_case.uses.clear();
  test_case.steps = {step(Step::Effect{std::string("a\x01\x7F\b\f\r\\", 8)})};
  test_case.assign_content_id();
  const std::string canonical =
      R"({"node":"M::events/a.txt::t.1::#0","start":{"date":"1444.11.11","tag":"SWE"},"ai":"off",)"
      R"("uses":[],"steps":["effect a\u0001)" "\x7F" R"(\b\f\r\\\u0000"]})";
  EXPECT_EQ(test_case.content_id, kelm::platform::hash::sha256_hex(canonical));
}

TEST(ContentId, StableAcrossCollectionsAndSensitiveToFixtureOrder) {
  TestCase first = written_out_case();
  TestCase again = written_out_case();
  first.assign_content_id();
  again.assign_content_id();
  EXPECT_EQ(first.content_id, again.content_id);

  TestCase swapped = written_out_case();
  // Fixtures are hashed in their declared order, not sorted, so the same two names swapped give a
  // different ID.
  std::swap(swapped.uses[0], swapped.uses[1]);
  swapped.assign_content_id();
  EXPECT_NE(first.content_id, swapped.content_id);

  TestCase ai_on = written_out_case();
  ai_on.ai = AiMode::on;
  ai_on.assign_content_id();
  EXPECT_NE(first.content_id, ai_on.content_id);
}

TEST(SessionDigest, HashesRunSessionAndCasesInOrder) {
  const RunId run = *RunId::parse("run-1");
  // The session number is written without quotes, and the case IDs keep the order of the argument,
  // so the same cases in another order give another digest.
  EXPECT_EQ(session_digest(run, 3, {"aa", "bb"}),
            kelm::platform::hash::sha256_hex(R"({"run":"run-1","session":3,"cases":["aa","bb"]})"));
  EXPECT_EQ(session_digest(run, 3, {"aa", "bb"}), "31d75702591f5e4cf1d83bc9bf117798a9b71066dce6a431158b4e29fe80db92");
  EXPECT_NE(session_digest(run, 3, {"bb", "aa"}), session_digest(run, 3, {"aa", "bb"}));
  EXPECT_EQ(session_digest(run, 0, {}), kelm::platform::hash::sha256_hex(R"({"run":"run-1","session":0,"cases":[]})"));
}

TEST(CaseStatus, OkAndNames) {
  using Kind = CaseStatus::Kind;
  struct Case {
    CaseStatus status;
    bool ok;
    std::string_view json;
    std::string debug;
  };
  // Only x_passed carries a strict flag, and that flag decides whether it is ok: strict fails, not
  // strict passes. Its JSON name is the same either way, so the two can be told apart only by
  // is_ok or the debug name.
  const std::vector<Case> cases = {
      {Kind::passed, true, "passed", "Passed"},
      {Kind::smoke, true, "smoke", "Smoke"},
      {Kind::x_failed, true, "x_failed", "XFailed"},
      {CaseStatus::x_passed(true), false, "x_passed", "XPassed { strict: true }"},
      {CaseStatus::x_passed(false), true, "x_passed", "XPassed { strict: false }"},
      {Kind::skipped, true, "skipped", "Skipped"},
      {Kind::ignored, true, "ignored", "Ignored"},
      {Kind::failed, false, "failed", "Failed"},
      {Kind::setup_error, false, "setup_error", "SetupError"},
      {Kind::incomplete, false, "incomplete", "Incomplete"},
      {Kind::protocol_error, false, "protocol_error", "ProtocolError"},
      {Kind::runtime_error, false, "runtime_error", "RuntimeError"},
  };
  for (const auto& [status, ok, json, debug] : cases) {
    EXPECT_EQ(status.is_ok(), ok) << debug;
    EXPECT_EQ(status.json_name(), json);
    EXPECT_EQ(status.debug_name(), debug);
  }
}

}  // namespace
}  // namespace kelm_test::model
