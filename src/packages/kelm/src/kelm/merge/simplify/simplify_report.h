#pragma once
// The record of one simplify run: every definition of the target mod, once, under what became of
// it. Written as `simplify-report.json` at the root of the simplified copy.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kelm::merge::simplify {

inline constexpr const char* kSimplifyReportFile = "simplify-report.json";

struct RemovedDefinition {
  std::string symbol_kind;
  std::string name;
  std::string path;  // game path of the defining file
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  friend bool operator==(const RemovedDefinition&, const RemovedDefinition&) = default;
};

// A definition left in the copy; `reason` is "kept", "merge_candidate" or "overshadow_conflict".
struct SimplifyFinding {
  std::string symbol_kind;
  std::string name;
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string reason;

  friend bool operator==(const SimplifyFinding&, const SimplifyFinding&) = default;
};

struct SimplifyReport {
  std::string target_mod_id;
  std::vector<RemovedDefinition> removed;
  std::vector<SimplifyFinding> kept;
  std::vector<SimplifyFinding> merge_candidates;
  std::vector<SimplifyFinding> conflicts;
};

// Two spaces per level, keys in record order; fails only on text that is not valid UTF-8.
std::expected<std::string, std::string> simplify_report_json(const SimplifyReport& report);

}  // namespace kelm::merge::simplify
