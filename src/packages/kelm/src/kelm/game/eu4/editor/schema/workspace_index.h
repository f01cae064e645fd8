#pragma once
// The workspace's schema index: the values of the rule pack's complex enums and the instance
// names of its root types, gathered from every workspace file.

#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/game_path/game_path.h"

#include <span>
#include <string_view>

namespace kelm::game::eu4::editor::schema {

struct WorkspaceSource {
  model::game_path::GamePath path;
  std::string_view text;  // decoded
};

// Files are parsed and read in parallel; the result is the same for any number of threads.
// A file that does not parse cleanly still gives what its statements give.
TypeInstanceIndex build_type_instance_index(const game::schema::query::CwtQuery& query,
                                            std::span<const WorkspaceSource> sources);

}  // namespace kelm::game::eu4::editor::schema
