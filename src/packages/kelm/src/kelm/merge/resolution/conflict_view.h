#pragma once
// A merge conflict as a conflict handler sees it: where it is, why the kernels left it open, the
// competing contributions and the base game's text at that place.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kelm/merge/analyze/merge_report.h"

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

// What the mods did at the conflict's place, as the dialogs word it for a modder. The merge's own
// account, in `reason`, names its internal structures.
enum class ConflictNature : std::uint8_t {
  Unknown,
  AmbiguousMatch,    // a mod's change could belong to more than one base entry
  BothAdd,           // mods add different content at the same place
  RemoveAndChange,   // one mod removes what another changes
  BothMove,          // mods move the same entry to different places
  Order,             // mods order the same entries differently
  Value,             // mods change the same thing differently
  Duplicate,         // mods add entries the game cannot tell apart
  ChangeInRemoved,   // a mod changes something inside what another mod removed or rewrote
  Transformation,    // a question of the merge's own transformations: `reason` says it whole
};

struct ConflictView {
  std::string file;                       // game path of the conflicting file
  std::vector<std::string> address_path;  // parent keys down to the conflicting statement
  std::string address_key;                // key of the conflicting statement
  std::string conflict_id;
  std::string reason;
  std::vector<ConflictCandidate> candidates;  // in contribution order
  std::optional<std::string> vanilla;         // the base game's text here, if any
  ConflictNature nature = ConflictNature::Unknown;
  // Without base text at the place itself: the base game's statement that encloses it (the
  // definition, say), so that a question can still show what the game has.
  std::optional<std::string> vanilla_around;
  // The game's own files the conflicting definition is read from, when the unit writes one
  // generated file for many of them.
  std::vector<std::string> source_files;
  // The address of the whole definition the conflict lies in (a mission series, an event, an
  // idea group), when the merge can tell: the conflicts of one definition are one question.
  std::vector<std::string> definition;
  // The candidates are the mods' whole definitions.
  bool whole_definition = false;
  // Every conflict of the whole definition lies inside it, so that "merge inside" may be
  // answered. A definition contested at its own place (one mod removes it, say) has nothing inside
  // to merge apart from that: merging inside would only ask the same question again.
  bool can_merge_inside = true;
  friend bool operator==(const ConflictView&, const ConflictView&) = default;
};

// The path joined with "/", then "/" and the key; the key alone when the path is empty.
std::string address_text(const ConflictView& view);

// Whether "merge inside" is an answer to the question `view` shows.
inline bool offers_merge_inside(const ConflictView& view) { return view.whole_definition && view.can_merge_inside; }

// A view without texts: what a handler that decides by rules alone needs.
struct ConflictMetadataView {
  std::string file;
  std::vector<std::string> address_path;
  std::string address_key;
  std::string conflict_id;
  std::string reason;
  std::vector<std::pair<std::string, std::uint64_t>> candidates;  // (mod id, precedence)

  static ConflictMetadataView from(const ConflictView& view);
  friend bool operator==(const ConflictMetadataView&, const ConflictMetadataView&) = default;
};

std::string address_text(const ConflictMetadataView& view);

// Why a rule settled a conflict; the merge report keeps it with the unit.
using RuleDecision = model::merge::HandlerResolutionRecord;

// A handler's answer. The variants' order is each one's index.
struct PreferCandidate {
  std::size_t index = 0;  // from 0
  std::optional<RuleDecision> decision;
  friend bool operator==(const PreferCandidate&, const PreferCandidate&) = default;
};
// Replace the whole file by this file, read when the output is written.
struct UseLiveFile {
  std::string path;
  friend bool operator==(const UseLiveFile&, const UseLiveFile&) = default;
};
// Replace the whole file by this file's bytes as frozen when the analysis started.
struct UseFile {
  std::string path;
  friend bool operator==(const UseFile&, const UseFile&) = default;
};
struct KeepExisting {
  friend bool operator==(const KeepExisting&, const KeepExisting&) = default;
};
struct Defer {
  std::optional<RuleDecision> decision;
  friend bool operator==(const Defer&, const Defer&) = default;
};
struct Abort {
  friend bool operator==(const Abort&, const Abort&) = default;
};
// For a whole-definition question: ask about each conflict inside the definition instead.
struct MergeInside {
  friend bool operator==(const MergeInside&, const MergeInside&) = default;
};
using ConflictResolution = std::variant<PreferCandidate, UseLiveFile, UseFile, KeepExisting, Defer, Abort, MergeInside>;

// True for `Defer` without a decision: the answer that lets the next rule of a chain try.
bool is_plain_defer(const ConflictResolution& resolution);

// What the handler pass recorded for one conflict put to the interactive handler.
struct HandlerDecision {
  enum class Kind { PreferCandidate, UseFile, UseLiveFile, KeepExisting, Deferred };
  std::string conflict_id;
  Kind kind = Kind::Deferred;
  std::size_t index = 0;  // PreferCandidate
  std::string path;       // UseFile, UseLiveFile
  friend bool operator==(const HandlerDecision&, const HandlerDecision&) = default;
};

// One answer about a whole definition: the chosen mod's version is written whole.
struct DefinitionChoice {
  std::vector<std::string> definition;  // its address
  std::string mod_id;
  friend bool operator==(const DefinitionChoice&, const DefinitionChoice&) = default;
};

}  // namespace kelm::merge::resolution::conflict_view
