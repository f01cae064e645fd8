#pragma once
// The JSON documents compiled into the program. The build turns each .json file beside this
// header into a translation unit of its own (cmake/KelmEmbeddedJson.cmake), so the texts are
// exactly the files' bytes and the large literals are compiled once.

#include <string_view>

namespace kelm::game::eu4::base::data {

// eu4_builtin_catalog.json: keywords, base scopes, built-in symbols, game-only candidates.
std::string_view builtin_catalog_json();

// eu4_engine_load_rules_1_37_5.json: the engine's database loading rules of game 1.37.5.
std::string_view engine_load_rules_json();

}  // namespace kelm::game::eu4::base::data
