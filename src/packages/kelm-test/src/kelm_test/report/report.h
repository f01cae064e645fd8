#pragma once
// The report of a whole test run, and what is derived from it: the summary counts, the JUnit
// document and the exit code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/model/case_result.h"
#include "kelm_test/model/names.h"
#include "kelm_test/plan/expand.h"

namespace kelm_test::report {

struct Environment {
  std::optional<std::string> game_version;
  std::vector<std::string> dlc;
  std::vector<std::string> mods;
  std::optional<std::string> runner;

  friend bool operator==(const Environment&, const Environment&) = default;
};

struct Summary {
  std::uint64_t passed = 0;
  std::uint64_t smoke = 0;
  std::uint64_t xfailed = 0;
  std::uint64_t xpassed = 0;
  std::uint64_t failed = 0;
  std::uint64_t setup_error = 0;
  std::uint64_t incomplete = 0;
  std::uint64_t protocol_error = 0;
  std::uint64_t runtime_error = 0;
  std::uint64_t skipped = 0;
  std::uint64_t ignored = 0;
  std::uint64_t deselected = 0;
  std::uint64_t wall_ms = 0;  // each session's wall time once

  friend bool operator==(const Summary&, const Summary&) = default;
};

struct Report {
  model::RunId run_id;
  std::vector<model::CaseResult> results;
  std::vector<plan::NotRun> not_run;
  Environment environment;

  Summary summary() const;
  std::string to_junit() const;
  // 1 when some case did not succeed, or when nothing ran and nothing was skipped or ignored.
  int exit_code() const;
};

// "&", "<", ">" and double quotes as entities.
std::string xml_escape(std::string_view text);

}  // namespace kelm_test::report
