#pragma once
// Binding an unchanged upstream release to a built-in adapter manifest, so that it can be
// installed like any plug-in package.

#include <expected>
#include <vector>

#include "kelm/plugin/manifest/manifest.h"
#include "kelm/plugin/store/import_error.h"
#include "kelm/plugin/store/validate.h"

namespace kelm::plugin::store {

// Drops the release's proxy loaders and any manifest of its own, lists every other file with
// its digest in the order given, adds the manifest as "kelm-plugin.toml" and validates the
// result. The same release in the same order always gives the same package digest.
std::expected<ValidatedPackage, std::vector<ImportError>> adapt(const manifest::Manifest& adapter,
                                                                std::vector<PackageFile> files);

}  // namespace kelm::plugin::store
