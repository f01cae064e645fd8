/*
 * Turns the entries of one mod into script and localisation text. The entries are first taken
 * apart into common lists, from which the decision, event and release files are written; names
 * built from the route identifier tie these files together. The decision sets the `_open` flag and
 * fires the event, and the flag hides the decision until the `_release` effect clears it. Titles
 * and option names go into one list of common localisation, which is written out for each language
 * together with that language's derived entries.
 */
#include "kelm/game/eu4/gui/decision/generated_decision.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm/game/eu4/gui/decision/decision_identifiers.h"
#include "kelm/game/eu4/gui/decision/picker/picker_statements.h"
#include "kelm/game/eu4/gui/decision/picker/province_picker.h"
#include "kelm/game/eu4/script/emit/emit.h"

namespace kelm::game::eu4::gui::decision {
namespace {

using picker::block_assignment;
using picker::identifier_assignment;
using script::parser::AstStatement;
using script::parser::AstValue;
using script::parser::ScalarValue;
using Statements = std::vector<AstStatement>;

void append(Statements& out, const Statements& more) { out.insert(out.end(), more.begin(), more.end()); }

// What the entries add up to, entry by entry.
struct EntryParts {
  Statements decision_effect;
  Statements shown_if;  // the items of the decision's `OR`
  Statements options;
  Statements release;
  std::vector<TextPair> extra_files;
  std::vector<TextPair> localisation;
  std::vector<std::string> referenced;
};

// Empties `entries` as it goes and fills `out.migrated` and `out.untested` on the way. Titles are
// copied rather than moved, because an entry without a gate needs its title in both the untested
// list and the localisation.
EntryParts collect_entries(std::string_view route_id, std::vector<DecisionEntry>& entries, GeneratedDecision& out) {
  EntryParts parts;
  for (std::size_t n = 1; n <= entries.size(); ++n) {
    DecisionEntry& entry = entries[n - 1];
    append(parts.decision_effect, entry.decision_effect);
    if (entry.gate) {
      // Each entry adds one item to the `OR`, so a single gate that holds is enough to show the
      // decision.
      parts.shown_if.push_back(block_assignment("AND", std::move(*entry.gate)));
    } else {
      // An entry without a gate makes the whole `OR` true, so the gates of the other entries no
      // longer limit when the decision is shown.
      parts.shown_if.push_back(identifier_assignment("always", "yes"));
      out.untested.push_back(entry.title);
    }
    // Numbers start at 1 and follow the entry order: the second entry gets `{route_id}_entry_2`,
    // and the same key must appear in the option and in the localisation.
    const std::string option_key = fmt::format("{}_entry_{}", route_id, n);
    Statements option;
    option.push_back(identifier_assignment("name", option_key));
    option.push_back(block_assignment("trigger", std::move(entry.option_trigger)));
    append(option, entry.option_effects);
    parts.options.push_back(block_assignment("option", std::move(option)));
    // The route has one release effect, so the release effects of all entries run together,
    // whichever option was chosen.
    append(parts.release, entry.release_effects);
    for (auto& file : entry.extra_files) parts.extra_files.push_back(std::move(file));
    parts.localisation.emplace_back(option_key, entry.title);
    for (auto& line : entry.extra_localisation) parts.localisation.push_back(std::move(line));
    for (auto& name : entry.migrated) out.migrated.push_back(std::move(name));
    for (auto& key : entry.referenced_keys) parts.referenced.push_back(std::move(key));
  }
  return parts;
}

// The `CANCEL` text is not defined by the generated localisation, so generate_decision lists it as
// a referenced key. Without the release call, cancelling would leave the flag set and the decision
// hidden.
AstStatement cancel_option(std::string_view route_id) {
  Statements option;
  option.push_back(identifier_assignment("name", "CANCEL"));
  option.push_back(identifier_assignment(fmt::format("{}_release", route_id), "yes"));
  return block_assignment("option", std::move(option));
}

// Moves `shown_if` out of `parts` but leaves the other lists, which the event and release files
// still need.
std::string decision_file(std::string_view route_id, EntryParts& parts, Statements effect) {
  Statements not_open;
  // While the flag is set the decision is hidden, so the player cannot open the event a second
  // time before the first is answered.
  not_open.push_back(identifier_assignment("has_country_flag", fmt::format("{}_open", route_id)));
  Statements potential;
  potential.push_back(identifier_assignment("ai", "no"));
  potential.push_back(block_assignment("NOT", std::move(not_open)));
  potential.push_back(block_assignment("OR", std::move(parts.shown_if)));
  Statements ai_will_do;
  // A factor of 0 backs up `ai = no` in the potential: the AI has no wish to take the decision.
  ai_will_do.push_back(AstStatement::assignment("factor", {}, AstValue::scalar(ScalarValue::number("0"), {}), {}));
  Statements decision;
  decision.push_back(block_assignment("potential", std::move(potential)));
  decision.push_back(block_assignment("allow", {}));
  decision.push_back(block_assignment("effect", std::move(effect)));
  decision.push_back(block_assignment("ai_will_do", std::move(ai_will_do)));
  Statements decisions;
  decisions.push_back(block_assignment(route_id, std::move(decision)));
  Statements file;
  file.push_back(block_assignment("country_decisions", std::move(decisions)));
  return script::emit::emit_statements(file);
}

std::string event_file(std::string_view route_id, Statements options) {
  Statements event;
  event.push_back(identifier_assignment("id", fmt::format("{}.1", route_id)));
  event.push_back(identifier_assignment("title", fmt::format("{}_title", route_id)));
  event.push_back(identifier_assignment("desc", fmt::format("{}_desc", route_id)));
  event.push_back(identifier_assignment("picture", "DIPLOMACY_eventPicture"));
  // Keeps the game from firing the event by itself; it comes only from an explicit
  // `country_event`, as in the decision's effect.
  event.push_back(identifier_assignment("is_triggered_only", "yes"));
  append(event, options);
  // The cancel option has no trigger, so the event offers a way out even when no entry's trigger
  // holds.
  event.push_back(cancel_option(route_id));
  Statements file;
  file.push_back(identifier_assignment("namespace", route_id));
  file.push_back(block_assignment("country_event", std::move(event)));
  return script::emit::emit_statements(file);
}

std::string release_file(std::string_view route_id, Statements release) {
  // Clearing the flag comes last, after the release effects of the entries, and makes the decision
  // available again.
  release.push_back(identifier_assignment("clr_country_flag", fmt::format("{}_open", route_id)));
  Statements file;
  file.push_back(block_assignment(fmt::format("{}_release", route_id), std::move(release)));
  return script::emit::emit_statements(file);
}

// Recovers the route identifier from the first common key: `abc_title` has 9 characters, loses the
// 6 of `_title` and gives `abc`. An empty list or a different first key falls back to the fixed
// stem.
std::string localisation_stem(std::span<const TextPair> common) {
  constexpr std::string_view kTitle = "_title";
  if (!common.empty()) {
    const std::string_view key = common.front().first;
    if (key.size() >= 6 && key.ends_with(kTitle)) return std::string(key.substr(0, key.size() - kTitle.size()));
  }
  return "kelm_gui";
}

}  // namespace

std::string localisation_line(std::string_view key, std::string_view text) {
  std::string line = fmt::format(" {}:0 \"", key);
  // A carriage return followed by a line feed thus becomes a single `\n` of two visible
  // characters, not two breaks.
  for (const char c : text) {
    if (c == '\n') line += "\\n";
    else if (c != '\r') line.push_back(c);
  }
  line += "\"\n";
  return line;
}

std::vector<TextPair> localisation_files(std::span<const TextPair> common,
                                         const std::map<std::string, derived_localisation::DerivedEntries, std::less<>>& derived) {
  const std::string stem = localisation_stem(common);
  std::vector<TextPair> files;
  for (const std::string_view language : kDecisionLanguages) {
    // The three bytes are the UTF-8 byte order mark, which the game expects at the start of a
    // localisation file. The `l` right after them is no hex digit, so it ends the last escape.
    std::string text = fmt::format("\xEF\xBB\xBFl_{}:\n", language);
    for (const auto& [key, value] : common) text += localisation_line(key, value);
    // A language without derived entries still gets its file, with the common entries alone.
    if (const auto found = derived.find(language); found != derived.end())
      for (const auto& [key, value] : found->second) text += localisation_line(key, value);
    files.emplace_back(fmt::format("localisation/{}_l_{}.yml", stem, language), std::move(text));
  }
  return files;
}

GeneratedDecision generate_decision(std::string_view route_id, std::vector<DecisionEntry> entries,
                                    std::string_view mod_name, derived_localisation::DerivedLocalisation derived) {
  GeneratedDecision out;
  out.identifier = std::string(route_id);
  const bool player_gate = std::ranges::any_of(entries, &DecisionEntry::player_gate);
  EntryParts parts = collect_entries(route_id, entries, out);

  Statements effect;
  // The order matters: the flag is set first and the event fired last, so whatever the player
  // check and the entries' decision effects prepare is in place when the event's options are
  // tested.
  effect.push_back(identifier_assignment("set_country_flag", fmt::format("{}_open", route_id)));
  // The check is added once, however many entries ask for it.
  if (player_gate) append(effect, picker::player_check_statements());
  append(effect, parts.decision_effect);
  effect.push_back(picker::country_event(fmt::format("{}.1", route_id)));

  const std::string title = plain_text(mod_name);
  // The title has to stay the first pair, because localisation_stem takes the file name from it.
  std::vector<TextPair> common = {{fmt::format("{}_title", route_id), title}, {fmt::format("{}_desc", route_id), title}};
  for (auto& line : parts.localisation) common.push_back(std::move(line));

  out.script_files.emplace_back(fmt::format("decisions/{}.txt", route_id), decision_file(route_id, parts, std::move(effect)));
  out.script_files.emplace_back(fmt::format("events/{}.txt", route_id), event_file(route_id, std::move(parts.options)));
  out.script_files.emplace_back(fmt::format("common/scripted_effects/{}.txt", route_id),
                                release_file(route_id, std::move(parts.release)));
  for (auto& file : parts.extra_files) out.script_files.push_back(std::move(file));
  if (!derived.definitions.empty())
    out.script_files.emplace_back(fmt::format("customizable_localization/{}.txt", route_id),
                                  script::emit::emit_statements(derived.definitions));

  out.referenced_keys.push_back("CANCEL");
  for (auto& key : parts.referenced) out.referenced_keys.push_back(std::move(key));
  out.referenced_keys.insert(out.referenced_keys.end(), derived.referenced_keys.begin(), derived.referenced_keys.end());
  std::ranges::sort(out.referenced_keys);
  // `std::unique` drops only neighbouring duplicates, so the sort has to come before it.
  out.referenced_keys.erase(std::unique(out.referenced_keys.begin(), out.referenced_keys.end()), out.referenced_keys.end());

  out.localisation_files = localisation_files(common, derived.entries);
  out.notes = std::move(derived.errors);
  return out;
}

}  // namespace kelm::game::eu4::gui::decision
