/*
 * Gives the texts of an import error, as a message for a reader or as a debug form with quoted
 * values. Both switch on the kind, which decides what the two stored strings mean, so a new kind
 * needs a case in each.
 */
#include "kelm/plugin/store/import_error.h"

#include <fmt/format.h>

#include "kelm/util/debug_quoted.h"

namespace kelm::plugin::store {

std::string ImportError::display() const {
  switch (kind_) {
    case Kind::UnsafePath: return fmt::format("unsafe path in package: {}", first_);
    case Kind::ProxyLoader: return fmt::format("package contains another proxy loader: {}", first_);
    case Kind::CaseCollision: return fmt::format("paths collide case-insensitively on Windows: {} vs {}", first_, second_);
    case Kind::MissingManifest: return "package has no kelm-plugin.toml at its root";
    // The manifest's own error text stands alone, without a prefix.
    case Kind::Manifest: return first_;
    case Kind::MissingFile: return fmt::format("manifest lists {}, which is not in the package", first_);
    case Kind::DigestMismatch: return fmt::format("{} does not match its declared sha256", first_);
    case Kind::BadEntryDll: return fmt::format("entry DLL {}: {}", first_, second_);
  }
  // Reached only if the kind holds none of the listed values; without a default label, compilers
  // can warn about an unhandled kind.
  return first_;
}

std::string ImportError::debug() const {
  using util::debug_quoted;
  switch (kind_) {
    case Kind::UnsafePath: return fmt::format("UnsafePath({})", debug_quoted(first_));
    case Kind::ProxyLoader: return fmt::format("ProxyLoader({})", debug_quoted(first_));
    case Kind::CaseCollision: return fmt::format("CaseCollision({}, {})", debug_quoted(first_), debug_quoted(second_));
    case Kind::MissingManifest: return "MissingManifest";
    case Kind::Manifest: return fmt::format("Manifest({})", debug_quoted(first_));
    case Kind::MissingFile: return fmt::format("MissingFile({})", debug_quoted(first_));
    // Kinds with named fields use braces, doubled for fmt, and the others use parentheses.
    case Kind::DigestMismatch: return fmt::format("DigestMismatch {{ path: {} }}", debug_quoted(first_));
    case Kind::BadEntryDll:
      return fmt::format("BadEntryDll {{ path: {}, reason: {} }}", debug_quoted(first_), debug_quoted(second_));
  }
  return first_;
}

// Keeps the errors in the order given; an empty list gives "[]".
std::string debug_list(std::span<const ImportError> errors) {
  std::string out = "[";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) out += ", ";
    out += errors[i].debug();
  }
  return out + "]";
}

}  // namespace kelm::plugin::store
