#pragma once
// A deferred conflict of a unit shown as a tree of its addresses, and the ready-made decisions
// for each conflict: prefer one of its mods, or hand it to a named handler, each written as a
// rule the user can copy into the project file.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelm/merge/resolution/conflict_view.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/project/resolution/resolution_entry.h"

namespace kelm::merge::review {

using resolution::conflict_view::ConflictView;

struct ReviewNodeContributor {
  std::string mod_id;
  std::uint64_t precedence = 0;
  friend bool operator==(const ReviewNodeContributor&, const ReviewNodeContributor&) = default;
};

// A competing contribution as the conflict handler was offered it.
struct ReviewCandidate {
  std::string mod_id;
  std::string mod_display_name;
  std::uint64_t precedence = 0;
  std::vector<std::string> change_summary;
  std::string rendered;
  friend bool operator==(const ReviewCandidate&, const ReviewCandidate&) = default;
};

struct ReviewNodeConflict {
  std::string conflict_id;
  std::optional<model::merge::ConflictKind> kind;
  std::vector<ReviewNodeContributor> contributors;  // by precedence, then mod id
  // From the unit's recorded view of this conflict; absent without one.
  std::optional<std::string> reason;
  std::optional<std::string> vanilla_snippet;
  std::vector<ReviewCandidate> candidates;
  friend bool operator==(const ReviewNodeConflict&, const ReviewNodeConflict&) = default;
};

struct ReviewConflictNode {
  std::string id;  // "{unit id}#{address}"
  std::optional<std::string> parent;
  std::string segment;
  std::string address;  // the segments so far joined by "/"
  std::vector<ReviewNodeConflict> conflicts;
  friend bool operator==(const ReviewConflictNode&, const ReviewConflictNode&) = default;
};

struct ReviewConflict {
  std::string unit_id;
  std::string file_path;
  std::string reason;
  model::merge::DeferredUnitReason deferred_reason = model::merge::DeferredUnitReason::NeedsUserChoice;
  std::vector<ReviewConflictNode> nodes;  // parents before their children
  friend bool operator==(const ReviewConflict&, const ReviewConflict&) = default;
};

// Prefer one mod ("prefer_mod", the mod id) or hand the conflict to a named handler ("handler",
// its name).
struct ReviewAction {
  enum class Kind : std::uint8_t { PreferMod, Handler };
  Kind kind = Kind::PreferMod;
  std::string value;  // the mod id or the handler name
  friend bool operator==(const ReviewAction&, const ReviewAction&) = default;
};

// The rules an action can be written as: for this one conflict, for the file, or for every file
// of its directory.
struct ConflictScope {
  std::string conflict_id;
  std::string prefer_mod;
  friend bool operator==(const ConflictScope&, const ConflictScope&) = default;
};
struct FileScope {
  project::ResolutionEntry resolution;
  friend bool operator==(const FileScope&, const FileScope&) = default;
};
struct DirectoryScope {
  project::ResolutionEntry resolution;
  friend bool operator==(const DirectoryScope&, const DirectoryScope&) = default;
};
using ReviewScope = std::variant<ConflictScope, FileScope, DirectoryScope>;

struct ReviewOption {
  ReviewAction action;
  std::vector<ReviewScope> scopes;
  friend bool operator==(const ReviewOption&, const ReviewOption&) = default;
};

struct ReviewDecision {
  std::string id;  // "conflict:{conflict id}"
  std::string unit_id;
  std::string node_id;
  std::string conflict_id;
  std::string file_path;
  std::string address;
  std::vector<ReviewOption> options;
  friend bool operator==(const ReviewDecision&, const ReviewDecision&) = default;
};

// The tree of the resolution's leaf conflicts; `views` are the unit's recorded conflict views
// (null when it recorded none).
ReviewConflict review_conflict(std::string_view unit_id, std::string_view file_path,
                               const model::merge::MergeReportConflictResolution& resolution,
                               const std::vector<ConflictView>* views);

// One option per distinct mod of the conflict, then "last_writer" and "defer".
ReviewDecision review_decision(std::string_view unit_id, std::string_view file_path, const ReviewConflictNode& node,
                               const ReviewNodeConflict& conflict);

// "re:^{dir}/[^/]+$" with the directory escaped, or "re:^[^/]+$" for a top-level file.
std::string directory_match_pattern(std::string_view game_path);
// "re:^{path}$" with the path escaped.
std::string file_match_pattern(std::string_view game_path);

// A project-file rule as JSON: the set keys in rule order, a zero priority boost left out.
nlohmann::ordered_json resolution_entry_json(const project::ResolutionEntry& entry);

void to_json(nlohmann::ordered_json& out, const ReviewNodeConflict& conflict);
void to_json(nlohmann::ordered_json& out, const ReviewConflictNode& node);
void to_json(nlohmann::ordered_json& out, const ReviewConflict& conflict);
void to_json(nlohmann::ordered_json& out, const ReviewAction& action);
void to_json(nlohmann::ordered_json& out, const ReviewScope& scope);
void to_json(nlohmann::ordered_json& out, const ReviewOption& option);
void to_json(nlohmann::ordered_json& out, const ReviewDecision& decision);

}  // namespace kelm::merge::review
