/*
 * Examines a package held in memory and, if nothing is wrong, gives it the digest that names its
 * store directory. `check_paths` normalises the paths first, because the later lookups and the
 * digest work on normal paths. `read_manifest` comes next, and the manifest then drives the checks
 * of the listed files and the entry DLL. Problems gather in one vector shared by these steps; a
 * package is returned when that vector is still empty at the end.
 */
#include "kelm/plugin/store/validate.h"

#include <algorithm>
#include <map>
#include <utility>

#include "kelm/platform/cache_store/codec.h"
#include "kelm/plugin/manifest/package_path.h"
#include "kelm/plugin/store/package_file.h"
#include "kelm/plugin/store/pe_image.h"
#include "kelm/util/ascii.h"

namespace kelm::plugin::store {
namespace {

constexpr std::string_view kManifestName = "kelm-plugin.toml";

// Per file: a safe path, no proxy loader, no other path equal to it without case. Files with
// a safe path are kept (normalised) whatever else was found.
std::vector<PackageFile> check_paths(std::vector<PackageFile> files, std::vector<ImportError>& errors) {
  std::vector<PackageFile> kept;
  std::map<std::string, std::string> seen;  // lower-cased path -> the first normal path
  for (PackageFile& file : files) {
    auto normal = manifest::safe_package_path(file.path);
    if (!normal) {
      errors.push_back(std::move(normal).error());
      continue;
    }
    if (is_proxy_name(*normal)) errors.push_back(ImportError::proxy_loader(*normal));
    // Identical paths collide as well as those differing in case: after `Data/a.txt`, both
    // `data/A.txt` and a second `Data/a.txt` are reported against the first.
    const auto [at, fresh] = seen.try_emplace(util::ascii_lowercase(*normal), *normal);
    if (!fresh) errors.push_back(ImportError::case_collision(at->second, *normal));
    kept.push_back({std::move(*normal), std::move(file.bytes)});
  }
  return kept;
}

std::expected<manifest::Manifest, ImportError> read_manifest(const PackageFile* file) {
  if (!file) return std::unexpected(ImportError::missing_manifest());
  if (const auto bad = platform::cache_store::validate_utf8(file->bytes))
    return std::unexpected(ImportError::manifest(platform::cache_store::utf8_failure_text(*bad)));
  const std::string_view text(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size());
  auto parsed = manifest::Manifest::parse(text);
  if (!parsed) return std::unexpected(ImportError::manifest(parsed.error().display()));
  return std::move(*parsed);
}

}  // namespace

std::string ValidatedPackage::version_dir_name() const {
  // A version 1.2.0 whose digest starts with 3fa9c07b12de gives `1.2.0+3fa9c07b12de`.
  return manifest.plugin.version.to_string() + "+" + digest.substr(0, 12);
}

std::expected<ValidatedPackage, std::vector<ImportError>> validate(std::vector<PackageFile> files) {
  std::vector<ImportError> errors;
  std::vector<PackageFile> kept = check_paths(std::move(files), errors);
  // Keys and pointers refer into `kept`, which must stay unchanged until the last `find`. Lookups
  // are exact in case, so a manifest that lists `Plugin.dll` does not find `plugin.dll`.
  std::map<std::string_view, const PackageFile*> by_path;
  for (const PackageFile& file : kept) by_path.insert_or_assign(file.path, &file);
  const auto find = [&](std::string_view path) -> const PackageFile* {
    const auto it = by_path.find(path);
    return it == by_path.end() ? nullptr : it->second;
  };

  auto parsed = read_manifest(find(kManifestName));
  // The remaining checks need the manifest, so its failure ends the run, together with the path
  // errors found so far.
  if (!parsed) {
    errors.push_back(std::move(parsed).error());
    return std::unexpected(std::move(errors));
  }
  // Files the manifest does not list raise no error here, but they stay in the package and count
  // in its digest. Listed digests may be in upper case.
  for (const manifest::FileEntry& listed : parsed->files) {
    const PackageFile* file = find(listed.path);
    if (!file) errors.push_back(ImportError::missing_file(listed.path));
    else if (sha256_hex(file->bytes) != util::ascii_lowercase(listed.sha256))
      errors.push_back(ImportError::digest_mismatch(listed.path));
  }
  const PackageFile* entry = find(parsed->entry.path);
  if (!entry) errors.push_back(ImportError::bad_entry_dll(parsed->entry.path, "not found in the package"));
  else if (auto problem = amd64_image_problem(entry->bytes))
    errors.push_back(ImportError::bad_entry_dll(parsed->entry.path, std::move(*problem)));
  if (!errors.empty()) return std::unexpected(std::move(errors));

  // With no errors left, `kept` holds the complete input. The digest is taken before `kept` is
  // moved into the result.
  std::string digest = package_digest(kept);
  return ValidatedPackage{std::move(*parsed), std::move(kept), std::move(digest)};
}

std::string package_digest(std::span<const PackageFile> files) {
  std::vector<std::pair<std::string_view, std::string>> pairs;
  pairs.reserve(files.size());
  for (const PackageFile& file : files) pairs.emplace_back(file.path, sha256_hex(file.bytes));
  std::sort(pairs.begin(), pairs.end());
  platform::hash::Sha256Hasher hasher;
  // The zero byte marks where a path ends and the line feed where a pair ends, so different file
  // sets cannot run together into the same input.
  for (const auto& [path, hex] : pairs) {
    hasher.update(path);
    // The length is given because a view built from the bare literal would stop at the zero and be
    // empty.
    hasher.update(std::string_view("\0", 1));
    hasher.update(hex);
    hasher.update(std::string_view("\n"));
  }
  return hasher.finalize_hex();
}

}  // namespace kelm::plugin::store
