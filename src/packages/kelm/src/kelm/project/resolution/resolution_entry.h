#pragma once
// One `[[resolutions]]` entry of the project file as read: selectors and actions, every field
// optional; which combinations are valid is decided by `ResolutionMap::from_entries`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kelm/model/game_path/game_path.h"

namespace kelm::project {

enum class ResolutionPolicy { CwtSuggested };

struct ResolutionEntry {
  std::optional<model::game_path::GamePathBuf> file;
  std::optional<std::string> conflict_id;
  std::optional<std::string> mod;
  std::optional<std::string> match;
  std::optional<std::string> prefer_mod;
  std::optional<std::uint64_t> prefer_candidate;
  std::optional<std::filesystem::path> use_file;
  std::optional<bool> keep_existing;
  std::optional<std::int32_t> priority_boost;
  std::optional<std::string> handler;
  std::optional<ResolutionPolicy> policy;
  friend bool operator==(const ResolutionEntry&, const ResolutionEntry&) = default;
};

}  // namespace kelm::project
