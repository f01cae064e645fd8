/*
 * Turns an ordered JSON value into indented text, and returns the exception thrown for text that
 * is not valid UTF-8 as an error value.
 */
#include "kelm/game/eu4/base/snapshot/json_text.h"

#include <nlohmann/json.hpp>

namespace kelm::game::eu4::base::snapshot {

std::expected<std::string, std::string> pretty_json_text(const nlohmann::ordered_json& value) {
  try {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace kelm::game::eu4::base::snapshot
