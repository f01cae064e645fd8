// The listing of a plan in both formats.
#include "kelm_cli/cli/handler/testing/listing.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_documents_fixture.h"

namespace kelm_cli::cli::handler::testing {
namespace {

using kelm_test::model::CaseName;
using kelm_test::plan::NotRunReason;
using kelm_test::plan::SharingReason;
using namespace fixture;

// Case 0 alone because of case 1's tag; case 1 in no session; one skipped and one deselected
// case left out.
kelm_test::plan::Plan listing_plan() {
  auto first = test_case(node("flavor.1", CaseName::index(0)));
  // An expected failure with no reason but with strict set. Neither this nor the marks below show
  // up in the text lines.
  first.xfail = kelm_test::model::ExpectedFailure{std::nullopt, true};
  first.marks = {"war", "slow"};
  auto second = test_case(node("flavor.1", CaseName::index(1)), {GameDate{1500, 1, 1}, "DAN"});
  // TextLines lists this case as "assertion", and the first case, which is given no expect step
  // here, as "smoke".
  second.steps = {expect_step()};
  second.ai = kelm_test::model::AiMode::on;
  second.ignore = kelm_test::model::ReasonMark{"slow"};
  second.session = kelm_test::model::SessionPolicy::alone;
  second.player = true;
  kelm_test::plan::Plan plan;
  // The last member is the case's index, which sessions and alone_reasons use to refer to it.
  // Index 1 appears in no session below, which is why the second case prints as "not planned".
  plan.cases = {{first, {}, 0}, {second, {}, 1}};
  plan.sessions = {kelm_test::plan::PlannedSession{.start_tag = "SWE", .cases = {0}, .index = 0, .start = kStart}};
  // The key is the index of the case that runs alone. The 1 inside the reason names the other
  // case, which the text leaves out: it says just "same tag".
  plan.alone_reasons = {{0, SharingReason{SharingReason::Kind::same_tag, 1, {}}}};
  plan.not_run = {not_run(node("flavor.2", CaseName::index(0)), {NotRunReason::Kind::skipped, {}}),
                  not_run(node("flavor.2", CaseName::named("late")), {NotRunReason::Kind::deselected, {}})};
  return plan;
}

// An error that print passes along by default. In JSON it belongs to the document and stderr stays
// empty; in text it goes to stderr as "error: unknown event x.1".
const kelm_test::diagnostic::Diagnostic kUnknownEvent{kelm_test::diagnostic::DiagnosticCode::unknown_event,
                                                      kelm_test::diagnostic::DiagnosticSeverity::error, std::nullopt,
                                                      "unknown event x.1", true};

// The two streams are kept apart because the format decides which of them carries the diagnostics.
struct Printed {
  std::string out;
  std::string err;
};

Printed print(const kelm_test::plan::Plan& plan, arg::OutputFormatArg format,
              const std::vector<kelm_test::diagnostic::Diagnostic>& diagnostics = {kUnknownEvent}) {
  std::ostringstream out;
  std::ostringstream err;
  // EXPECT is used since a function that returns a value cannot hold an ASSERT; the captured text
  // is returned even after a failure.
  EXPECT_TRUE(print_test_listing(plan, diagnostics, format, out, err).has_value());
  return {out.str(), err.str()};
}

TEST(Listing, JsonMatchesTheWrittenOutDocument) {
  const Printed printed = print(listing_plan(), arg::OutputFormatArg::Json);
  EXPECT_EQ(printed.out, document("listing.json"));
  EXPECT_EQ(printed.err, "");
}

TEST(Listing, JsonWithoutCasesStillExplainsAndHints) {
  // A plan whose one test was deselected. The listing still succeeds and prints a complete
  // document.
  kelm_test::plan::Plan plan;
  plan.not_run = {not_run(node("flavor.2", CaseName::index(0)), {NotRunReason::Kind::deselected, {}})};
  const Printed printed = print(plan, arg::OutputFormatArg::Json);
  EXPECT_TRUE(printed.out.starts_with("{\n  \"cases\": [],\n  \"diagnostics\": [\n")) << printed.out;
  // The spaces are part of the match: they pin the reason as an object nested at this depth, not a
  // plain string.
  EXPECT_NE(printed.out.find("\"reason\": {\n        \"reason\": \"deselected\"\n      }"), std::string::npos);
  // The hint goes to stderr in JSON mode too, so stdout remains parseable.
  EXPECT_EQ(printed.err, "no tests selected: -k and -m deselected every test found\n");
}

TEST(Listing, TextLines) {
  // Columns are separated by tabs. Session numbers are printed from one, so index 0 reads "session
  // 1". Lines for tests that were not run start with the reason and end after the test's id.
  const Printed printed = print(listing_plan(), arg::OutputFormatArg::Text);
  EXPECT_EQ(printed.out,
            "smoke\tevents/a.txt:2:1\tMy Mod::events/a.txt::flavor.1::#0\t1444.11.11 SWE\tai=off\tsession 1 alone: same "
            "tag\n"
            "assertion\tevents/a.txt:2:1\tMy Mod::events/a.txt::flavor.1::#1\t1500.1.1 DAN\tai=on\tnot planned\n"
            "Skipped { message: None }\tevents/a.txt:2:1\tMy Mod::events/a.txt::flavor.2::#0\n"
            "Deselected\tevents/a.txt:2:1\tMy Mod::events/a.txt::flavor.2::late\n");
  EXPECT_EQ(printed.err, "error: unknown event x.1\n");
}

TEST(Listing, TextOfOnlyDeselectedCasesEndsWithTheHint) {
  kelm_test::plan::Plan plan;
  plan.not_run = {not_run(node("flavor.2", CaseName::index(0)), {NotRunReason::Kind::deselected, {}}),
                  not_run(node("flavor.2", CaseName::index(1)), {NotRunReason::Kind::deselected, {}})};
  // No diagnostics are passed, so the hint is the whole of stderr, while the deselected tests are
  // still listed on stdout.
  const Printed printed = print(plan, arg::OutputFormatArg::Text, {});
  EXPECT_EQ(printed.out,
            "Deselected\tevents/a.txt:2:1\tMy Mod::events/a.txt::flavor.2::#0\n"
            "Deselected\tevents/a.txt:2:1\tMy Mod::events/a.txt::flavor.2::#1\n");
  EXPECT_EQ(printed.err, "no tests selected: -k and -m deselected every test found\n");
}

TEST(Listing, NotRunReasonsInTheirDebugForms) {
  using Kind = NotRunReason::Kind;
  struct Row {
    NotRunReason reason;
    const char* text;
  };
  // A missing message prints as None and a present one as Some with a quoted string. In the last
  // row the quotes, the backslash and the line break each come out escaped, so a message cannot
  // split its line. Deselected has no message part at all.
  for (const Row& row : {Row{{Kind::deselected, {}}, "Deselected"},
                         Row{{Kind::skipped, {}}, "Skipped { message: None }"},
                         Row{{Kind::skipped, "needs war"}, R"(Skipped { message: Some("needs war") })"},
                         Row{{Kind::ignored, {}}, "Ignored { message: None }"},
                         Row{{Kind::ignored, "say \"slow\"\\\n"}, R"(Ignored { message: Some("say \"slow\"\\\n") })"}}) {
    EXPECT_EQ(not_run_debug_text(row.reason), row.text);
  }
}

TEST(Listing, SessionTexts) {
  using Kind = SharingReason::Kind;
  struct Row {
    std::vector<kelm_test::plan::PlannedSession> sessions;
    std::optional<SharingReason> reason;
    const char* text;
  };
  // Builds three sessions with case 0 in the last one. Session index 2 and case index 0 then
  // differ, so mixing up the two would change the printed number.
  const auto in_third = [](bool shared) {
    std::vector<kelm_test::plan::PlannedSession> sessions(3);
    // The indexes are set by hand because the printed number comes from them: index 2 reads
    // "session 3".
    for (std::uint64_t i = 0; i < 3; ++i) sessions[i].index = i;
    sessions[2].cases = {0};
    sessions[2].shared = shared;
    return sessions;
  };
  // A reason adds "alone:" and its text, and unknown_effect also puts its detail in brackets.
  // Without a reason the session is bare or "shared", and with no sessions the case is "not
  // planned".
  for (const Row& row : {
           Row{in_third(false), std::nullopt, "session 3"},
           Row{in_third(true), std::nullopt, "session 3 shared"},
           Row{in_third(false), SharingReason{Kind::runner_unsupported, 0, {}}, "session 3 alone: runner unsupported"},
           Row{in_third(false), SharingReason{Kind::forced_by_cli, 0, {}}, "session 3 alone: forced by cli"},
           Row{in_third(false), SharingReason{Kind::unknown_effect, 0, "add_foo"},
               "session 3 alone: unknown effect (add_foo)"},
           Row{{}, std::nullopt, "not planned"},
       }) {
    kelm_test::plan::Plan plan;
    plan.cases = {{test_case(node("flavor.1", CaseName::index(0))), {}, 0}};
    plan.sessions = row.sessions;
    // The key is 0, the case, although the session's index is 2: reasons are looked up by case and
    // not by session.
    if (row.reason) plan.alone_reasons = {{0, *row.reason}};
    const Printed printed = print(plan, arg::OutputFormatArg::Text, {});
    // The leading tab and the closing line break pin the whole last column, so "session 3 shared"
    // cannot pass for "session 3".
    EXPECT_TRUE(printed.out.ends_with(std::string("\t") + row.text + "\n")) << printed.out;
  }
}

}  // namespace
}  // namespace kelm_cli::cli::handler::testing
