// result.json and the printed run document, against documents written out by hand.
#include "kelm_cli/cli/handler/testing/run_document.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_documents_fixture.h"

namespace kelm_cli::cli::handler::testing {
namespace {

using kelm_test::model::CaseName;
using kelm_test::model::CaseStatus;
using namespace fixture;

// Two cases of one shared session whose game failed without an exit status, and a skipped case.
kelm_test::report::Report one_session_report() {
  // There is no event here, and the parameter becomes part of the id: "reform[tag=SWE]", as
  // written again in the session's list of cases below.
  auto passed = result(0, node(std::nullopt, CaseName::named("reform"), {{"tag", "SWE"}}), CaseStatus::x_passed(true));
  // The start is set by hand to match the SWE parameter; the node's parameters are given
  // separately from it.
  passed.start = {GameDate{1500, 1, 1}, "SWE"};
  passed.passed_checks = {"expect.0.0"};
  auto failed = result(1, node("flavor.1", CaseName::index(1)), CaseStatus::Kind::failed);
  // The quotes in the message make the document test cover JSON escaping.
  failed.failures = {{"expect.0.0", std::nullopt, "condition \"a\" false"}};
  failed.passed_checks = {"scope"};
  failed.missing_checks = {"END"};
  failed.timing.launch_ms = 200;
  failed.notes = {"confirmed by an isolated rerun"};
  return report({passed, failed},
                {not_run(node("flavor.2", CaseName::index(0)), {kelm_test::plan::NotRunReason::Kind::skipped, {}})});
}

TEST(RunDocument, MatchesTheWrittenOutDocuments) {
  // RunDocument holds a pointer to its report, so both reports are locals that outlive the rows
  // pointing at them.
  const auto empty = report({});
  const auto ran = one_session_report();
  // These ids repeat by hand those of the two results in one_session_report and must be changed
  // together with them.
  const SessionResult session{{"My Mod::events/a.txt::reform[tag=SWE]", "My Mod::events/a.txt::flavor.1::#1"},
                              "/games/eu4/eu4 -debug",
                              kelm_runner::GameExit{kelm_runner::GameExit::Failed{}}};
  struct Row {
    const char* file;
    RunDocument document;
  };
  for (const Row& row : {Row{"result_no_sessions.json", {"/mods/my mod", "/tmp/kelm-tests-run1", {}, &empty}},
                         Row{"result_one_session.json", {"/mods/my mod", "/tmp/out", {session}, &ran}}}) {
    const std::string expected = document(row.file);
    // A rendering error becomes the text "error", which then fails as an ordinary mismatch naming
    // the file.
    EXPECT_EQ(render_run_document(row.document).value_or("error"), expected) << row.file;
    std::ostringstream printed;
    ASSERT_TRUE(print_run_json(row.document, printed).has_value());
    // The printed form has one more line break than the rendered text, which is itself compared
    // exactly with the stored file.
    EXPECT_EQ(printed.str(), expected + "\n") << row.file;
  }
}

TEST(RunDocument, EveryGameExitWritesItsOwnMembers) {
  using kelm_runner::GameExit;
  const auto empty = report({});
  // Renders a document with one session and cuts out the text from "exit" up to the next closing
  // brace, that is, the exit and whatever members follow it in the session object. The line break
  // and four spaces at the end of the expected strings are the indentation before that brace. A
  // message containing a closing brace would end the cut too early.
  const auto session_text = [&](GameExit exit) {
    const RunDocument doc{"/m", "/o", {SessionResult{{}, "eu4", std::move(exit)}}, &empty};
    const std::string text = render_run_document(doc).value();
    const std::size_t begin = text.find("\"exit\"");
    return text.substr(begin, text.find('}', begin) - begin);
  };
  EXPECT_EQ(session_text(GameExit{GameExit::Success{}}), "\"exit\": \"success\"\n    ");
  // The code is written as a signed number, so a negative exit status keeps its sign.
  EXPECT_EQ(session_text(GameExit{GameExit::Failed{-11}}), "\"exit\": \"failed\",\n      \"code\": -11\n    ");
  EXPECT_EQ(session_text(GameExit{GameExit::TimedOut{300}}), "\"exit\": \"timed_out\",\n      \"seconds\": 300\n    ");
  EXPECT_EQ(session_text(GameExit{GameExit::LaunchFailed{"no eu4"}}),
            "\"exit\": \"launch_failed\",\n      \"message\": \"no eu4\"\n    ");
  EXPECT_EQ(session_text(GameExit{GameExit::Cancelled{}}), "\"exit\": \"cancelled\"\n    ");
}

TEST(RunDocument, RefusesPathsThatAreNotUtf8) {
  const auto empty = report({});
  // The byte ff cannot occur in UTF-8, and c3 opens a two-byte sequence that breaks off here. The
  // rows place them in the mod path and the output path in turn, so both are checked.
  for (const RunDocument& doc : {RunDocument{"/mods/\xff", "/o", {}, &empty}, RunDocument{"/m", "/o/\xc3", {}, &empty}}) {
    const auto text = render_run_document(doc);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
    std::ostringstream printed;
    EXPECT_FALSE(print_run_json(doc, printed).has_value());
    // Nothing reaches the stream on an error, so a reader does not get half a document.
    EXPECT_EQ(printed.str(), "");
  }
}

}  // namespace
}  // namespace kelm_cli::cli::handler::testing
