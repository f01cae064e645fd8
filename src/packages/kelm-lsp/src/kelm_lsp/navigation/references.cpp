/*
 * Collects the places that name what the cursor is on. reference_locations prepares the context
 * and then tries one kind of name after another: localisation entry, modifier, flag, localisation
 * key, mission and, last, scripted symbol or event. The order matters because the first kind that
 * fits answers the request, though a flag or localisation key search in a script file that finds
 * nothing hands on to the next. The searches scan the workspace index, except that
 * `required_missions` lists are searched in the files' text. All of them share one RecordLocator,
 * so URIs and texts worked out for one record serve the next.
 */
#include "kelm_lsp/navigation/references.h"

#include "kelm/game/eu4/script/reference/resolution.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm_lsp/localisation/localisation_document.h"
#include "kelm_lsp/navigation/missions.h"
#include "kelm_lsp/navigation/modifiers.h"
#include "kelm_lsp/navigation/navigation_context.h"
#include "kelm/platform/fs/file.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm_lsp/workspace/workspace_candidates.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace kelm_lsp {
namespace {

using kelm::game::eu4::script::reference::DefinitionLookup;
using kelm::game::eu4::script::reference::DefinitionPositions;
using kelm::game::eu4::script::reference::resolve_event_reference_targets;
using kelm::game::eu4::script::reference::resolve_symbol_reference_targets;
using kelm::model::semantic::SymbolDefinition;
using kelm::model::semantic::SymbolKind;
using kelm::model::semantic::SymbolReference;

// Matches the kind of the key rather than the key itself, so different keys of one flag kind are
// found together, and a flag with the same name but another kind is left out. There is no
// include_declaration here: the result is the same either way.
std::vector<Location> flag_sites(const NavigationContext& context, std::string_view kind, RecordLocator& locator) {
  std::vector<Location> out;
  for (const auto& assignment : context.workspace->index.scalar_assignments)
    if (assignment.value == context.word.text && flag_kind(assignment.key) == kind)
      if (auto location = locator.locate(assignment)) out.push_back(std::move(*location));
  dedup_locations(out);
  return out;
}

// The word is a parameter because the caller passes the entry's key in a localisation document and
// the word under the cursor elsewhere.
std::vector<Location> localisation_sites(const NavigationContext& context, std::string_view word,
                                         bool include_declaration, RecordLocator& locator) {
  const auto& index = context.workspace->index;
  std::vector<Location> out;
  const auto add = [&](const auto& record) {
    if (auto location = locator.locate(record)) out.push_back(std::move(*location));
  };
  if (include_declaration)
    for (const auto& definition : index.localisation_definitions)
      if (definition.key == word) add(definition);
  // An equal value is not enough for an assignment, since the same word can mean something else
  // under another key. Resource references below are matched by value alone.
  for (const auto& assignment : index.scalar_assignments)
    if (assignment.value == word && in_localisation_key_context(assignment.key, assignment.value)) add(assignment);
  for (const auto& reference : index.resource_references)
    if (reference.value == word) add(reference);
  // A place held both as an assignment and as a resource reference would otherwise be listed
  // twice.
  dedup_locations(out);
  return out;
}

// The definitions whose name starts at the cursor's line of this very document and covers the
// cursor.
DefinitionPositions definitions_under_cursor(const NavigationContext& context, RecordLocator& locator) {
  DefinitionPositions out;
  const auto& definitions = context.workspace->index.symbol_definitions;
  const std::uint64_t line = std::uint64_t{context.line} + 1;
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const SymbolDefinition& definition = definitions[i];
    if (definition.line != line) continue;
    // Record columns count from 1, and a 0 is taken as the start of the line. The end is
    // inclusive, so a cursor just behind the last letter still counts: a name of 4 bytes at column
    // 3 covers cursor columns 2 to 6. An empty name is treated as one byte long.
    const std::uint64_t start = definition.column == 0 ? 0 : definition.column - 1;
    const std::uint64_t end = start + std::max<std::size_t>(definition.name.size(), 1);
    if (context.column < start || context.column > end) continue;
    // Comes after the line and column tests because it may have to resolve a path. The file is
    // compared by the text of its URI.
    const std::string* file = locator.uri_of(definition.mod_id, definition.path);
    if (file && *file == context.uri) out.push_back(i);
  }
  return out;
}

// The definitions the symbol calls at the cursor resolve to; a call that resolves to none
// stands for every definition of its kind with its name.
DefinitionPositions definitions_of_calls(const NavigationContext& context, const DefinitionLookup& lookup) {
  // Needs `context.key` to be set, which symbol_sites checks before it calls. The result may hold
  // repeats, which the caller removes.
  DefinitionPositions out;
  for (const SymbolReference* reference : references_at_cursor(context)) {
    DefinitionPositions targets = resolve_symbol_reference_targets(lookup, *reference);
    if (targets.empty()) {
      const auto named = lookup.with_name(reference->kind, context.key->key);
      targets.assign(named.begin(), named.end());
    }
    out.insert(out.end(), targets.begin(), targets.end());
  }
  return out;
}

// Whether `reference` can resolve to one of the definitions whose effect and trigger names
// are `names` and whose event ids are `event_ids`: effects and triggers resolve by name alone,
// events by the id or a dotted end of it. Saves resolving the many references that cannot.
bool may_resolve_into(const SymbolReference& reference, const std::unordered_set<std::string_view>& names,
                      const std::vector<std::string_view>& event_ids) {
  switch (reference.kind) {
    case SymbolKind::ScriptedEffect:
    case SymbolKind::ScriptedTrigger: return names.contains(reference.name);
    case SymbolKind::Event:
      // With the id `a.12`, the names `a.12`, `12` and `b.a.12` pass. The name `2` does not,
      // because the byte before it in the id is `1` and not a dot.
      return std::ranges::any_of(event_ids, [&](std::string_view id) {
        const std::string_view name = reference.name;
        const auto dotted_end = [](std::string_view longer, std::string_view shorter) {
          return longer.size() > shorter.size() && longer.ends_with(shorter) &&
                 longer[longer.size() - shorter.size() - 1] == '.';
        };
        return id == name || dotted_end(id, name) || dotted_end(name, id);
      });
    default: return false;
  }
}

// Works in two steps: it settles which definitions the cursor stands for, then keeps the
// references that resolve to one of them. Going through definitions keeps apart symbols that share
// a name but resolve differently.
std::vector<Location> symbol_sites(const NavigationContext& context, bool include_declaration, RecordLocator& locator) {
  const auto& index = context.workspace->index;
  const DefinitionLookup lookup(index);
  DefinitionPositions set;
  const bool id_value = context.key && context.key->role == KeyRole::Value && context.key->key == "id";
  // No reference record is looked up for an `id` value. A temporary event reference carrying the
  // word is resolved in its place, whatever block the `id` stands in.
  if (id_value) {
    SymbolReference as_event;
    as_event.kind = SymbolKind::Event;
    as_event.name = std::string(context.word.text);
    set = resolve_event_reference_targets(lookup, as_event);
  } else {
    // A definition under the cursor wins; calls are looked at only while the set is still empty,
    // and only when the cursor is on a key.
    set = definitions_under_cursor(context, locator);
    if (set.empty() && context.key && context.key->role == KeyRole::Key) set = definitions_of_calls(context, lookup);
    // A call written `name = yes` has no reference record: the effects and triggers of its name.
    if (set.empty() && context.key && context.key->role == KeyRole::Key)
      for (const SymbolKind kind : {SymbolKind::ScriptedEffect, SymbolKind::ScriptedTrigger}) {
        const auto named = lookup.with_name(kind, context.word.text);
        set.insert(set.end(), named.begin(), named.end());
      }
  }
  // The reference scan below uses binary_search on this set, so it must be sorted. Removing
  // repeats also keeps a declaration from being located twice.
  std::ranges::sort(set);
  set.erase(std::unique(set.begin(), set.end()), set.end());
  if (set.empty()) return {};

  std::vector<Location> out;
  if (include_declaration)
    for (const std::size_t position : set)
      if (auto location = locator.locate(index.symbol_definitions[position])) out.push_back(std::move(*location));
  // Events are matched by id and everything else by name. The views point into the index's
  // definitions, so no strings are copied.
  std::unordered_set<std::string_view> names;
  std::unordered_set<std::string_view> call_names;  // scripted effects and triggers
  std::vector<std::string_view> event_ids;
  for (const std::size_t position : set) {
    const SymbolDefinition& definition = index.symbol_definitions[position];
    if (definition.kind == SymbolKind::Event) event_ids.push_back(definition.id);
    else names.insert(definition.name);
    if (definition.kind == SymbolKind::ScriptedEffect || definition.kind == SymbolKind::ScriptedTrigger)
      call_names.insert(definition.name);
  }
  for (const SymbolReference& reference : index.symbol_references) {
    if (!may_resolve_into(reference, names, event_ids)) continue;
    // The name test lets through references that may belong to another definition of the same
    // name, so each one is resolved, and counts only if a target is in the set.
    const DefinitionPositions targets = resolve_symbol_reference_targets(lookup, reference);
    const bool hits = std::ranges::any_of(targets, [&](std::size_t t) { return std::ranges::binary_search(set, t); });
    if (hits)
      if (auto location = locator.locate(reference)) out.push_back(std::move(*location));
  }
  // Calls written `name = yes` or `name = no`.
  if (!call_names.empty())
    for (const auto& assignment : index.scalar_assignments)
      if ((assignment.value == "yes" || assignment.value == "no") && call_names.contains(assignment.key.view()))
        if (auto location = locator.locate(assignment)) out.push_back(std::move(*location));
  dedup_locations(out);
  return out;
}

// The text of a file as the editor has it open, else as it is on disk.
std::optional<std::string> current_text(const ServerState& state, const std::filesystem::path& path) {
  // An open document that has no text falls through to the file on disk.
  if (const auto open = state.documents.find(file_path_to_uri(path)); open != state.documents.end() && open->second.text)
    return open->second.text;
  if (const auto bytes = kelm::platform::fs::read_file_text(path))
    return std::string(kelm::game::eu4::text::decode_paradox_bytes(*bytes).view());
  return std::nullopt;
}

// The mission the cursor names: a mission's own key, a `mission_completed` or
// `complete_mission` value, or a word of a `required_missions` list.
bool names_mission(const NavigationContext& context) {
  const auto& index = context.workspace->index;
  if (context.key && context.key->role == KeyRole::Value) return is_mission_reference_key(context.key->key);
  if (!context.key) {
    // A word without a key may be an item of a list, as `a` in `required_missions = { a b }`, so
    // the key of the block around it decides.
    const auto key = enclosing_block_key(context);
    return key && *key == "required_missions";
  }
  const std::uint64_t line = std::uint64_t{context.line} + 1;
  // A scope records the line of its key; the key is the word.
  return std::ranges::any_of(mission_definitions(index, context.word.text), [&](const auto* scope) {
    // Missions in other files or mods can share the name, so the scope must lie on the cursor's
    // line of this very document.
    return scope->line == line && scope->mod_id.view() == context.label && scope->path.view() == context.game_path.as_str();
  });
}

// The entry of a localisation document whose key the cursor is on.
std::optional<LocalisationEntryAt> localisation_entry_at_cursor(const NavigationContext& context) {
  return localisation_entry_at(context.text, context.line_offset + context.column);
}

// The definitions of the modifier `name` and the effects and triggers that name it.
std::vector<Location> modifier_sites(const NavigationContext& context, std::string_view name, bool include_declaration,
                                     RecordLocator& locator) {
  const auto& index = context.workspace->index;
  std::vector<Location> out;
  if (include_declaration)
    for (const auto* definition : modifier_definitions(index, name))
      if (auto location = locator.locate(*definition)) out.push_back(std::move(*location));
  // Uses are listed whether or not the definitions were asked for.
  for (const auto* use : modifier_uses(index, name))
    if (auto location = locator.locate(*use)) out.push_back(std::move(*location));
  dedup_locations(out);
  return out;
}

// Draws on three sources: scopes for the definitions, scalar assignments for keys whose value
// names a mission, and the text of the mission files for the words of `required_missions` lists.
std::vector<Location> mission_sites(const ServerState& state, const NavigationContext& context,
                                    bool include_declaration, RecordLocator& locator) {
  const auto& index = context.workspace->index;
  const std::string_view name = context.word.text;
  std::vector<Location> out;
  if (include_declaration)
    for (const auto* scope : mission_definitions(index, name))
      if (auto location = locator.locate(*scope)) out.push_back(std::move(*location));
  for (const auto& assignment : index.scalar_assignments)
    if (assignment.value == name && is_mission_reference_key(assignment.key.view()))
      if (auto location = locator.locate(assignment)) out.push_back(std::move(*location));
  // The set makes sure a file is read once even if several file scopes name it. Its views borrow
  // from the index.
  std::set<std::pair<std::string_view, std::string_view>> files;
  for (const auto& scope : index.scopes)
    if (scope.kind == kelm::model::semantic::ScopeKind::File && is_mission_file(scope.path.view()))
      files.emplace(scope.mod_id.view(), scope.path.view());
  for (const auto& [mod_id, path] : files) {
    const std::filesystem::path* physical = context.workspace->resolve_path(mod_id, path);
    // A file that cannot be resolved or read is skipped, and the sites found elsewhere are still
    // returned.
    if (!physical) continue;
    const auto text = current_text(state, *physical);
    if (!text) continue;
    std::uint64_t line = 1;
    std::size_t line_start = 0;
    std::size_t counted = 0;
    for (const std::size_t site : required_mission_sites(*text, name)) {
      for (; counted < site; ++counted)
        if ((*text)[counted] == '\n') {
          ++line;
          line_start = counted + 1;
        }
      // locate expects a line and a byte column counted from 1, the same form as an index record.
      if (auto location = locator.locate(mod_id, path, line, site - line_start + 1)) out.push_back(std::move(*location));
    }
  }
  dedup_locations(out);
  return out;
}

}  // namespace

std::vector<Location> reference_locations(const ServerState& state, std::string_view uri,
                                          kelm::game::eu4::editor::position::Position position,
                                          bool include_declaration) {
  const auto context = prepare_navigation(state, uri, position);
  if (!context) return {};
  RecordLocator locator(state);
  // A localisation document is settled entirely in this branch, so the script rules below do not
  // see its keys. A cursor on no entry gives an empty result.
  if (is_localisation_document(std::filesystem::path(context->game_path.as_str()))) {
    const auto entry = localisation_entry_at_cursor(*context);
    if (!entry) return {};
    // A modifier's name is the key of its text: its definition uses the key.
    auto sites = localisation_sites(*context, entry->key, include_declaration, locator);
    // These are added even when include_declaration is false, because here a modifier's definition
    // counts as a use of the key.
    for (const auto* definition : modifier_definitions(context->workspace->index, entry->key))
      if (auto location = locator.locate(*definition)) sites.push_back(std::move(*location));
    // localisation_sites has already removed repeats from its own result, but a definition added
    // here may be in it as well.
    dedup_locations(sites);
    return sites;
  }
  // The first test accepts only values, so the second is needed for a cursor on the modifier's own
  // key in its file. Unlike the flag and localisation searches below, this one is final even when
  // it finds nothing.
  if (cursor_names_modifier(*context) || !modifier_definitions_at_cursor(*context).empty())
    return modifier_sites(*context, context->word.text, include_declaration, locator);
  if (context->key && context->key->role == KeyRole::Value) {
    if (const auto kind = flag_kind(context->key->key)) {
      // An empty result does not end the request, as the same value may still be a localisation
      // key, a mission or an event id.
      if (auto sites = flag_sites(*context, *kind, locator); !sites.empty()) return sites;
    }
    if (in_localisation_key_context(context->key->key, context->word.text)) {
      if (auto sites = localisation_sites(*context, context->word.text, include_declaration, locator); !sites.empty())
        return sites;
    }
  }
  // On a key this holds only where a mission scope starts, so the key of a scripted effect or
  // trigger call goes on to symbol_sites.
  if (names_mission(*context)) return mission_sites(state, *context, include_declaration, locator);
  return symbol_sites(*context, include_declaration, locator);
}

}  // namespace kelm_lsp
