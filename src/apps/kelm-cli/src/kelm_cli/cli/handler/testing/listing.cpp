/*
 * Prints a plan either as tab-separated text or as one JSON document, chosen by the format
 * argument. Both forms take their case rows from planned_cases and add the left-out cases; the
 * text form sends diagnostics to the error stream, while the JSON form carries them inside the
 * document. When the plan holds no case, a closing hint on the error stream says why.
 */
#include "kelm_cli/cli/handler/testing/listing.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>

#include "kelm_cli/cli/handler/testing/json_output.h"
#include "kelm_cli/cli/handler/testing/planned_cases.h"
#include "kelm_test/diagnostic/diagnostic_json.h"
#include "kelm_test/model/model_json.h"
#include "kelm_test/plan/plan_json.h"
#include "kelm/util/debug_quoted.h"

namespace kelm_cli::cli::handler::testing {
namespace {

// Why nothing runs, as the plan shows it: nothing was found, or everything found was deselected,
// skipped or ignored.
std::string_view nothing_selected(const kelm_test::plan::Plan& plan) {
  using Kind = kelm_test::plan::NotRunReason::Kind;
  // Looks at not_run alone, so the caller must already know that plan.cases is empty.
  if (plan.not_run.empty()) return "no tests found: no event under PATH carries a test annotation";
  const bool deselected = std::ranges::any_of(
      plan.not_run, [](const kelm_test::plan::NotRun& entry) { return entry.reason.kind == Kind::deselected; });
  return deselected ? "no tests selected: -k and -m deselected every test found"
                    : "no tests to run: every test found is skipped or ignored";
}

void print_listing_text(const kelm_test::plan::Plan& plan,
                        const std::vector<kelm_test::diagnostic::Diagnostic>& diagnostics, std::ostream& out,
                        std::ostream& err) {
  for (const PlannedCase& row : planned_cases(plan)) {
    const kelm_test::model::TestCase& test_case = *row.test_case;
    // Six tab-separated fields; the start date and its tag share the fourth, parted by a blank.
    // Left-out cases below have three.
    out << fmt::format("{}\t{}\t{}\t{} {}\tai={}\t{}\n", row.smoke ? "smoke" : "assertion", test_case.origin.display(),
                       row.node_id, test_case.start.date.display(), test_case.start.tag,
                       kelm_test::model::ai_name(test_case.ai), session_text(row));
  }
  for (const kelm_test::plan::NotRun& entry : plan.not_run)
    out << fmt::format("{}\t{}\t{}\n", not_run_debug_text(entry.reason), entry.origin.display(), entry.node.display());
  // Flushed before the diagnostics, so that the listing comes first when both streams reach the
  // same terminal.
  out.flush();
  for (const kelm_test::diagnostic::Diagnostic& diagnostic : diagnostics) err << diagnostic.display() << '\n';
}

}  // namespace

nlohmann::json listing_document(const kelm_test::plan::Plan& plan,
                                const std::vector<kelm_test::diagnostic::Diagnostic>& diagnostics) {
  auto cases = nlohmann::ordered_json::array();
  for (const PlannedCase& row : planned_cases(plan)) cases.push_back(planned_case_json(row));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["cases"] = std::move(cases);
  out["diagnostics"] = diagnostics;
  out["not_run"] = plan.not_run;
  // The plain json type keeps objects as sorted maps, so this conversion also reorders nested
  // objects: the case rows arrive in field order, and "ai" moves ahead of "node_id".
  return nlohmann::json(out);
}

std::string not_run_debug_text(const kelm_test::plan::NotRunReason& reason) {
  using Kind = kelm_test::plan::NotRunReason::Kind;
  if (reason.kind == Kind::deselected) return "Deselected";
  // A present but empty message still gives Some(...); only an absent one gives None.
  const std::string message = reason.message ? fmt::format("Some({})", kelm::util::debug_quoted(*reason.message)) : "None";
  // Doubled braces are fmt's escape for one literal brace.
  return fmt::format("{} {{ message: {} }}", reason.kind == Kind::skipped ? "Skipped" : "Ignored", message);
}

std::expected<void, std::string> print_test_listing(const kelm_test::plan::Plan& plan,
                                                    const std::vector<kelm_test::diagnostic::Diagnostic>& diagnostics,
                                                    arg::OutputFormatArg format, std::ostream& out, std::ostream& err) {
  if (format == arg::OutputFormatArg::Json) {
    // A failed JSON write returns here, before the hint below.
    if (auto printed = print_json(listing_document(plan, diagnostics), out); !printed) return printed;
  } else {
    print_listing_text(plan, diagnostics, out, err);
  }
  // Goes to err in both formats, so that out holds nothing but the document for a program that
  // parses it.
  if (plan.cases.empty()) err << nothing_selected(plan) << '\n';
  return {};
}

}  // namespace kelm_cli::cli::handler::testing
