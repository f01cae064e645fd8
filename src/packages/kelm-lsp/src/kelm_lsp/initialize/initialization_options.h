#pragma once
// The editor's `initializationOptions`: {"showGameDiagnostics": boolean}, or [boolean].

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace kelm_lsp {

struct InitializationOptions {
  bool show_game_diagnostics = false;
};

// Reads the options of the initialize message whose whole text is `body`. The message's own
// parse keeps the last of two equal keys, so the options are read again from the text, where
// a repeated key is refused. Absent or null options are the defaults; the error is the reason
// the options are unreadable.
std::expected<InitializationOptions, std::string> read_initialization_options(std::string_view body);

// The same, over an already strict value of the options.
std::expected<InitializationOptions, std::string> options_from_value(const nlohmann::json& value);

}  // namespace kelm_lsp
