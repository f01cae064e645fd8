/*
 * Decides whether a status counts as a success and gives its names for reports and messages, from
 * a table indexed by the value of `Kind`. Only `x_passed` depends on more than its kind: `strict_`
 * decides its success and shows in its debug name.
 */
#include "kelm_test/model/case_result.h"

#include <array>

namespace kelm_test::model {
namespace {

struct StatusNames {
  std::string_view json;
  std::string_view debug;
};

// In the order of `CaseStatus::Kind`.
constexpr std::array<StatusNames, 11> kStatusNames = {{
    {"passed", "Passed"},
    {"smoke", "Smoke"},
    {"x_failed", "XFailed"},
    {"x_passed", "XPassed"},
    {"skipped", "Skipped"},
    {"ignored", "Ignored"},
    {"failed", "Failed"},
    {"setup_error", "SetupError"},
    {"incomplete", "Incomplete"},
    {"protocol_error", "ProtocolError"},
    {"runtime_error", "RuntimeError"},
}};

}  // namespace

bool CaseStatus::is_ok() const {
  switch (kind_) {
    case Kind::passed:
    case Kind::smoke:
    case Kind::x_failed:
    case Kind::skipped:
    case Kind::ignored: return true;
    case Kind::x_passed: return !strict_;
    // Takes in `failed` through `runtime_error`; a newly added kind is not ok until listed above.
    default: return false;
  }
}

// The index is unchecked, so a new kind needs a table row at the same position.
std::string_view CaseStatus::json_name() const { return kStatusNames[static_cast<std::size_t>(kind_)].json; }

std::string CaseStatus::debug_name() const {
  std::string name(kStatusNames[static_cast<std::size_t>(kind_)].debug);
  if (kind_ == Kind::x_passed) name += strict_ ? " { strict: true }" : " { strict: false }";
  return name;
}

}  // namespace kelm_test::model
