/*
 * Turns the model's records into ordered JSON, where the order of the assignments is the order of
 * the members. The library finds the `to_json` overloads by argument type, so a `CaseResult` can
 * assign its node, start and failures directly and have their own overloads run. Absent optional
 * values are written as null rather than left out, which keeps the members of a record fixed apart
 * from a case name's single key and the `strict` of `x_passed`.
 */
#include "kelm_test/model/model_json.h"

#include <nlohmann/json.hpp>

#include "kelm_annotation/source/source_json.h"
#include "kelm_annotation/value/value_json.h"

namespace kelm_test::model {
namespace {

// Only absence gives null: a measured time of 0 stays 0 and an empty text stays "".
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

// Keeps two cases apart: no mark gives null, while a mark without a reason gives {"reason": null}.
nlohmann::ordered_json reason_mark_json(const std::optional<ReasonMark>& mark) {
  if (!mark) return nullptr;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["reason"] = or_null(mark->reason);
  return out;
}

}  // namespace

// The key records which alternative was held, so the number 7 becomes {"index": 7} and the text
// "7" becomes {"named": "7"}.
void to_json(nlohmann::ordered_json& out, const CaseName& name) {
  out = nlohmann::ordered_json::object();
  if (const auto* number = std::get_if<std::uint32_t>(&name.value()))
    out["index"] = *number;
  else
    out["named"] = std::get<std::string>(name.value());
}

void to_json(nlohmann::ordered_json& out, const NodeId& node) {
  out = nlohmann::ordered_json::object();
  out["mod_name"] = node.mod_name;
  out["path"] = node.path;
  out["target"] = or_null(node.target);
  out["name"] = node.name;
  auto params = nlohmann::ordered_json::array();
  // Pairs in an array keep the parameters' order even when the document is converted to the sorted
  // `nlohmann::json`, which would reorder an object's members.
  for (const auto& [key, value] : node.params) params.push_back(nlohmann::ordered_json::array({key, value}));
  out["params"] = std::move(params);
}

void to_json(nlohmann::ordered_json& out, const StartPoint& start) {
  out = nlohmann::ordered_json::object();
  out["date"] = start.date;
  out["tag"] = start.tag;
}

void to_json(nlohmann::ordered_json& out, const Failure& failure) {
  out = nlohmann::ordered_json::object();
  out["check"] = failure.check;
  out["span"] = or_null(failure.span);
  out["message"] = failure.message;
}

void to_json(nlohmann::ordered_json& out, const CaseResult& result) {
  out = nlohmann::ordered_json::object();
  out["index"] = result.index;
  out["node"] = result.node;
  out["content_id"] = result.content_id;
  out["origin"] = result.origin;
  out["start"] = result.start;
  out["status"] = result.status.json_name();
  // Written for this kind alone, because `strict()` is just a default false for the others.
  if (result.status.kind() == CaseStatus::Kind::x_passed) out["strict"] = result.status.strict();
  // Each element goes through the `Failure` overload; an empty list gives [] rather than null.
  out["failures"] = result.failures;
  out["passed_checks"] = result.passed_checks;
  out["missing_checks"] = result.missing_checks;
  out["session"] = result.session;
  out["timing"] = timing_json(result.timing);
  out["isolation"] = isolation_name(result.isolation);
  out["notes"] = result.notes;
}

std::string_view isolation_name(SessionIsolation isolation) {
  return isolation == SessionIsolation::dedicated ? "dedicated" : "shared";
}

std::string_view ai_name(AiMode ai) { return ai == AiMode::on ? "on" : "off"; }

nlohmann::ordered_json timing_json(const kelm_runner::Timing& timing) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["wall_ms"] = timing.wall_ms;
  out["launch_ms"] = or_null(timing.launch_ms);
  out["in_game_ms"] = or_null(timing.in_game_ms);
  out["teardown_ms"] = or_null(timing.teardown_ms);
  return out;
}

nlohmann::ordered_json case_marks_json(const TestCase& test_case) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["skip"] = reason_mark_json(test_case.skip);
  out["ignore"] = reason_mark_json(test_case.ignore);
  if (test_case.xfail) {
    // Each inner pair starts with a string, so the library reads the nested list as an object, not
    // as an array of arrays.
    out["xfail"] = {{"reason", or_null(test_case.xfail->reason)}, {"strict", test_case.xfail->strict}};
  } else {
    out["xfail"] = nullptr;
  }
  out["labels"] = test_case.marks;
  // Null means that the case sets no policy, which stays distinct from an explicit "auto".
  if (test_case.session)
    out["session"] = *test_case.session == SessionPolicy::alone ? "alone" : "auto";
  else
    out["session"] = nullptr;
  out["requires_player"] = test_case.player;
  return out;
}

}  // namespace kelm_test::model
