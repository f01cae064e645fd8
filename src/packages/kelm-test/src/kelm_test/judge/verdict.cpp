/*
 * Decides the status of each case from its log records and the state of the session. The records
 * are replayed against the planned checks and dates; a broken rule gives a text in place of any
 * lists, otherwise the checks are sorted into passed, failed and missing. The status is then
 * chosen by precedence: session errors first, then protocol errors, then the lists. A separate
 * step compares a shared result with its isolated re-run.
 */
#include "kelm_test/judge/verdict.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

namespace kelm_test::judge {

namespace {

using compile::CheckKind;

std::string failure_message(const CheckKind& kind) {
  struct Message {
    std::string operator()(const CheckKind::Scope&) const { return "the case did not run in its declared country"; }
    std::string operator()(const CheckKind::Fixture& f) const {
      return fmt::format("fixture {} precondition is false", f.fixture.display());
    }
    std::string operator()(const CheckKind::Invoked&) const { return "event invocation failed"; }
    std::string operator()(const CheckKind::Expect&) const { return "condition is false"; }
  };
  return std::visit(Message{}, kind.value);
}

std::string date_message(std::string_view what, const kelm_annotation::value::GameDate& got,
                         const kelm_annotation::value::GameDate& expected) {
  return fmt::format("{} engine date is {}; expected {}", what, got.display(), expected.display());
}

// Applies the records in log order; the text of the first rule a record breaks.
class RecordCheck {
 public:
  // The checks and window are held by reference and must outlive this object. The ids are built in
  // the same order as the checks, so one position serves both lists.
  RecordCheck(const std::vector<const compile::BundleMarker*>& checks, const compile::CaseWindow& window)
      : checks_(checks), window_(window) {
    for (const compile::BundleMarker* check : checks_) ids_.push_back(check->kind.label());
  }

  std::optional<std::string> apply(const LogRecord& record) {
    // This stands before the switch so that a second END is refused as well.
    if (end_) return "record appears after END";
    switch (record.kind) {
      case LogRecord::Kind::begin:
        if (begin_) return "duplicate BEGIN";
        if (record.date != window_.begin) return date_message("BEGIN", record.date, window_.begin);
        begin_ = true;
        return std::nullopt;
      case LogRecord::Kind::end:
        if (!begin_) return "END before BEGIN";
        if (record.date != window_.end) return date_message("END", record.date, window_.end);
        end_ = true;
        return std::nullopt;
      case LogRecord::Kind::pass:
      case LogRecord::Kind::fail: return apply_result(record);
    }
    return std::nullopt;
  }

  // Meant to be called once the records are applied. The first accepted record can only be BEGIN,
  // so having any record proves it was seen. With checks a, b, c and records BEGIN, PASS a, FAIL
  // c, the lists are a passed, c failed, and b and END missing.
  CheckLists lists(bool any_record) const {
    CheckLists out;
    if (!any_record) out.missing.emplace_back("BEGIN");
    for (std::size_t i = 0; i < checks_.size(); ++i) {
      const auto result = results_.find(ids_[i]);
      if (result == results_.end())
        out.missing.push_back(ids_[i]);
      else if (result->second)
        out.passed.push_back(ids_[i]);
      else
        out.failures.push_back(model::Failure{ids_[i], checks_[i]->span, failure_message(checks_[i]->kind)});
    }
    if (!end_) out.missing.emplace_back("END");
    return out;
  }

 private:
  std::optional<std::string> apply_result(const LogRecord& record) {
    if (!begin_) return "check before BEGIN";
    const auto found = std::ranges::find(ids_, record.check);
    if (found == ids_.end()) return fmt::format("unknown check {}", record.check);
    if (results_.contains(record.check)) return fmt::format("duplicate result for {}", record.check);
    const auto position = static_cast<std::size_t>(found - ids_.begin());
    // Gaps are allowed but going back is not: after positions 0 and 2, position 1 is out of order,
    // while a skipped check simply ends up missing. An equal position cannot get here, as the
    // duplicate test has caught it.
    if (last_ && position < *last_) return fmt::format("out-of-order check {}", record.check);
    const compile::BundleMarker& check = *checks_[position];
    if (record.date != check.date) return date_message(record.check, record.date, check.date);
    results_[record.check] = record.kind == LogRecord::Kind::pass;
    last_ = position;
    return std::nullopt;
  }

  const std::vector<const compile::BundleMarker*>& checks_;
  const compile::CaseWindow& window_;
  std::vector<std::string> ids_;
  std::map<std::string, bool> results_;
  std::optional<std::size_t> last_;
  bool begin_ = false;
  bool end_ = false;
};

// A failed check whose id lacks the "expect." prefix means the setup went wrong, and this is
// tested before xfail so that a broken setup cannot count as the expected failure.
model::CaseStatus decide(const CheckLists& lists, const model::TestCase& test) {
  using Kind = model::CaseStatus::Kind;
  const auto assertion = [](const model::Failure& f) { return f.check.starts_with("expect."); };
  if (!std::ranges::all_of(lists.failures, assertion)) return Kind::setup_error;
  const bool failed = !lists.failures.empty();
  const bool missing = !lists.missing.empty();
  // For an ordinary test a failure outranks missing records: a failed expectation with no END is
  // still failed.
  if (!test.xfail) {
    if (failed) return Kind::failed;
    if (missing) return Kind::incomplete;
    return test.is_smoke() ? Kind::smoke : Kind::passed;
  }
  // For an expected failure the order is reversed: the same records are incomplete, because only a
  // full set of records can settle it either way.
  if (missing) return Kind::incomplete;
  return failed ? model::CaseStatus(Kind::x_failed) : model::CaseStatus::x_passed(test.xfail->strict);
}

// A session the plan does not list counts as dedicated.
model::SessionIsolation isolation_of(const plan::Plan& plan, std::uint64_t session) {
  const auto found = std::ranges::find(plan.sessions, session, &plan::PlannedSession::index);
  return found != plan.sessions.end() && found->shared ? model::SessionIsolation::shared
                                                       : model::SessionIsolation::dedicated;
}

}  // namespace

CheckOutcome check_records(const std::vector<const compile::BundleMarker*>& checks, const compile::CaseWindow& window,
                           const std::vector<LogRecord>& records) {
  RecordCheck state(checks, window);
  // The first broken rule discards what earlier records showed, so the caller never gets partial
  // lists.
  for (const LogRecord& record : records)
    if (auto broken = state.apply(record)) return std::move(*broken);
  return state.lists(!records.empty());
}

// The index must lie within the plan's cases; it is not checked here, and the session's caller
// filters it beforehand.
model::CaseResult judge_case(std::uint64_t index, const SessionVerdictInput& session) {
  const model::TestCase& test = session.plan.cases[index].case_;
  // The status starts as a runtime error, so the returns taken for a broken run leave it as it is.
  model::CaseResult result{.index = index,
                           .node = test.node,
                           .content_id = test.content_id,
                           .origin = test.origin,
                           .start = test.start,
                           .status = model::CaseStatus::Kind::runtime_error,
                           .session = session.bundle.marker_prefix,
                           .timing = session.run.timing,
                           .isolation = isolation_of(session.plan, session.bundle.session)};
  result.notes = session.findings.errors;
  result.notes.insert(result.notes.end(), session.findings.notes.begin(), session.findings.notes.end());
  const bool broken_run = !session.findings.errors.empty();
  if (!session.log) {
    // An unusable log becomes a protocol error only when the run itself was sound; otherwise the
    // runtime error stands and the reason is just a note.
    if (!broken_run) result.status = model::CaseStatus::Kind::protocol_error;
    result.notes.push_back(session.log.error());
    return result;
  }

  // The bundle's order is kept, and the replay relies on it to detect checks logged out of order.
  // The pointers refer into the bundle.
  std::vector<const compile::BundleMarker*> checks;
  for (const compile::BundleMarker& check : session.bundle.checks)
    if (check.case_ == index) checks.push_back(&check);
  const auto window = std::ranges::find(session.bundle.windows, index, &compile::CaseWindow::case_);
  const auto records = session.log->find(index);
  // A case without log entries is replayed with an empty list, which leaves BEGIN, its checks and
  // END missing; in a sound run that makes it incomplete.
  const CheckOutcome outcome = window == session.bundle.windows.end()
                                   ? CheckOutcome(std::string("case has no window in the bundle"))
                                   : check_records(checks, *window, records == session.log->end()
                                                                        ? std::vector<LogRecord>{}
                                                                        : records->second);
  const CheckLists* lists = std::get_if<CheckLists>(&outcome);
  if (broken_run) {
    // The run broke: the records still show what passed or failed before it did.
    if (lists) {
      // Missing checks are not copied here, since a run that broke off explains them.
      result.passed_checks = lists->passed;
      result.failures = lists->failures;
    }
    return result;
  }
  if (!lists) {
    result.status = model::CaseStatus::Kind::protocol_error;
    result.notes.push_back(std::get<std::string>(outcome));
    return result;
  }
  result.passed_checks = lists->passed;
  result.failures = lists->failures;
  result.missing_checks = lists->missing;
  result.status = decide(*lists, test);
  return result;
}

// The isolated result is always the one returned; the shared one supplies only its status for the
// note. It is meant for a shared result that was not ok, because the second note speaks of a
// failure being confirmed.
model::CaseResult reconcile(const model::CaseResult& shared, model::CaseResult isolated) {
  if (isolated.status.is_ok() && !shared.status.is_ok())
    isolated.notes.push_back(fmt::format(
        "failed as {} in a shared session but passed alone; cases interfered, so the grouping analysis is wrong for "
        "this case",
        shared.status.debug_name()));
  else
    isolated.notes.emplace_back("failure in a shared session confirmed by an isolated re-run");
  return isolated;
}

}  // namespace kelm_test::judge
