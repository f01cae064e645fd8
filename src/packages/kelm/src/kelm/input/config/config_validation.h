#pragma once
// The findings of checking a user configuration against the machine.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelm::input::config {

enum class ConfigValidationLevel : std::uint8_t { Ok, Warn, Error };

// "OK", "WARN", "ERROR"
std::string_view level_text(ConfigValidationLevel level);

struct ConfigValidationIssue {
  std::string key;  // "steam_root_path", "paradox_data_path", "game_path" or "game_path.<game>"
  std::string message;
  ConfigValidationLevel level = ConfigValidationLevel::Ok;

  friend bool operator==(const ConfigValidationIssue&, const ConfigValidationIssue&) = default;
};

}  // namespace kelm::input::config
