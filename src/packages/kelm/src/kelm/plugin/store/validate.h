#pragma once
// Package validation: a plug-in package examined as a whole, in memory, before it may enter
// the store and whenever an installed artifact is read back. Every problem is collected.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kelm/platform/hash/sha256.h"
#include "kelm/plugin/manifest/manifest.h"
#include "kelm/plugin/store/import_error.h"

namespace kelm::plugin::store {

using platform::hash::sha256_hex;

// One file of a package; `path` as read from the package, with '/' or '\' separators.
struct PackageFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
  bool operator==(const PackageFile&) const = default;
};

struct ValidatedPackage {
  manifest::Manifest manifest;   // entry and file paths normalised
  std::vector<PackageFile> files;  // every file with a safe path, in input order, paths normalised
  std::string digest;            // the package digest, 64 lowercase hex digits

  // "{version}+{first 12 digits of the digest}": the package's directory in the store, the
  // same for the same content and different for any other.
  std::string version_dir_name() const;
};

// A package whose paths are safe and unambiguous on Windows, that brings no proxy loader, whose
// manifest parses and whose listed files are present with their digests, and whose entry DLL
// is an AMD64 image; otherwise every problem found, in the order found.
std::expected<ValidatedPackage, std::vector<ImportError>> validate(std::vector<PackageFile> files);

// SHA-256 over the files' (path, digest of the bytes) pairs sorted by path, then digest, each fed
// as path, a zero byte, the 64 digest characters and a line feed: the order the files came in
// does not matter.
std::string package_digest(std::span<const PackageFile> files);

}  // namespace kelm::plugin::store
