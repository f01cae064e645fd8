/*
 * Converts the raw record into the two forms used elsewhere, moving the strings out of a record
 * taken by value. Only the mod form can fail, at the first replace_path value that does not parse.
 */
#include "kelm/playset/descriptor/mod_descriptor.h"

namespace kelm::playset::descriptor {

std::expected<ModDescriptor, std::pair<std::string, ReplacePathError>> ModDescriptor::try_from(RawModDescriptor raw) {
  std::vector<model::game_path::GamePathBuf> replace;
  replace.reserve(raw.replace_path.size());
  // Not const, so that a rejected value can be moved into the error.
  for (auto& value : raw.replace_path) {
    auto dir = parse_replace_path(value);
    if (!dir) return std::unexpected(std::pair{std::move(value), std::move(dir.error())});
    replace.push_back(std::move(*dir));
  }
  // Positional, so it must follow the member order of ModDescriptor; several neighbours share a
  // type, and a swap would still compile.
  return ModDescriptor{std::move(raw.name),         std::move(raw.version), std::move(raw.supported_version),
                       std::move(raw.tags),         std::move(raw.dependencies), std::move(raw.remote_file_id),
                       std::move(raw.path),         std::move(replace)};
}

LauncherDescriptor LauncherDescriptor::from(RawModDescriptor raw) {
  return LauncherDescriptor{std::move(raw.name), std::move(raw.path), std::move(raw.version), std::move(raw.remote_file_id)};
}

}  // namespace kelm::playset::descriptor
