#pragma once
// Why a plug-in package cannot be imported. Validation collects every problem it finds, so
// these come in lists; the manifest and the store also use the unsafe-path kind alone.

#include <span>
#include <string>

namespace kelm::plugin::store {

class ImportError {
 public:
  enum class Kind {
    UnsafePath,      // the path as passed in
    ProxyLoader,     // the normalised path
    CaseCollision,   // the earlier normalised path, this one
    MissingManifest,
    Manifest,        // the manifest's own error text
    MissingFile,     // the path as the manifest lists it
    DigestMismatch,  // the listed path
    BadEntryDll,     // the entry path, a reason
  };

  static ImportError unsafe_path(std::string path) { return {Kind::UnsafePath, std::move(path)}; }
  static ImportError proxy_loader(std::string path) { return {Kind::ProxyLoader, std::move(path)}; }
  static ImportError case_collision(std::string earlier, std::string path) {
    return {Kind::CaseCollision, std::move(earlier), std::move(path)};
  }
  static ImportError missing_manifest() { return {Kind::MissingManifest, {}}; }
  static ImportError manifest(std::string text) { return {Kind::Manifest, std::move(text)}; }
  static ImportError missing_file(std::string path) { return {Kind::MissingFile, std::move(path)}; }
  static ImportError digest_mismatch(std::string path) { return {Kind::DigestMismatch, std::move(path)}; }
  static ImportError bad_entry_dll(std::string path, std::string reason) {
    return {Kind::BadEntryDll, std::move(path), std::move(reason)};
  }

  Kind kind() const { return kind_; }
  std::string display() const;
  // The kind's name with its values, as `UnsafePath("a\\b")` or `DigestMismatch { path: "x" }`,
  // texts quoted with escapes.
  std::string debug() const;
  bool operator==(const ImportError&) const = default;

 private:
  ImportError(Kind kind, std::string first, std::string second = {})
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}
  Kind kind_;
  std::string first_;
  std::string second_;
};

// The debug forms between "[" and "]", separated by ", ".
std::string debug_list(std::span<const ImportError> errors);

}  // namespace kelm::plugin::store
