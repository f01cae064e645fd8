#pragma once
// Reading the store back: the installed versions with their manifests, and the catalogue of
// plug-in versions available to plan with (installed ones and the built-in adapters).

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "kelm/plugin/manifest/manifest.h"

namespace kelm::plugin::store {

struct InstalledVersion {
  std::filesystem::path path;  // the canonical version directory
  manifest::Manifest manifest;
};

struct StoreListing {
  std::vector<InstalledVersion> versions;  // by path, component by component
  std::vector<std::string> errors;         // "{path}: {problem}"
};

struct PluginCatalogue {
  // Plug-in id -> version -> manifest; ids in byte order, versions lowest first.
  std::map<std::string, std::map<manifest::Version, manifest::Manifest>> manifests;
  std::vector<std::string> errors;
};

// Every version directory of every plug-in directory with a readable manifest. Links, entries
// outside the store and unreadable manifests become error lines, and the rest is still listed;
// a missing store lists nothing. Plain files and names beginning with a dot (staging
// directories) are no versions. Nothing compares a directory's name with its manifest.
StoreListing installed_versions(const std::filesystem::path& store_root);

// The installed versions and the built-in manifests by id and version. An installed version
// shadows a built-in one of the same id and version; a version installed twice (two packages
// of one version with different content) is left out as ambiguous, with an error naming both.
PluginCatalogue resolve_installed_version(const std::filesystem::path& store_root,
                                          std::span<const manifest::Manifest> built_in);

}  // namespace kelm::plugin::store
