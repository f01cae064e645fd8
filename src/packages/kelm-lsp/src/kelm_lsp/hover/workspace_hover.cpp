/*
 * Looks up the word under the cursor in the workspace index and writes where it is defined as
 * markdown. The cursor position becomes a byte column, then a word, then a key or value role, and
 * that role picks the lookup: symbol_text for keys and event ids, modifier_text for values that
 * name a modifier. Both collect Places and leave the wording to describe. A step that finds
 * nothing ends the hover without an answer.
 */
#include "kelm_lsp/hover/workspace_hover.h"

#include "kelm_lsp/navigation/cursor_context.h"
#include "kelm_lsp/navigation/modifiers.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace kelm_lsp {
namespace {

namespace position = kelm::game::eu4::editor::position;
using kelm::model::semantic::ResourceReference;
using kelm::model::semantic::SemanticIndex;
using kelm::model::semantic::SymbolDefinition;
using kelm::model::semantic::SymbolKind;

// More places than this are counted, not listed.
constexpr std::size_t kListedPlaces = 3;

// The views own no text: they are taken from definitions in the index, which the snapshot held by
// HoverInputs keeps alive while the markdown is built.
struct Place {
  std::string_view mod_id;
  std::string_view path;
  std::uint64_t line = 1;
};

std::string place_text(const Place& place) {
  // Base game files are told apart by a prefix of the mod id, so whatever follows the prefix does
  // not matter.
  const bool game = place.mod_id.starts_with("__lsp_game__");
  return fmt::format("{}:{}{}", place.path, place.line, game ? " (base game)" : "");
}

// "scripted effect `x`, defined in a.txt:3", or with several places a list of them.
std::string describe(std::string_view what, std::string_view name, const std::vector<Place>& places) {
  if (places.size() == 1) return fmt::format("{} `{}`, defined in {}", what, name, place_text(places.front()));
  std::string out = fmt::format("{} `{}`, defined in {} places:", what, name, places.size());
  for (std::size_t i = 0; i < places.size() && i < kListedPlaces; ++i) out += "\n- " + place_text(places[i]);
  // With five places, three are listed and the last line reads "and 2 more"; with exactly three,
  // no such line is added.
  if (places.size() > kListedPlaces) out += fmt::format("\n- and {} more", places.size() - kListedPlaces);
  return out;
}

// Any kind but the trigger and the event reads as a scripted effect, so a kind added to the loop
// in symbol_text needs its own words here.
std::string_view symbol_kind_words(SymbolKind kind) {
  return kind == SymbolKind::ScriptedTrigger ? "scripted trigger" : kind == SymbolKind::Event ? "event" : "scripted effect";
}

// The kind's prefix decides, and a kind with none of these prefixes is called an event modifier.
std::string_view modifier_kind_words(const ResourceReference& definition) {
  const std::string_view kind = definition.kind.view();
  if (kind.starts_with("static_")) return "static modifier";
  if (kind.starts_with("province_triggered_")) return "province triggered modifier";
  if (kind.starts_with("triggered_")) return "triggered modifier";
  return "event modifier";
}

// The scripted effects and triggers a key calls, or the events an id names, grouped by kind.
std::optional<std::string> symbol_text(const SemanticIndex& index, std::string_view word, bool id_value) {
  std::vector<std::string> paragraphs;
  for (const SymbolKind kind : {SymbolKind::ScriptedEffect, SymbolKind::ScriptedTrigger, SymbolKind::Event}) {
    // An id value looks at events alone, and a key at effects and triggers alone. A key defined as
    // both an effect and a trigger gets two paragraphs, the effect first.
    if ((kind == SymbolKind::Event) != id_value) continue;
    std::vector<Place> places;
    for (const SymbolDefinition& definition : index.symbol_definitions)
      if (definition.kind == kind && (kind == SymbolKind::Event ? definition.id : definition.name) == word)
        places.push_back({definition.mod_id.view(), definition.path.view(), definition.line});
    if (!places.empty()) paragraphs.push_back(describe(symbol_kind_words(kind), word, places));
  }
  if (paragraphs.empty()) return std::nullopt;
  std::string out = std::move(paragraphs.front());
  for (std::size_t i = 1; i < paragraphs.size(); ++i) out += "\n\n" + paragraphs[i];
  return out;
}

std::optional<std::string> modifier_text(const SemanticIndex& index, std::string_view word) {
  const auto definitions = modifier_definitions(index, word);
  if (definitions.empty()) return std::nullopt;
  std::vector<Place> places;
  for (const ResourceReference* definition : definitions)
    places.push_back({definition->mod_id.view(), definition->path.view(), definition->line});
  // One heading covers all the places, and its kind comes from the first definition.
  return describe(modifier_kind_words(*definitions.front()), word, places);
}

}  // namespace

std::optional<HoverAnswer> workspace_hover(const HoverInputs& inputs) {
  if (!inputs.snapshot || !inputs.snapshot->workspace) return std::nullopt;
  const SemanticIndex& index = inputs.snapshot->workspace->index;
  const std::string_view text = inputs.text;
  const auto line = cursor_line(text, inputs.position.line);
  if (!line) return std::nullopt;
  const std::size_t column = position::byte_column(text, inputs.position.line, inputs.position.character, inputs.encoding);
  const auto word = word_at(*line, column);
  if (!word) return std::nullopt;
  const auto key = key_context(*line, *word);
  if (!key) return std::nullopt;
  // The line is a view into `text`, so the distance between their data pointers is the line's byte
  // offset. Adding the word's start gives the word's offset in the whole document.
  const std::size_t line_offset = static_cast<std::size_t>(line->data() - text.data());

  std::optional<std::string> markdown;
  if (key->role == KeyRole::Key) markdown = symbol_text(index, word->text, false);
  else if (key->key == "id") markdown = symbol_text(index, word->text, true);
  else if (value_names_modifier(key->key, text, line_offset + word->start)) markdown = modifier_text(index, word->text);
  if (!markdown) return std::nullopt;
  // The word's bounds are bytes within the line, while the editor counts in the negotiated
  // encoding. After one "é", byte 6 is character 5 in UTF-16.
  const auto at = [&](std::size_t byte) {
    return from_byte_column(text, {inputs.position.line, static_cast<std::uint32_t>(byte)}, inputs.encoding);
  };
  return HoverAnswer{std::move(*markdown), {at(word->start), at(word->end)}};
}

}  // namespace kelm_lsp
