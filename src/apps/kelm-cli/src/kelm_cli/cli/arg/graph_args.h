/*
 * Plain value records that carry the parsed options of one command from the parser to its handler,
 * with the defaults written as member initialisers.
 */
#pragma once
// Records of `graph` and `simplify`.

#include "kelm_cli/cli/arg/definition_kind.h"
#include "kelm_cli/cli/arg/value_enums.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelm_cli::cli::arg {

// Equality compares field by field, so the same definition kinds in another order, or with one
// repeated, make two records unequal.
struct GraphArgs {
  std::optional<std::filesystem::path> playset_path;
  std::filesystem::path out;
  bool no_game_base = false;
  bool modules = false;
  GraphModeArg mode = GraphModeArg::Calls;
  GraphScopeArg scope = GraphScopeArg::All;
  GraphFormatArg format = GraphFormatArg::Both;
  std::optional<std::string> root;
  std::optional<std::string> family;
  std::vector<SymbolKind> definition_kinds;  // command-line order, duplicates kept

  bool operator==(const GraphArgs&) const = default;
};

struct SimplifyArgs {
  std::optional<std::filesystem::path> playset_path;
  std::string target;
  std::filesystem::path out;
  bool no_game_base = false;

  bool operator==(const SimplifyArgs&) const = default;
};

}  // namespace kelm_cli::cli::arg
