#pragma once
// Where the plug-in store lies under the data root, checked before it is read and created
// before a package is installed into it.

#include <expected>
#include <filesystem>

#include "kelm/platform/fs/io_error.h"

namespace kelm::plugin::paths {

// The store directory "plugins/store" for reading; creates nothing. An absent data root,
// "plugins" or "store" is no error (the path is returned unchecked below it); a present one
// must be a real directory inside the canonical data root.
std::expected<std::filesystem::path, platform::fs::IoError> checked_store_root(const std::filesystem::path& data_root);

// Creates the data root and "plugins/store" as needed and returns the store's canonical path.
std::expected<std::filesystem::path, platform::fs::IoError> prepare_store_root(const std::filesystem::path& data_root);

}  // namespace kelm::plugin::paths
