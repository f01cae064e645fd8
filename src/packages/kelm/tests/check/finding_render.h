#pragma once
// Test helper: one line per finding, so a rule's expected output is written out compactly.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/index_fixture.h"
#include "kelm/game/eu4/analysis/rule_findings.h"
#include "kelm/model/analysis/finding.h"

namespace kelm::testing {

// "rule Strict/Error 0.95 mod:path:3:5 | message | evidence", sorted (some rules visit groups in
// no particular order).
inline std::vector<std::string> render_findings(const std::vector<model::analysis::Finding>& findings) {
  std::vector<std::string> lines;
  for (const auto& f : findings) {
    lines.push_back(fmt::format("{} {}/{} {} {}:{}:{}:{} | {} | {}", f.rule_id, channel_name(f.channel),
                                severity_name(f.severity), f.confidence.value_or(-1.0F), f.mod_id.value_or("-"),
                                f.path.value_or("-"), f.line.value_or(0), f.column.value_or(0), f.message,
                                f.evidence.value_or("-")));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A row of a rule's table: a few files of script and the rule's rendered findings, sorted.
struct RuleCase {
  std::string name;
  std::vector<FixtureFile> files;
  std::vector<std::string> expected;
};

using IndexRule = game::eu4::analysis::RuleFindings (*)(const model::semantic::SemanticIndex&);

// Runs `rule` on the index of each row's files and compares both channels' findings.
inline void run_rule_cases(const std::vector<RuleCase>& cases, IndexRule rule) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto findings = rule(index_fixture(c.files));
    auto all = std::move(findings.strict);
    for (auto& f : findings.advisory) all.push_back(std::move(f));
    EXPECT_THAT(render_findings(all), ::testing::ElementsAreArray(c.expected));
  }
}

}  // namespace kelm::testing
