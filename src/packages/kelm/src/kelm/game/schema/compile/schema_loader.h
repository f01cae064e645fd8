#pragma once
// Loads a rule directory: reads, decodes and parses every rule file, projects it into records
// and compiles it into one schema graph.

#include "kelm/game/schema/compile/schema_graph.h"
#include "kelm/game/schema/error.h"
#include "kelm/game/schema/source/rule_source.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace kelm::game::schema::compile {

std::expected<SchemaPack, CwtLoadError> load_schema_pack(const std::filesystem::path& root, const source::CwtSchemaId& id);

// One file's text into the graph (the per-file step of `load_schema_pack`); `file` names it in errors.
std::expected<void, CwtLoadError> load_rule_text(SchemaGraph& graph, const std::filesystem::path& file,
                                                 std::string_view text);

}  // namespace kelm::game::schema::compile
