/*
 * Reads the editor's options in two stages: a strict parse of the whole message text finds the
 * options value, then options_from_value accepts its object or array form. Both forms end in
 * boolean_flag. What is absent gives the defaults, while a value of the wrong shape gives an error
 * text.
 */
#include "kelm_lsp/initialize/initialization_options.h"

#include "kelm/game/eu4/base/data/strict_json.h"

#include <array>

namespace kelm_lsp {

namespace {

constexpr std::string_view kShowGameDiagnostics = "showGameDiagnostics";

// Nothing is converted: 1 is refused with "found number" and "true" in quotes with "found string".
std::expected<bool, std::string> boolean_flag(const nlohmann::json& value) {
  if (!value.is_boolean())
    return std::unexpected(std::string("showGameDiagnostics: expected a boolean, found ") + value.type_name());
  return value.get<bool>();
}

}  // namespace

std::expected<InitializationOptions, std::string> options_from_value(const nlohmann::json& value) {
  if (value.is_null()) return InitializationOptions{};
  if (value.is_array()) {
    if (value.size() != 1) return std::unexpected(std::string("expected an array of one boolean"));
    auto flag = boolean_flag(value[0]);
    if (!flag) return std::unexpected(std::move(flag.error()));
    return InitializationOptions{*flag};
  }
  if (!value.is_object())
    return std::unexpected(std::string("expected an object, found ") + value.type_name());
  // Other keys in the object are ignored, and without this one the default stays.
  const auto it = value.find(kShowGameDiagnostics);
  if (it == value.end()) return InitializationOptions{};
  auto flag = boolean_flag(*it);
  if (!flag) return std::unexpected(std::move(flag.error()));
  return InitializationOptions{*flag};
}

std::expected<InitializationOptions, std::string> read_initialization_options(std::string_view body) {
  using kelm::game::eu4::base::data::JsonPath;
  static const std::array<std::string, 2> kOptionsPath = {"params", "initializationOptions"};
  auto message = kelm::game::eu4::base::data::parse_strict_json(body, [](JsonPath path, std::string_view) {
    // Picks out the options object itself, not objects nested in it. The sizes are compared first
    // because std::equal takes its length from `path` and would read past the two expected names
    // on a longer one.
    return path.size() == kOptionsPath.size() && std::equal(path.begin(), path.end(), kOptionsPath.begin());
  });
  if (!message) return std::unexpected(std::move(message.error()));
  if (!message->is_object()) return InitializationOptions{};
  const auto params = message->find("params");
  if (params == message->end() || !params->is_object()) return InitializationOptions{};
  const auto options = params->find("initializationOptions");
  if (options == params->end()) return InitializationOptions{};
  return options_from_value(*options);
}

}  // namespace kelm_lsp
