/*
 * Turns an import error into its user-facing message by kind. The meaning of the two stored texts
 * depends on the kind: a collision holds two paths, while a bad entry DLL holds its name and the
 * reason.
 */
#include "plugin/store/import_error.h"

#include <fmt/format.h>

namespace kelm::plugin::store {

std::string ImportError::display() const {
  switch (kind_) {
    case Kind::UnsafePath: return fmt::format("unsafe path in package: {}", first_);
    case Kind::ProxyLoader: return fmt::format("package contains another proxy loader: {}", first_);
    case Kind::CaseCollision: return fmt::format("paths collide case-insensitively on Windows: {} vs {}", first_, second_);
    case Kind::MissingManifest: return "package has no kelm-plugin.toml at its root";
    // The stored text is already the whole message.
    case Kind::Manifest: return first_;
    case Kind::MissingFile: return fmt::format("manifest lists {}, which is not in the package", first_);
    case Kind::DigestMismatch: return fmt::format("{} does not match its declared sha256", first_);
    case Kind::BadEntryDll: return fmt::format("entry DLL {}: {}", first_, second_);
  }
  // Reached only if kind_ matches none of the cases.
  return first_;
}

}  // namespace kelm::plugin::store
