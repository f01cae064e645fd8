#include "kelm/merge/structured/tree_kernel/file_selection.h"

#include <algorithm>
#include <string_view>

namespace kelm::merge::structured::tree_kernel {

namespace {

// Walks the components of a path text the way they count for equality: a leading "/" is a
// component of its own, a leading "." too; empty components and later "." ones are skipped.
class PathComponents {
 public:
  explicit PathComponents(std::string_view text) : text_(text) {}

  // The next component, or false at the end.
  bool next(std::string_view& out) {
    if (pos_ == 0 && !text_.empty() && text_.front() == '/') {
      pos_ = 1;
      out = "/";
      return true;
    }
    for (;;) {
      while (pos_ < text_.size() && text_[pos_] == '/') ++pos_;
      if (pos_ >= text_.size()) return false;
      const std::size_t end = std::min(text_.find('/', pos_), text_.size());
      const std::string_view component = text_.substr(pos_, end - pos_);
      const bool first = pos_ == 0;
      pos_ = end;
      if (component == "." && !first) continue;
      out = component;
      return true;
    }
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  PathComponents x(a.native());
  PathComponents y(b.native());
  for (;;) {
    std::string_view cx;
    std::string_view cy;
    const bool more_x = x.next(cx);
    const bool more_y = y.next(cy);
    if (!more_x || !more_y) return more_x == more_y;
    if (cx != cy) return false;
  }
}

}  // namespace

bool operator==(const FileSelection& a, const FileSelection& b) {
  if (a.kind != b.kind) return false;
  return a.kind == FileSelection::Kind::KeepExisting || same_path_components(a.path, b.path);
}

}  // namespace kelm::merge::structured::tree_kernel
