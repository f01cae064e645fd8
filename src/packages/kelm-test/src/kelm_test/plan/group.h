#pragma once
// Session grouping: which expanded cases share one game session, the reason every other case
// runs alone, and the plan of an isolated re-run.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "kelm_test/lint/lint.h"
#include "kelm_test/plan/expand.h"
#include "kelm_annotation/value/game_scalars.h"

namespace kelm_test::plan {

struct SharingReason {
  // Declaration order is fixed.
  enum class Kind : std::uint8_t {
    user_declared,
    project_default,
    forced_by_cli,
    runner_unsupported,
    ai_enabled,
    requires_player,
    unknown_effect,
    global_state,
    same_tag,
    overlap,
    only_candidate,
    isolated_rerun,
  };
  Kind kind = Kind::only_candidate;
  std::uint64_t other = 0;  // same_tag and overlap: the other case's index
  std::string detail;       // unknown_effect: lint's text

  friend bool operator==(const SharingReason&, const SharingReason&) = default;
};

struct GroupOptions {
  std::uint64_t max_cases_per_session = 32;
  bool project_default_alone = false;
  bool isolate = false;
  bool runner_shares_sessions = false;
};

struct PlannedSession {
  std::string start_tag;
  std::vector<std::uint64_t> cases;  // case indexes in execution order
  std::uint64_t index = 0;
  kelm_annotation::value::GameDate start;
  bool ai_off = true;
  bool shared = false;

  friend bool operator==(const PlannedSession&, const PlannedSession&) = default;
};

struct Plan {
  std::vector<ExpandedCase> cases;
  std::vector<NotRun> not_run;
  std::vector<PlannedSession> sessions;  // shared sessions first, then single ones in case order
  std::vector<collect::EventDefinition> events;
  std::vector<collect::HelperFile> helper_files;
  std::map<std::uint64_t, SharingReason> alone_reasons;  // one per case of a session of its own

  // The same cases, only `indexes` planned, each alone for an isolated re-run.
  Plan isolated_rerun(std::span<const std::uint64_t> indexes) const;
};

Plan group(Expansion expansion, const lint::LintOutcome& lint, const GroupOptions& options);

}  // namespace kelm_test::plan
