/*
 * Turns the resolved inventory of a playset into the parsed, decoded or raw sources the migration
 * works on. The scan visits each path once, picks a reader by folder and extension, and files the
 * result in one GuiSources. Reads go through read_contributor_source, which records mod files read
 * from disk in the shared bindings. The last contributor of a path is its winner: some kinds of
 * file are read from the winner alone, others from several contributors. Localisation stays raw
 * during the scan and is decoded afterwards by effective_localisation, and map_geography combines
 * the two map files. The first failed read discards the whole scan.
 */
#include "kelm/merge/transform/gui/adapt/gui_sources.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <numeric>
#include <string_view>

#include "kelm/game/eu4/gui/decision/picker/map_tables.h"
#include "kelm/game/eu4/script/localisation/localisation_entries.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/fs/file.h"

namespace kelm::merge::transform::gui::adapt {
namespace {

using kelm::input::resolve::InputInventory;
using kelm::input::resolve::InventoryContributor;
using Contributors = std::vector<InventoryContributor>;

// The view borrows the vector's bytes without copying them, so the vector must outlive it.
std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The length test stops prefix and suffix from sharing characters: `aba` starts with `ab` and ends
// with `ba`, but 3 < 4 rejects it. Folders below the prefix match too, so
// `common/custom_gui/a/b.txt` counts as custom GUI. The comparison is case-sensitive.
bool between(std::string_view path, std::string_view prefix, std::string_view suffix) {
  return path.size() >= prefix.size() + suffix.size() && path.starts_with(prefix) && path.ends_with(suffix);
}

// The merge-base copy repeats a mod's own file below it; it is nobody's file to read.
bool real_contributor(const InventoryContributor& contributor) { return !contributor.is_merge_base; }

// The error can come only from reading or binding: parse_contributor_source returns a plain
// AstFile whatever the text holds.
std::expected<AstFile, error::MergeError> read_parsed(const InputInventory& inputs, const InventoryContributor& contributor,
                                                      input::SourceBindings& bindings) {
  auto bytes = read_contributor_source(inputs, contributor, bindings);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return parse_contributor_source(contributor.path, *bytes);
}

std::expected<DecodedSource, error::MergeError> read_decoded(const InputInventory& inputs,
                                                             const InventoryContributor& contributor,
                                                             input::SourceBindings& bindings) {
  auto bytes = read_contributor_source(inputs, contributor, bindings);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return decode_contributor_source(contributor.path, *bytes);
}

// Assigns each named definition to the winner of its file. The tree is only read here; the caller
// moves it into the sources afterwards.
void record_custom_gui(const InputInventory& inputs, const InventoryContributor& winner, const AstFile& file,
                       GuiSources& sources) {
  for (const auto& statement : file.statements) {
    if (!statement.is_assignment() || !statement.value().is_block()) continue;
    for (const auto& child : statement.value().items()) {
      // The first `name` with a scalar value decides, and the break keeps a second one from adding
      // another owner. A block without such a name adds nothing.
      if (!child.is_assignment() || child.key() != "name" || !child.value().is_scalar()) continue;
      sources.button_owners.insert_or_assign(child.value().scalar().as_text(), winner.contributor);
      break;
    }
  }
  // Base-game definitions have been given an owner by now, but their file gets neither a winner
  // entry nor a tree entry.
  if (winner.is_base_game) return;
  sources.custom_gui_winners.insert_or_assign(winner.path, winner.contributor);
  // Without its verified tree the file's buttons stay as they are; the migration check says so.
  if (auto tree = inputs.semantic_snapshot_inputs.verified_ast(kelm::input::resolve::contributor_file(winner)))
    sources.custom_gui_trees.insert_or_assign(winner.path, std::move(*tree));
}

// One path of the scan; a read failure ends it.
std::expected<void, error::MergeError> scan_path(const InputInventory& inputs, std::string_view path,
                                                 const Contributors& contributors, input::SourceBindings& bindings,
                                                 GuiSources& sources) {
  // The last contributor wins. back() needs a non-empty list, which scan_gui_sources ensures.
  const InventoryContributor& winner = contributors.back();
  // `into` is a slot already added to the sources. A failed read leaves that slot empty, but no
  // caller sees it, because the error ends the scan and the sources are dropped.
  const auto take = [](auto read, auto& into) -> std::expected<void, error::MergeError> {
    if (!read) return std::unexpected(std::move(read.error()));
    into = std::move(*read);
    return {};
  };
  // Layouts are taken from each mod that supplies the path, not just from the winner, and
  // base-game copies are passed over. With the base game, mod A and mod B on one path, the trees
  // of A and B are added in that order.
  if (between(path, "interface/", ".gui")) {
    for (const auto& contributor : contributors) {
      if (contributor.is_base_game || !real_contributor(contributor)) continue;
      auto parsed = read_parsed(inputs, contributor, bindings);
      if (!parsed) return std::unexpected(std::move(parsed.error()));
      sources.gui_documents.push_back(std::move(*parsed));
    }
    return {};
  }
  if (between(path, "common/custom_gui/", ".txt")) {
    auto parsed = read_parsed(inputs, winner, bindings);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    // Must run before the move below, which takes the parsed file's contents away.
    record_custom_gui(inputs, winner, *parsed, sources);
    sources.custom_gui_documents.push_back(std::move(*parsed));
    return {};
  }
  if (between(path, "common/scripted_effects/", ".txt"))
    return take(read_decoded(inputs, winner, bindings), sources.scripted_effects.emplace_back());
  if (between(path, "common/scripted_triggers/", ".txt"))
    return take(read_decoded(inputs, winner, bindings), sources.scripted_triggers.emplace_back());
  if (between(path, "customizable_localization/", ".txt"))
    return take(read_parsed(inputs, winner, bindings), sources.custom_localisation.emplace_back());
  // Base-game files are kept here as well. Each input carries its precedence, because
  // effective_localisation later orders the files across all paths.
  if (between(path, "localisation/", ".yml")) {
    for (const auto& contributor : contributors) {
      if (!real_contributor(contributor)) continue;
      auto bytes = read_contributor_source(inputs, contributor, bindings);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      sources.localisation.push_back({contributor.precedence, std::move(*bytes)});
    }
    return {};
  }
  // The two map files match by full path. emplace() gives the optional a value, which
  // map_geography tests for later. A path that matches none of the branches is left unread and
  // counts as success.
  if (path == "map/region.txt") return take(read_parsed(inputs, winner, bindings), sources.regions.emplace());
  if (path == "map/superregion.txt") return take(read_parsed(inputs, winner, bindings), sources.superregions.emplace());
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, error::MergeError> read_contributor_source(const InputInventory& inputs,
                                                                                   const InventoryContributor& contributor,
                                                                                   input::SourceBindings& bindings) {
  // A reviewed replacement's text: the file it replaces was bound when the review was applied,
  // and binding the replacement's digest to the same file would contradict that binding.
  if (auto held = inputs.semantic_snapshot_inputs.source_text(contributor.contributor, contributor.path))
    return std::vector<std::uint8_t>(held->begin(), held->end());
  const auto file = kelm::input::resolve::contributor_file(contributor);
  auto bytes = platform::fs::read_file(file.location);
  if (!bytes) return std::unexpected(error::MergeError::from_fs(std::move(bytes.error())));
  // Base-game bytes leave here without a binding; only mod files go on to the next step.
  if (contributor.is_base_game) return std::move(*bytes);
  // Binding needs the bytes before they are moved out. If it fails, the read fails too, even
  // though the file itself was readable.
  if (auto bound = input::bind_source(bindings, file.location, *bytes); !bound) return std::unexpected(std::move(bound.error()));
  return std::move(*bytes);
}

AstFile parse_contributor_source(std::string_view game_path, const std::vector<std::uint8_t>& bytes) {
  // The decoded text is kept in a local because the parser is handed only a view of it.
  const auto text = game::eu4::text::decode_paradox_bytes(as_chars(bytes));
  return game::eu4::script::parser::parse_clausewitz_content(game_path, text.view()).first;
}

DecodedSource decode_contributor_source(std::string_view game_path, const std::vector<std::uint8_t>& bytes) {
  return {std::string(game_path), game::eu4::text::decode_paradox_bytes(as_chars(bytes)).into_string()};
}

// Decides from the inventory alone, without opening a file. A mod's file that is not last in its
// list does not count.
bool mod_wins_custom_gui(const kelm::input::resolve::InventoryDocuments& documents) {
  return std::ranges::any_of(documents, [](const auto& entry) {
    const auto& [path, contributors] = entry;
    return between(path, "common/custom_gui/", ".txt") && !contributors.empty() && !contributors.back().is_base_game;
  });
}

std::expected<GuiSources, error::MergeError> scan_gui_sources(const InputInventory& inputs, input::SourceBindings& bindings) {
  GuiSources sources;
  for (const auto& [path, contributors] : inputs.documents) {
    // An empty list has no winner, and scan_path calls back() without a test of its own.
    if (contributors.empty()) continue;
    if (auto scanned = scan_path(inputs, path, contributors, bindings, sources); !scanned)
      return std::unexpected(std::move(scanned.error()));
  }
  return sources;
}

game::eu4::derived_localisation::EffectiveLocalisation effective_localisation(std::vector<LocalisationInput> inputs) {
  // Indexes are sorted rather than the inputs, so the byte vectors stay in place. Precedences 2,
  // 5, 2 give the order 1, 0, 2: the highest first, with the stable sort keeping 0 ahead of 2.
  std::vector<std::size_t> order(inputs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return inputs[a].precedence > inputs[b].precedence; });
  game::eu4::derived_localisation::EffectiveLocalisation localisation;
  // Decoded a batch at a time, so that only one batch of decoded entries is held at once.
  constexpr std::size_t kBatch = 64;
  // With 150 inputs the batches hold 64, 64 and 22, the last being cut to what remains. Without
  // inputs the loop does not run and the result is empty.
  for (std::size_t first = 0; first < order.size(); first += kBatch) {
    const std::size_t count = std::min(kBatch, order.size() - first);
    std::vector<std::vector<game::eu4::script::localisation::LocalisationEntry>> decoded(count);
    // Each task writes its own slot of `decoded` and touches its own input, since `order` holds
    // every index exactly once. That is why the tasks need no lock.
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
      auto& input = inputs[order[first + i]];
      decoded[i] = game::eu4::script::localisation::parse_localisation_entries(as_chars(input.bytes));
      input.bytes = {};
    });
    // Runs on the calling thread once the whole batch is decoded, in slot order, so it does not
    // matter which task finished first.
    for (const auto& entries : decoded) localisation.add_entries(entries);
  }
  return localisation;
}

game::eu4::gui::decision::picker::Geography map_geography(const std::optional<AstFile>& regions,
                                                          const std::optional<AstFile>& superregions) {
  namespace picker = game::eu4::gui::decision::picker;
  picker::Geography geography;
  if (!regions || !superregions) return geography;
  geography.regions = picker::region_areas(regions->statements);
  // Reads the regions stored by the line before, so these two assignments cannot be swapped.
  geography.superregions = picker::superregion_regions(superregions->statements, geography.regions);
  return geography;
}

// Walks the whole map, which is sorted by key and not by value. With a=m1, b=m2 and c=m1, the
// value m1 gives a and c; a value nobody holds gives an empty list.
std::vector<std::string> keys_with_value(const std::map<std::string, std::string, std::less<>>& map, std::string_view value) {
  std::vector<std::string> keys;
  for (const auto& [key, held] : map)
    if (held == value) keys.push_back(key);
  return keys;
}

}  // namespace kelm::merge::transform::gui::adapt
