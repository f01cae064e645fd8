#pragma once
// The result of one sibling merge: what is to be applied, what nobody decided, what the conflict
// handler decided about whole files, and the counters of how each address was settled.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kelm/merge/address_patch/patch_merge/address_resolution.h"
#include "kelm/merge/resolution/conflict_view.h"

namespace kelm::merge::address_patch::patch_merge {

struct SiblingMergeStats {
  std::uint64_t patches = 0;          // patches grouped, plus removals an edit beat
  std::uint64_t single_writer = 0;    // addresses with one contribution
  std::uint64_t identical = 0;        // addresses whose contributions all agree
  std::uint64_t policy_resolved = 0;  // settled by a writer policy, reducer or block strategy
  std::uint64_t conflicts = 0;        // addresses and kind checks left undecided
  std::uint64_t edit_over_remove = 0; // removals dropped for another mod's edit
  std::uint64_t handler_resolved = 0; // conflicts the handler decided

  // A nested merge's counters added to its caller's; the handler never sees nested conflicts,
  // so `handler_resolved` stays.
  static void add(SiblingMergeStats& into, const SiblingMergeStats& from);
  friend bool operator==(const SiblingMergeStats&, const SiblingMergeStats&) = default;
};

// The handler's answer for a whole file.
struct FileDecision {
  enum class Kind { UseFile, UseLiveFile };
  Kind kind = Kind::UseFile;
  std::string path;
  friend bool operator==(const FileDecision&, const FileDecision&) = default;
};

struct SiblingMergeOutcome {
  std::vector<AddressResolution> resolved;         // in emission order
  std::vector<resolution::Conflict> unresolved;    // left open, in emission order
  std::vector<::kelm::merge::resolution::conflict_view::RuleDecision> decision_records;  // in answer order
  std::map<std::string, FileDecision> file_decisions;  // by file; a later answer replaces
  std::set<std::string> kept_files;
  SiblingMergeStats stats;
};

}  // namespace kelm::merge::address_patch::patch_merge
