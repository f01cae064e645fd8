/*
 * Walks a document's parsed statements down through a root's skip levels and records every block
 * assignment found below them. The recursion uses up one skip key per level, and a single key path
 * grows and shrinks with it. Each entry owns its key path and name, but its statements are a view
 * into the parse, so the parse has to outlive the entries.
 */
#include "kelm/game/eu4/editor/schema/definition_entries.h"

#include "kelm/game/eu4/editor/schema/editor_diagnostic.h"

namespace kelm::game::eu4::editor::schema {
namespace {

using script::parser::AstStatement;

std::optional<DefinitionName> definition_name(const game::schema::compile::CompiledRoot& root,
                                              const AstStatement& definition, model::game_path::GamePath path) {
  // The first scalar assignment to the name field wins. A block without one gets no name at all:
  // neither the file stem nor the key is tried instead.
  if (root.name_field) {
    for (const auto& s : definition.value().items())
      if (s.is_assignment() && s.key() == *root.name_field && s.value().is_scalar())
        return DefinitionName{s.value().scalar().as_text(), zero_based_range(s.value().span())};
    return std::nullopt;
  }
  const auto key_range = zero_based_range(definition.key_span());
  // A name taken from the file has no text of its own in the document, so its range is that of the
  // definition's key.
  if (root.name_from_file && !path.file_stem().empty())
    return DefinitionName{std::string(path.file_stem()), key_range};
  return DefinitionName{std::string(definition.key()), key_range};
}

void collect(const game::schema::compile::CompiledRoot& root, std::span<const AstStatement> statements,
             std::span<const std::string> skip_keys, std::vector<std::string>& key_path,
             model::game_path::GamePath path, std::vector<DefinitionEntry>& out) {
  for (const auto& s : statements) {
    if (!s.is_assignment() || !s.value().is_block()) continue;
    // With skip keys {"any", "b"}, a = { b = { c = { } } } yields one entry with the path a, b, c.
    if (!skip_keys.empty() && skip_keys.front() != "any" && skip_keys.front() != s.key()) continue;
    key_path.emplace_back(s.key());
    if (skip_keys.empty())
      out.push_back(DefinitionEntry{key_path, definition_name(root, s, path), s.value().items()});
    else
      collect(root, s.value().items(), skip_keys.subspan(1), key_path, path, out);
    // Siblings must start from the same path; an entry pushed above holds its own copy.
    key_path.pop_back();
  }
}

}  // namespace

std::vector<DefinitionEntry> collect_by_key_path(const game::schema::compile::CompiledRoot& root,
                                                 std::span<const script::parser::AstStatement> statements,
                                                 std::span<const std::string> skip_keys,
                                                 std::vector<std::string> key_path,
                                                 model::game_path::GamePath document_path) {
  std::vector<DefinitionEntry> out;
  collect(root, statements, skip_keys, key_path, document_path, out);
  return out;
}

}  // namespace kelm::game::eu4::editor::schema
