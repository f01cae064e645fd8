#pragma once
// A merge conflict as a conflict handler sees it: where it is, why the kernels left it open, the
// competing contributions and the base game's text at that place.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelm::merge::resolution::conflict_view {

// One competing contribution.
struct ConflictCandidate {
  std::string mod_id;
  std::string label;               // a display name
  std::vector<std::string> lines;  // description lines
  std::string text;                // the candidate's script text
  // The contribution's rank in the merge order; higher ranks win under the handlers' rules.
  std::uint64_t precedence = 0;
  friend bool operator==(const ConflictCandidate&, const ConflictCandidate&) = default;
};

struct ConflictView {
  std::string file;                       // game path of the conflicting file
  std::vector<std::string> address_path;  // parent keys down to the conflicting statement
  std::string address_key;                // key of the conflicting statement
  std::string conflict_id;
  std::string reason;
  std::vector<ConflictCandidate> candidates;  // in contribution order
  std::optional<std::string> vanilla;         // the base game's text here, if any
  friend bool operator==(const ConflictView&, const ConflictView&) = default;
};

}  // namespace kelm::merge::resolution::conflict_view
