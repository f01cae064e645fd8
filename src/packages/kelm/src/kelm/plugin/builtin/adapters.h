#pragma once
// The legacy adapter manifests compiled into the program: upstream DLL patches that were not
// written for the plug-in host, described so that an unchanged release can be imported.

#include <optional>
#include <string_view>
#include <vector>

#include "kelm/plugin/manifest/manifest.h"

namespace kelm::plugin::builtin {

// The EU4 Unicode Patch, then the EU4 Menu Patch; parsed on every call.
std::vector<manifest::Manifest> adapters();

// The adapter whose plug-in id equals `id` byte for byte.
std::optional<manifest::Manifest> adapter(std::string_view id);

}  // namespace kelm::plugin::builtin
