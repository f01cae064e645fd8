#pragma once
// The outcome of a case: its status among the eleven, and the full result of a case that ran.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/model/session_run.h"
#include "kelm_test/model/node_id.h"
#include "kelm_test/model/test_case.h"
#include "kelm_annotation/source/source_span.h"

namespace kelm_test::model {

class CaseStatus {
 public:
  // Declaration order is the reports' order.
  enum class Kind : std::uint8_t {
    passed,
    smoke,
    x_failed,
    x_passed,
    skipped,
    ignored,
    failed,
    setup_error,
    incomplete,
    protocol_error,
    runtime_error,
  };

  constexpr CaseStatus(Kind kind) : kind_(kind) {}  // NOLINT: every kind but x_passed is the status itself
  static constexpr CaseStatus x_passed(bool strict) { return CaseStatus(Kind::x_passed, strict); }

  Kind kind() const { return kind_; }
  // Only meaningful for x_passed: a strict unexpected pass fails the run.
  bool strict() const { return strict_; }

  bool is_ok() const;
  // The value of "status" in a case result ("x_passed" also carries "strict").
  std::string_view json_name() const;
  // The form messages use: "XFailed", "XPassed { strict: true }".
  std::string debug_name() const;

  friend bool operator==(const CaseStatus&, const CaseStatus&) = default;

 private:
  constexpr CaseStatus(Kind kind, bool strict) : kind_(kind), strict_(strict) {}
  Kind kind_;
  bool strict_ = false;
};

// One failed check of a case.
struct Failure {
  std::string check;
  std::optional<kelm_annotation::source::SourceSpan> span;
  std::string message;

  friend bool operator==(const Failure&, const Failure&) = default;
};

enum class SessionIsolation : std::uint8_t { shared, dedicated };

struct CaseResult {
  std::uint64_t index = 0;  // the case's plan index
  NodeId node;
  std::string content_id;
  kelm_annotation::source::SourceSpan origin;
  StartPoint start;
  CaseStatus status;
  std::vector<Failure> failures;
  std::vector<std::string> passed_checks;
  std::vector<std::string> missing_checks;  // check ids and the words BEGIN and END
  std::string session;                      // the marker of the session the case ran in
  kelm_runner::Timing timing;
  SessionIsolation isolation = SessionIsolation::shared;
  std::vector<std::string> notes;

  friend bool operator==(const CaseResult&, const CaseResult&) = default;
};

}  // namespace kelm_test::model
