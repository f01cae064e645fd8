/*
 * Tells whether a path, with links resolved, has a component workshop directly followed by
 * content, ignoring ASCII case.
 */
#include <system_error>

#include "kelm/repair/apply_repairs.h"
#include "kelm/util/ascii.h"

namespace kelm::repair {

bool is_workshop_item(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  // A path that does not exist cannot be resolved, so its components are tested as given.
  if (ec) resolved = path;
  bool after_workshop = false;
  for (const auto& part : resolved) {
    const std::string lower = util::ascii_lowercase(part.native());
    if (after_workshop && lower == "content") return true;
    after_workshop = lower == "workshop";
  }
  return false;
}

}  // namespace kelm::repair
