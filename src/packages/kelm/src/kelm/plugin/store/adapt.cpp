#include "kelm/plugin/store/adapt.h"

#include <algorithm>

#include "kelm/plugin/store/package_file.h"

namespace kelm::plugin::store {

std::expected<ValidatedPackage, std::vector<ImportError>> adapt(const manifest::Manifest& adapter,
                                                                std::vector<PackageFile> files) {
  // The host brings its own loader, and the adapter's manifest replaces any the release has.
  std::erase_if(files, [](const PackageFile& f) { return is_proxy_name(f.path) || f.path == "kelm-plugin.toml"; });
  manifest::Manifest bound = adapter;
  bound.files.clear();
  for (const auto& f : files) bound.files.push_back({f.path, sha256_hex(f.bytes)});
  const std::string text = bound.to_toml_string();
  files.push_back({"kelm-plugin.toml", {text.begin(), text.end()}});
  return validate(std::move(files));
}

}  // namespace kelm::plugin::store
