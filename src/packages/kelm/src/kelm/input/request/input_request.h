#pragma once
// What an analysing command asks input resolution for: the input file, the user
// configuration, and the pins an earlier inspection recorded so that resolution fails instead of
// silently using another installation or base snapshot.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "kelm/input/base_game_data.h"
#include "kelm/input/config/config.h"
#include "kelm/playset/playset.h"

namespace kelm::input::request {

struct InputSource {
  struct Playset {
    std::filesystem::path path;
  };
  struct Project {
    std::filesystem::path path;
  };
  std::variant<Playset, Project> kind;

  // A project when the last component is exactly "kelm.toml" or the file's content is TOML rather
  // than JSON, whatever its name; an unreadable file is taken for a playset.
  static InputSource from_path(std::filesystem::path path);

  const std::filesystem::path& path() const;
  bool is_project() const { return std::holds_alternative<Project>(kind); }
};

struct InputRequest {
  InputSource source;
  config::Config config;
  std::optional<std::string> expected_base_identity;  // "sha256:{}"
  std::optional<InstalledBaseSnapshotIdentity> base_snapshot_lease;
  std::optional<std::filesystem::path> inspected_game_root;
  std::optional<playset::Playset> playset_override;  // read only for a playset source

  InputRequest(InputSource source, config::Config config) : source(std::move(source)), config(std::move(config)) {}

  // Replaces any earlier lease.
  InputRequest with_base_snapshot_lease(InstalledBaseSnapshotIdentity lease) &&;
};

}  // namespace kelm::input::request
