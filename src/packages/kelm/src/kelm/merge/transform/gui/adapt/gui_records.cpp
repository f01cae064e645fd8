/*
 * Builds the record of one mod, with or without a decision. With a decision, a single hasher runs
 * through the rewriting of the GUI files and then through the generated files, so the identity
 * depends on the paths and texts of both and on their order. Without one, the record carries just
 * a name, notes and claimed sources.
 */
#include "kelm/merge/transform/gui/adapt/gui_records.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>
#include <set>
#include <utility>

#include "kelm/game/eu4/gui/migrated_buttons.h"
#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/merge/transform/derived_document.h"
#include "kelm/merge/transform/gui/migration_check.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::transform::gui::adapt {
namespace {

using error::MergeError;
using game::eu4::gui::decision::GeneratedDecision;

// Hashed ahead of all content, so changing this text changes the identity of every record with a
// decision.
constexpr std::string_view kIdentityDomain = "eu4.gui.decisions\n";

std::string record_name(std::string_view mod_id) { return fmt::format("eu4.gui.{}", mod_id); }

// Inventory paths were validated when they were listed.
void claim(PreparedTransformation& record, std::string_view path) {
  if (auto parsed = model::game_path::GamePathBuf::parse(path)) record.claimed_sources.insert(std::move(*parsed));
}

// Hides the migrated buttons in each of the mod's custom GUI files that holds one.
void hide_in_documents(const DecisionRecordInputs& inputs, const std::set<std::string, std::less<>>& hidden,
                       platform::hash::Blake3Hasher& hasher, PreparedTransformation& record) {
  for (const std::string& path : inputs.custom_gui_paths) {
    const auto tree = inputs.custom_gui_trees.find(path);
    // A path without a tree has nothing to rewrite and is passed over.
    if (tree == inputs.custom_gui_trees.end()) continue;
    auto rewritten = game::eu4::gui::hide_migrated_buttons(tree->second->ast.statements, hidden);
    // A file in which nothing was hidden is neither hashed, replaced nor claimed, so a record with
    // a decision claims only the files it rewrites.
    if (!rewritten.changed) continue;
    std::string text;
    game::eu4::script::emit::write_statements(rewritten.statements, 0, text, inputs.indent);
    hasher.update(path);
    // The hash takes the text before it is encoded, while the derived document below receives the
    // encoded bytes.
    hasher.update(text);
    const auto bytes = game::eu4::text::encode_paradox_text(text);
    const std::string_view encoded = bytes.view();
    // The statements can be moved here because they have already been written to `text`.
    game::eu4::script::parser::AstFile file{tree->second->ast.path, std::move(rewritten.statements)};
    record.documents.push_back(
        derive_transformed_document(tree->second, std::move(file), std::vector<std::uint8_t>(encoded.begin(), encoded.end())));
    claim(record, path);
  }
}

// Hashes and stores the files in the order given. The first path that does not parse ends the call
// with an error, and the caller then drops the partly filled record.
std::expected<void, MergeError> add_generated(std::vector<game::eu4::gui::decision::TextPair> files,
                                              platform::hash::Blake3Hasher& hasher, PreparedTransformation& record) {
  for (auto& [path, text] : files) {
    hasher.update(path);
    hasher.update(text);
    auto parsed = model::game_path::GamePathBuf::parse(path);
    if (!parsed)
      return std::unexpected(MergeError::validation(
          std::nullopt, fmt::format("generated path `{}` is not a game path: {}", path, parsed.error().display())));
    // The text is moved into the record last, after the hasher has read it.
    record.emitted.push_back({std::move(*parsed), std::move(text)});
  }
  return {};
}

std::vector<std::string> decision_notes(const GeneratedDecision& decision) {
  std::vector<std::string> notes;
  notes.push_back(fmt::format("GUI actions migrated to decision `{}`: {}", decision.identifier, fmt::join(decision.migrated, ", ")));
  // The migrated line is written for every decision, this one only when some action lacks an exact
  // test.
  if (!decision.untested.empty())
    notes.push_back(fmt::format("decision `{}` is shown without an exact test for: {} (add a [[gui.visibility]] override)",
                                decision.identifier, fmt::join(decision.untested, ", ")));
  for (const std::string& note : decision.notes) notes.push_back(fmt::format("decision `{}` text: {}", decision.identifier, note));
  return notes;
}

}  // namespace

std::vector<std::string> kept_action_lines(std::span<const game::eu4::gui::decision::KeptAction> kept) {
  std::vector<std::string> lines;
  lines.reserve(kept.size());
  // A widget `shop_button` with the reasons `a` and `b` gives `kept in GUI: shop_button: a; b`.
  for (const auto& action : kept) lines.push_back(fmt::format("kept in GUI: {}: {}", action.widget, fmt::join(action.reasons, "; ")));
  return lines;
}

// Claims each of the paths handed in, changed or not, and leaves the identity, documents, emitted
// files and validation at their defaults.
PreparedTransformation record_without_decision(std::string_view mod_id, std::vector<std::string> notes,
                                               std::span<const std::string> custom_gui_paths) {
  PreparedTransformation record;
  record.name = record_name(mod_id);
  record.notes = std::move(notes);
  for (const std::string& path : custom_gui_paths) claim(record, path);
  return record;
}

std::expected<PreparedTransformation, MergeError> record_with_decision(const DecisionRecordInputs& inputs,
                                                                       GeneratedDecision decision,
                                                                       std::vector<std::string> notes) {
  PreparedTransformation record;
  record.name = record_name(inputs.mod_id);
  // A copy, because `decision_notes` still needs `migrated` below. The set also sorts the names
  // and drops duplicates, so the validation gets them in a fixed order.
  const std::set<std::string, std::less<>> hidden(decision.migrated.begin(), decision.migrated.end());
  platform::hash::Blake3Hasher hasher;
  hasher.update(kIdentityDomain);
  hide_in_documents(inputs, hidden, hasher, record);

  // Script files come before localisation files, and this order reaches both the hash and
  // `emitted`. Moving the two lists out is harmless to the notes, which read other members of the
  // decision.
  std::vector<game::eu4::gui::decision::TextPair> files = std::move(decision.script_files);
  for (auto& file : decision.localisation_files) files.push_back(std::move(file));
  if (auto added = add_generated(std::move(files), hasher, record); !added) return std::unexpected(std::move(added.error()));

  for (auto& note : decision_notes(decision)) notes.push_back(std::move(note));
  record.notes = std::move(notes);
  // Must follow both hashing steps, or the identity would miss part of the content.
  record.identity = hasher.finalize_hex();
  std::vector<std::string> generated;
  // The paths are read back from `emitted` because the file list was moved away above.
  for (const auto& file : record.emitted) generated.emplace_back(file.path.as_str());
  record.validation = std::make_shared<const MigrationCheck>(std::vector<std::string>(hidden.begin(), hidden.end()),
                                                             std::move(generated));
  record.source_bindings = inputs.bindings;
  return record;
}

}  // namespace kelm::merge::transform::gui::adapt
