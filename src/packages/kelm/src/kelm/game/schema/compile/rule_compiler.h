#pragma once
// Rule compilation: adds what one rule file declares to the schema graph. Lenient by design:
// statements it does not know are skipped and options it cannot read are kept as text pairs;
// only an invalid path option stops it.

#include "kelm/game/schema/compile/schema_graph.h"
#include "kelm/game/schema/error.h"
#include "kelm/game/schema/syntax/schema_node.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelm::game::schema::compile {

std::expected<void, CwtLoadError> compile_rule_file(SchemaGraph& graph, const std::filesystem::path& file,
                                                    const std::vector<syntax::SchemaNode>& nodes);

SchemaPack finish_schema_graph(SchemaGraph graph, const source::CwtSchemaId& id);

// Option comments (the texts of `##` comments above a rule) as field attributes.
CompiledFieldAttributes compile_options(std::span<const std::string_view> pending);
std::optional<CompiledTypeKeyFilter> type_key_filter_from_options(std::span<const std::string_view> pending);

std::expected<SchemaDirectory, CwtLoadError> parse_schema_directory(std::string_view name, std::string_view text);

}  // namespace kelm::game::schema::compile
