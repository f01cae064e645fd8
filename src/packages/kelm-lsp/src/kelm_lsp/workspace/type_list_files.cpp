/*
 * Gathers the type names that key trigger and effect aliases in the schema, then answers for a
 * path whether one of its schema roots bears such a name. The set is filled once, on construction;
 * the query is held by reference and must outlive the object.
 */
#include "kelm_lsp/workspace/type_list_files.h"

#include "kelm/game/eu4/editor/schema/interpret/references.h"

namespace kelm_lsp {

using kelm::game::schema::compile::CompiledAliasCategory;

TypeListFiles::TypeListFiles(const kelm::game::schema::query::CwtQuery& query) : query_(query) {
  for (const auto& alias : query.pack().aliases) {
    const auto kind = alias.category.kind;
    if (kind != CompiledAliasCategory::Kind::Trigger && kind != CompiledAliasCategory::Kind::Effect) continue;
    const auto type = kelm::game::eu4::editor::schema::interpret::parse_type_reference(alias.name);
    // Scripted effects and triggers are script the workspace reads in any case.
    if (type && type->type_name != "scripted_effect" && type->type_name != "scripted_trigger")
      types_.emplace(type->type_name);
  }
}

bool TypeListFiles::lists_key_type(kelm::model::game_path::GamePath path) const {
  // A path can have several roots and one match is enough; a path with none gives false.
  for (const std::size_t root : query_.roots_for_path(path))
    if (types_.contains(query_.pack().roots[root].name)) return true;
  return false;
}

}  // namespace kelm_lsp
