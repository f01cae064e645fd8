#pragma once
// The script that replaces the migrated buttons of one mod: one country decision opening one
// event with an option per entry, a scripted effect that closes the decision again, and the
// localisation of every new key in the four languages the game ships.

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/derived_localisation/derivation.h"
#include "kelm/game/eu4/gui/decision/decision_entry.h"

namespace kelm::game::eu4::gui::decision {

using TextPair = std::pair<std::string, std::string>;

inline constexpr std::array<std::string_view, 4> kDecisionLanguages = {"english", "french", "german", "spanish"};

struct GeneratedDecision {
  std::string identifier;
  std::vector<std::string> migrated;
  // Decision, event and release files, the entries' files, then the customizable localisation.
  std::vector<TextPair> script_files;  // (game path, text)
  std::vector<TextPair> localisation_files;
  // Keys the script uses without defining them: sorted, each once.
  std::vector<std::string> referenced_keys;
  // Titles of the entries without an exact test.
  std::vector<std::string> untested;
  std::vector<std::string> notes;
};

// Writing script never fails here, so neither does the generation.
GeneratedDecision generate_decision(std::string_view route_id, std::vector<DecisionEntry> entries,
                                    std::string_view mod_name, derived_localisation::DerivedLocalisation derived);

// One "localisation/{stem}_l_{language}.yml" per language: the common entries, then that
// language's derived entries.
std::vector<TextPair> localisation_files(std::span<const TextPair> common,
                                         const std::map<std::string, derived_localisation::DerivedEntries, std::less<>>& derived);

// ` key:0 "text"` and a line feed. A line break would end the entry early, so a line feed is
// written as the game's `\n` and a carriage return is dropped; quotes stay as the game reads
// up to the line's last one.
std::string localisation_line(std::string_view key, std::string_view text);

}  // namespace kelm::game::eu4::gui::decision
