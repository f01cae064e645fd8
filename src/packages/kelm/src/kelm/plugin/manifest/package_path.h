#pragma once
// The rules on names that end up in file-system paths of the plug-in store and of packages.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/plugin/store/import_error.h"

namespace kelm::plugin::manifest {

// A safe relative path inside a package, with '\' turned into '/': non-empty ASCII, not rooted
// and no drive, no empty, "." or ".." component, no component ending in ' ' or '.', no control
// or reserved character, no Windows device name. Nothing when the text fails.
std::optional<std::string> normalize_package_path(std::string_view text);

// The same rule, failing with the unsafe-path import error that names the text as passed in.
std::expected<std::string, store::ImportError> safe_package_path(std::string_view text);

// 1..256 bytes of ASCII letters, digits, '-', '.', '_', neither starting nor ending with '.',
// and a safe package path. The store applies it to every id before it joins "{id}+{version}".
bool is_safe_plugin_id(std::string_view id);

}  // namespace kelm::plugin::manifest
