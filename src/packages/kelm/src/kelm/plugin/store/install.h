#pragma once
// Installing a validated package into the store: <store root>/<plug-in id>/<version dir name>,
// built in a staging directory beside it and moved into place by one rename, so a version
// directory is never seen half-written and is never written into once it exists.

#include <expected>
#include <filesystem>

#include "kelm/platform/fs/io_error.h"
#include "kelm/plugin/store/validate.h"

namespace kelm::plugin::store {

using platform::fs::IoError;

struct InstallOutcome {
  enum class Kind {
    Installed,         // `path` is the new version directory
    AlreadyInstalled,  // `path` is the existing one, canonical; nothing was written
  };
  Kind kind = Kind::Installed;
  std::filesystem::path path;
  bool operator==(const InstallOutcome&) const = default;
};

// store root / plug-in id / `package.version_dir_name()`.
std::filesystem::path version_dir(const std::filesystem::path& store_root, const ValidatedPackage& package);

// Installs the package unless the same content is installed already (the directory name holds
// the version and the digest, so the content is not compared). Two installs of one package
// racing each other both succeed, one of them as `AlreadyInstalled`. A failed install leaves
// neither its staging directory nor a version directory behind.
std::expected<InstallOutcome, IoError> install(const std::filesystem::path& store_root, const ValidatedPackage& package);

}  // namespace kelm::plugin::store
