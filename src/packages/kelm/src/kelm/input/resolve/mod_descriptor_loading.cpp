/*
 * Loads a resolved mod's descriptor into the mod itself: a missing or unparsable file becomes text
 * on the mod, and only a replace_path problem is returned as an error.
 */
#include "kelm/input/resolve/mod_descriptor_loading.h"

#include <fmt/format.h>

#include "kelm/platform/fs/identity.h"
#include "kelm/playset/descriptor/load_descriptor.h"

namespace kelm::input::resolve {

std::expected<void, InputResolveError> load_mod_descriptor(ResolvedMod& mod) {
  // Both results are cleared first, so a repeated call leaves nothing stale and a mod without a
  // descriptor path ends with neither set.
  mod.descriptor.reset();
  mod.descriptor_error.reset();
  if (!mod.descriptor_path) return {};
  const auto& path = *mod.descriptor_path;
  if (!platform::fs::file_identity(path, platform::fs::FollowLinks::No)) {
    mod.descriptor_error = fmt::format("{} does not exist", path.native());
    return {};
  }
  auto loaded = playset::descriptor::load_descriptor(path);
  if (loaded) {
    mod.descriptor = std::move(*loaded);
    return {};
  }
  if (loaded.error().kind == playset::ParseError::Kind::ReplacePath)
    return std::unexpected(InputResolveError::io(
        path, fmt::format("mod {} descriptor {}: {}", mod.steam_id_text, path.native(), loaded.error().message)));
  mod.descriptor_error = fmt::format("{}: {}", path.native(), loaded.error().message);
  return {};
}

}  // namespace kelm::input::resolve
