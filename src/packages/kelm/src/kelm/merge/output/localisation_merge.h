#pragma once
// The localisation files that several mods ship under one game path, combined key by key into
// one file for one language: every key survives, the highest-precedence contributor's line wins.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::output {

struct LocalisationContributor {
  std::string mod_id;
  std::filesystem::path root;
  model::game_path::GamePathBuf path;
  std::uint64_t precedence = 0;  // higher wins
};

// What a contributor's file lost without becoming part of the merge: entry lines after its
// header whose key is not a localisation key, or the whole file when it is UTF-16 (which the
// merge does not decode). The unit strategies turn each into a warning and a review note.
struct LocalisationFileLoss {
  std::string mod_id;
  std::string game_path;
  std::uint64_t dropped_lines = 0;
  std::uint64_t first_dropped_line = 0;  // from 1; 0 when none was dropped
  bool utf16 = false;

  friend bool operator==(const LocalisationFileLoss&, const LocalisationFileLoss&) = default;
};

struct LocalisationMergeResult {
  enum class Kind : std::uint8_t { Merged, LanguageMismatch, Failure };
  Kind kind = Kind::Merged;
  std::string bytes;    // Merged: the merged file
  std::string message;  // LanguageMismatch and Failure
  std::vector<LocalisationFileLoss> losses;  // the files read, in reading order, that lost lines
};

// `unit_path` only names the unit in messages. Reads each contributor's file at its root joined
// with its game path.
LocalisationMergeResult merge_localisation_files(std::string_view unit_path,
                                                 const std::vector<LocalisationContributor>& contributors);

}  // namespace kelm::merge::output
