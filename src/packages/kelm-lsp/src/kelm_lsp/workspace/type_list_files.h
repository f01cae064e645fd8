#pragma once
// The files the rules' types take the names of script keys from: a trigger or an effect may be
// keyed by a province id, an area, a region, a trade node, an advisor type, a building and the
// like (`alias[trigger:<area>]`), whose names the game lists under `common` and `map`.

#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/game_path/game_path.h"

#include <set>
#include <string>

namespace kelm_lsp {

class TypeListFiles {
 public:
  explicit TypeListFiles(const kelm::game::schema::query::CwtQuery& query);

  // Whether the file at `path` defines instances of such a type.
  bool lists_key_type(kelm::model::game_path::GamePath path) const;

 private:
  const kelm::game::schema::query::CwtQuery& query_;
  std::set<std::string, std::less<>> types_;
};

}  // namespace kelm_lsp
