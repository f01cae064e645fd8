#include "kelm_test/model/json_text.h"

#include <nlohmann/json.hpp>

namespace kelm_test::model {

// Texts that are not UTF-8 come from game logs at worst; paths are refused before a document is
// built, so replacing stray bytes keeps the library's exception away from the user.
std::string pretty_json(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string pretty_json(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kelm_test::model
