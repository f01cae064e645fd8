#pragma once
// The validated conflict rules of a project: which entry decides which merge conflict.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelm/project/resolution/match_pattern.h"
#include "kelm/project/resolution/resolution_entry.h"

namespace kelm::project {

struct ResolutionDecision {
  enum class Kind { PreferMod, PreferCandidate, UseFile, UseLiveFile, KeepExisting, Handler };
  Kind kind = Kind::KeepExisting;
  std::string text;              // the mod, file or handler name
  std::uint64_t candidate = 0;  // zero-based, for PreferCandidate

  friend bool operator==(const ResolutionDecision&, const ResolutionDecision&) = default;
};

struct PatternRule {
  ResolutionDecision decision;
  std::string pattern;
  Matcher file;
  std::optional<Matcher> address;
};

struct ResolutionMap {
  std::map<std::string, ResolutionDecision, std::less<>> by_file;
  std::map<std::string, ResolutionDecision, std::less<>> by_conflict_id;
  std::map<std::string, std::int32_t, std::less<>> mod_priority_boost;
  std::vector<PatternRule> pattern_rules;

  // Validates the entries in file order; the first invalid one fails the whole map with
  // "invalid [[resolutions]] entry {position}: {reason}".
  static std::expected<ResolutionMap, std::string> from_entries(std::span<const ResolutionEntry> entries);

  // Conflict id first, then the file, then the pattern rules in order. An empty address is
  // matched only by rules without an address side.
  std::optional<ResolutionDecision> lookup(std::string_view file, std::string_view conflict_id,
                                           std::string_view address) const;
  // The same for a conflict known by several game paths: the merge's output path first, then
  // the files its definition is read from, the paths a modder knows. Conflict id first, then
  // the file rules of each path in order, then each pattern rule matching any of the paths.
  std::optional<ResolutionDecision> lookup_paths(std::span<const std::string_view> files, std::string_view conflict_id,
                                                 std::string_view address) const;

  // The rules that select files (by `file` or `match`) and name none of `paths`, each as the
  // text of its selector: "file `common/x.txt`" or "match `common/y/*`".
  std::vector<std::string> rules_matching_no_path(std::span<const std::string> paths) const;
};

// "invalid [[resolutions]] entry {}: {}" with the one-based position.
std::string resolution_entry_error(std::size_t index, std::string_view message);

// The first eight hex digits of BLAKE3 over the three texts joined by zero bytes.
std::string compute_conflict_id(std::string_view a, std::string_view b, std::string_view c);

}  // namespace kelm::project
