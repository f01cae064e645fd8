#pragma once
// The records of the project file's `[project]`, `[[overrides]]` and `[emit]` tables.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm/playset/steam/workshop_identity.h"

namespace kelm::project {

// The games a project can target; EU4 is the only one.
enum class Game { Eu4 };

enum class ProjectImportKind { DlcLoad };

struct ProjectImport {
  ProjectImportKind kind = ProjectImportKind::DlcLoad;
  std::filesystem::path path;
  friend bool operator==(const ProjectImport&, const ProjectImport&) = default;
};

struct ProjectMod {
  std::optional<std::string> id;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> steam_id;
  std::optional<playset::steam::WorkshopInstallIdentity> workshop_identity;
  bool enabled = true;
  std::optional<std::uint64_t> position;
  friend bool operator==(const ProjectMod&, const ProjectMod&) = default;
};

struct ProjectConfig {
  std::optional<Game> game;
  std::optional<std::filesystem::path> game_path;
  std::optional<std::filesystem::path> paradox_data_path;
  std::vector<ProjectImport> imports;
  std::vector<ProjectMod> mods;
  friend bool operator==(const ProjectConfig&, const ProjectConfig&) = default;
};

// Drops the dependency that mod `mod` declares on mod `dep`.
struct DepOverride {
  std::string mod;
  std::string dep;
  std::optional<std::string> note;
  friend bool operator==(const DepOverride&, const DepOverride&) = default;
};

// How merged script is written; absent keys are defaulted by the merge, not here.
struct EmitConfig {
  std::optional<std::string> indent;
  std::optional<bool> drop_unread_decimals;
  friend bool operator==(const EmitConfig&, const EmitConfig&) = default;
};

}  // namespace kelm::project
