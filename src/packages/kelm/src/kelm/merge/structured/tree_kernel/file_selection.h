#pragma once
// A file choice the conflict handler made in a join of the tree merge, kept in the merge state
// so that the unit run can act on it.

#include <cstdint>
#include <filesystem>

namespace kelm::merge::structured::tree_kernel {

struct FileSelection {
  enum class Kind : std::uint8_t {
    OtherFile = 0,     // the handler's other path-carrying file choice
    UseFile = 1,       // use the named file
    KeepExisting = 2,  // keep the existing file; no path
  };
  Kind kind = Kind::KeepExisting;
  std::filesystem::path path;  // empty for `KeepExisting`

  // Equal kinds and, for the kinds with a path, paths equal component by component: repeated
  // and trailing separators and "." components after the first do not count.
  friend bool operator==(const FileSelection& a, const FileSelection& b);
};

}  // namespace kelm::merge::structured::tree_kernel
