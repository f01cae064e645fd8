#pragma once
// A mod's descriptor as read: the raw fields of the file, the checked record of a mod's own
// descriptor.mod, and the launcher's mod/<name>.mod.

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelm/model/game_path/game_path.h"
#include "kelm/playset/descriptor/replace_path.h"

namespace kelm::playset::descriptor {

struct RawModDescriptor {
  std::string name;  // empty when absent
  std::vector<std::string> tags;
  std::vector<std::string> dependencies;
  std::optional<std::string> version;
  std::optional<std::string> remote_file_id;
  std::optional<std::string> supported_version;
  std::vector<std::string> replace_path;  // every value, in file order, verbatim
  std::optional<std::string> path;        // verbatim
};

struct ModDescriptor {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> supported_version;
  std::vector<std::string> tags;
  std::vector<std::string> dependencies;
  std::optional<std::string> remote_file_id;
  std::optional<std::string> path;
  std::vector<model::game_path::GamePathBuf> replace_path;

  // Every replace_path value as a game directory; the first that is not one, with why.
  static std::expected<ModDescriptor, std::pair<std::string, ReplacePathError>> try_from(RawModDescriptor raw);
};

// Tags, dependencies, supported version and replace paths of a launcher file are not kept.
struct LauncherDescriptor {
  std::string name;
  std::optional<std::string> path;
  std::optional<std::string> version;
  std::optional<std::string> remote_file_id;

  static LauncherDescriptor from(RawModDescriptor raw);
};

}  // namespace kelm::playset::descriptor
