#pragma once
// Test helpers: sources built in memory and one-line summaries of what collection gives.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/collect/collect.h"

namespace kelm_test::collect::testing {

// A source of mod "mod", in the tests directory exactly when the test command would say so.
inline TestSource source(std::string_view path, std::string_view text, std::string_view mod = "mod") {
  const bool in_tests = path == "tests" || path.starts_with("tests/");
  return TestSource{std::string(mod), *kelm_annotation::source::RelPath::make(path), std::string(text), in_tests};
}

inline Collection collect_one(std::string_view path, std::string_view text) {
  const std::vector<TestSource> sources{source(path, text)};
  return collect(sources);
}

// "effect set_country_flag = ready", "fire a.1", "advance 2", "expect x = 1|y = 2".
inline std::string step_summary(const model::Step& step) {
  std::string text = step.text();
  for (char& c : text)
    if (c == '\n') c = '|';
  return text;
}

// "events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1]" and then " marks{...}", " skip(...)",
// " ignore(...)", " xfail(reason,strict)", " alone"/" auto", " ai", " player", " use{...}"
// for whatever is set.
inline std::string case_summary(const model::TestCase& c) {
  std::vector<std::string> steps;
  for (const model::Step& step : c.steps) steps.push_back(step_summary(step));
  std::string out = fmt::format("{} {} {} [{}]", c.node.local(), c.start.tag, c.start.date.display(),
                                fmt::join(steps, ", "));
  if (!c.marks.empty()) out += fmt::format(" marks{{{}}}", fmt::join(c.marks, ","));
  if (c.skip) out += fmt::format(" skip({})", c.skip->reason.value_or(""));
  if (c.ignore) out += fmt::format(" ignore({})", c.ignore->reason.value_or(""));
  if (c.xfail) out += fmt::format(" xfail({},{})", c.xfail->reason.value_or(""), c.xfail->strict ? "strict" : "lax");
  if (c.session) out += c.session == model::SessionPolicy::alone ? " alone" : " auto";
  if (c.ai == model::AiMode::on) out += " ai";
  if (c.player) out += " player";
  if (!c.uses.empty()) {
    std::vector<std::string> uses;
    for (const auto& name : c.uses) uses.push_back(name.display());
    out += fmt::format(" use{{{}}}", fmt::join(uses, ","));
  }
  return out;
}

inline std::vector<std::string> case_summaries(const Collection& collection) {
  std::vector<std::string> out;
  for (const model::TestCase& c : collection.cases) out.push_back(case_summary(c));
  return out;
}

// "code severity line:column message", or "code severity - message" without a span.
inline std::string diagnostic_summary(const diagnostic::Diagnostic& d) {
  const std::string where = d.span ? fmt::format("{}:{}", d.span->start.line, d.span->start.column) : "-";
  return fmt::format("{} {} {} {}", diagnostic::code_name(d.code), diagnostic::severity_name(d.severity), where,
                     d.message);
}

inline std::vector<std::string> diagnostic_summaries(const Collection& collection) {
  std::vector<std::string> out;
  for (const diagnostic::Diagnostic& d : collection.diagnostics) out.push_back(diagnostic_summary(d));
  return out;
}

}  // namespace kelm_test::collect::testing
