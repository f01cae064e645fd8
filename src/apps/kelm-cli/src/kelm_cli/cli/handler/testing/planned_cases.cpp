/*
 * Joins each case of a plan with the session that holds it and the reason it runs alone, and
 * renders the resulting rows as JSON or as a short session text. The joining goes by the case's
 * index; both renderers read nothing but the finished row. A row keeps a pointer into the plan, so
 * the plan must outlive it.
 */
#include "kelm_cli/cli/handler/testing/planned_cases.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <fmt/format.h>

#include "kelm_test/model/model_json.h"
#include "kelm_test/plan/plan_json.h"
#include "kelm_annotation/source/source_json.h"

namespace kelm_cli::cli::handler::testing {
namespace {

using kelm_test::model::SessionIsolation;
using kelm_test::plan::SharingReason;

// The reason's name with blanks for underscores, and its detail in parentheses.
std::string reason_text(const SharingReason& reason) {
  std::string text(kelm_test::plan::sharing_reason_name(reason.kind));
  std::ranges::replace(text, '_', ' ');
  // Appended after the replacement, so that underscores in the detail stay as they are.
  if (reason.kind == SharingReason::Kind::unknown_effect) text += fmt::format(" ({})", reason.detail);
  return text;
}

}  // namespace

std::vector<PlannedCase> planned_cases(const kelm_test::plan::Plan& plan) {
  std::vector<PlannedCase> rows;
  rows.reserve(plan.cases.size());
  for (const kelm_test::plan::ExpandedCase& planned : plan.cases) {
    PlannedCase row{.test_case = &planned.case_,
                    .node_id = planned.case_.node.display(),
                    .smoke = planned.case_.is_smoke()};
    // The first session listing the index wins. A case in no session leaves session and isolation
    // unset, which the renderers show as null and "not planned".
    const auto session = std::ranges::find_if(plan.sessions, [&](const kelm_test::plan::PlannedSession& s) {
      return std::ranges::find(s.cases, planned.index) != s.cases.end();
    });
    if (session != plan.sessions.end()) {
      row.session = session->index;
      row.isolation = session->shared ? SessionIsolation::shared : SessionIsolation::dedicated;
    }
    if (const auto reason = plan.alone_reasons.find(planned.index); reason != plan.alone_reasons.end())
      row.alone_reason = reason->second;
    rows.push_back(std::move(row));
  }
  return rows;
}

nlohmann::ordered_json planned_case_json(const PlannedCase& row) {
  const kelm_test::model::TestCase& test_case = *row.test_case;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["node_id"] = row.node_id;
  out["kind"] = row.smoke ? "smoke" : "assertion";
  out["origin"] = test_case.origin;
  out["start"] = test_case.start;
  out["ai"] = kelm_test::model::ai_name(test_case.ai);
  out["marks"] = kelm_test::model::case_marks_json(test_case);
  // A default-built ordered_json is null, so an unset member keeps its key with a null value
  // instead of vanishing.
  out["session"] = row.session ? nlohmann::ordered_json(*row.session) : nlohmann::ordered_json();
  out["isolation"] =
      row.isolation ? nlohmann::ordered_json(kelm_test::model::isolation_name(*row.isolation)) : nlohmann::ordered_json();
  out["alone_reason"] = row.alone_reason ? nlohmann::ordered_json(*row.alone_reason) : nlohmann::ordered_json();
  return out;
}

std::string session_text(const PlannedCase& row) {
  if (!row.session) return "not planned";
  // The index counts from 0 and the text from 1: index 2 reads "session 3", while the JSON row
  // keeps 2.
  const std::uint64_t number = *row.session + 1;
  // Tested before the alone reason, so a shared session never shows one.
  if (row.isolation == SessionIsolation::shared) return fmt::format("session {} shared", number);
  if (row.alone_reason) return fmt::format("session {} alone: {}", number, reason_text(*row.alone_reason));
  return fmt::format("session {}", number);
}

}  // namespace kelm_cli::cli::handler::testing
