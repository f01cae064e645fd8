#pragma once
// Test helper: one line per finding, so a rule's expected output is written out compactly.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/analysis/finding.h"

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

}  // namespace kelm::testing
