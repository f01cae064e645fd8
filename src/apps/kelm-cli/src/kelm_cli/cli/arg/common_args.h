#pragma once
// Argument groups shared by several commands, and the arguments of `lsp`.

#include <filesystem>
#include <string>
#include <vector>

namespace kelm_cli::cli::arg {

struct PathArgs {
  std::filesystem::path path;

  bool operator==(const PathArgs&) const = default;
};

struct GamePathArgs {
  std::string game_name;
  std::filesystem::path path;

  bool operator==(const GamePathArgs&) const = default;
};

struct LspArgs {
  // Every word after `lsp` from the first one the parser does not know; never read.
  std::vector<std::string> _passthrough;

  bool operator==(const LspArgs&) const = default;
};

}  // namespace kelm_cli::cli::arg
