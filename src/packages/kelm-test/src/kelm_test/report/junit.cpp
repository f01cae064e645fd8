// The JUnit document of a report, for CI systems that show test results.

#include <algorithm>

#include <fmt/format.h>

#include "kelm_test/report/report.h"

namespace kelm_test::report {

namespace {

using Kind = model::CaseStatus::Kind;

// Milliseconds as seconds with three decimals, in integers so that whole milliseconds print
// exactly.
std::string seconds(std::uint64_t ms) { return fmt::format("{}.{:03}", ms / 1000, ms % 1000); }

bool strict_x_passed(const model::CaseStatus& status) { return status.kind() == Kind::x_passed && status.strict(); }

std::string body(const model::CaseResult& result) {
  std::string out;
  const auto line = [&out](const std::string& text) {
    if (!out.empty()) out.push_back('\n');
    out += text;
  };
  for (const model::Failure& f : result.failures)
    line(f.span ? fmt::format("{} {}: {}", f.span->display(), f.check, f.message)
                : fmt::format("{}: {}", f.check, f.message));
  for (const std::string& note : result.notes) line(note);
  return xml_escape(out);
}

// What a CI system shows apart from a plain pass: an expected failure is skipped with the
// failures it expected; a smoke case and a tolerated unexpected pass carry their status.
std::string status_property(std::string_view status) {
  return fmt::format(R"(<properties><property name="status" value="{}"/></properties>)", status);
}

// The error or failure element of a result that did not succeed, or its mark; nothing for a pass.
std::string child(const model::CaseResult& result) {
  switch (result.status.kind()) {
    case Kind::setup_error:
    case Kind::incomplete:
    case Kind::protocol_error:
    case Kind::runtime_error:
      return fmt::format(R"(<error message="{}">{}</error>)", result.status.debug_name(), body(result));
    case Kind::failed: return fmt::format(R"(<failure message="{}">{}</failure>)", result.status.debug_name(), body(result));
    case Kind::x_failed: return fmt::format(R"(<skipped type="xfail" message="expected failure">{}</skipped>)", body(result));
    case Kind::smoke: return status_property("smoke");
    default:
      if (strict_x_passed(result.status))
        return fmt::format(R"(<failure message="{}">{}</failure>)", result.status.debug_name(), body(result));
      if (result.status.kind() == Kind::x_passed) return status_property("x_passed");
      return {};
  }
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string Report::to_junit() const {
  const Summary s = summary();
  const auto strict = static_cast<std::uint64_t>(
      std::ranges::count_if(results, [](const model::CaseResult& r) { return strict_x_passed(r.status); }));
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += fmt::format(
      R"(<testsuites><testsuite name="kelm" tests="{}" failures="{}" errors="{}" skipped="{}" time="{}">)"
      "\n",
      results.size() + s.skipped + s.ignored, s.failed + strict,
      s.setup_error + s.incomplete + s.protocol_error + s.runtime_error, s.skipped + s.ignored + s.xfailed,
      seconds(s.wall_ms));
  for (const model::CaseResult& result : results)
    out += fmt::format(R"(<testcase classname="{}" name="{}" time="{}">{}</testcase>)"
                       "\n",
                       xml_escape(result.node.path.str()), xml_escape(result.node.local()),
                       seconds(result.timing.wall_ms), child(result));
  for (const plan::NotRun& entry : not_run) {
    if (entry.reason.kind == plan::NotRunReason::Kind::deselected) continue;
    out += fmt::format(R"(<testcase classname="{}" name="{}"><skipped message="{}"/></testcase>)"
                       "\n",
                       xml_escape(entry.node.path.str()), xml_escape(entry.node.local()),
                       xml_escape(entry.reason.message.value_or("")));
  }
  out += "</testsuite></testsuites>\n";
  return out;
}

}  // namespace kelm_test::report
