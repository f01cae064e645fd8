#pragma once
// One mod's analysed form as it is stored and loaded: its semantic index, the sorted game paths
// of all its content files and one optional input identity per indexed document.

#include <optional>
#include <vector>

#include "kelm/input/mod_snapshot/document_input_identity.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::input::mod_snapshot::store {

struct CachedModData {
  model::semantic::SemanticIndex semantic_index;
  std::vector<model::game_path::GamePathBuf> inventory_paths;  // strictly increasing
  std::vector<std::optional<DocumentInputIdentity>> input_identities;  // one per document, in order

  friend bool operator==(const CachedModData&, const CachedModData&) = default;
};

}  // namespace kelm::input::mod_snapshot::store
