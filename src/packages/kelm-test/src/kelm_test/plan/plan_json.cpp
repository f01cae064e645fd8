/*
 * Writes the reasons for not running or not sharing as JSON objects, with fixed names looked up by
 * enum value. The to_json overloads are found by nlohmann::json through argument-dependent lookup,
 * which lets NotRun assign its reason directly and get a nested object.
 */
#include "kelm_test/plan/plan_json.h"

#include <nlohmann/json.hpp>

#include <array>

#include "kelm_test/model/model_json.h"
#include "kelm_annotation/source/source_json.h"

namespace kelm_test::plan {
namespace {

// In the order of `SharingReason::Kind`.
constexpr std::array<std::string_view, 12> kSharingReasonNames = {
    "user_declared",   "project_default", "forced_by_cli", "runner_unsupported", "ai_enabled",     "requires_player",
    "unknown_effect",  "global_state",    "same_tag",      "overlap",            "only_candidate", "isolated_rerun",
};

// In the order of `NotRunReason::Kind`.
constexpr std::array<std::string_view, 3> kNotRunReasonNames = {"deselected", "skipped", "ignored"};

}  // namespace

// The enum value is the array index, unchecked: a new kind needs its name at the same position,
// and reordering either side alone would mislabel reasons.
std::string_view sharing_reason_name(SharingReason::Kind kind) {
  return kSharingReasonNames[static_cast<std::size_t>(kind)];
}

std::string_view not_run_reason_name(NotRunReason::Kind kind) {
  return kNotRunReasonNames[static_cast<std::size_t>(kind)];
}

void to_json(nlohmann::ordered_json& out, const NotRunReason& reason) {
  out = nlohmann::ordered_json::object();
  out["reason"] = not_run_reason_name(reason.kind);
  // Deselected entries have no "message" key at all, whereas a skipped or ignored one without a
  // reason gets null.
  if (reason.kind == NotRunReason::Kind::deselected) return;
  out["message"] = reason.message ? nlohmann::ordered_json(*reason.message) : nlohmann::ordered_json();
}

void to_json(nlohmann::ordered_json& out, const NotRun& entry) {
  out = nlohmann::ordered_json::object();
  out["node"] = entry.node;
  out["origin"] = entry.origin;
  out["reason"] = entry.reason;
}

void to_json(nlohmann::ordered_json& out, const SharingReason& reason) {
  out = nlohmann::ordered_json::object();
  out["reason"] = sharing_reason_name(reason.kind);
  // Only kinds that fill `detail` or `other` write them; the rest yield just the name, so a
  // default 0 is not mistaken for case 0.
  switch (reason.kind) {
    case SharingReason::Kind::unknown_effect: out["detail"] = reason.detail; break;
    case SharingReason::Kind::same_tag:
    case SharingReason::Kind::overlap: out["other"] = reason.other; break;
    default: break;
  }
}

}  // namespace kelm_test::plan
