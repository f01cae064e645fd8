#pragma once
// Template body of walk_directory_tree; included by content_root_walk.h only.

#include <algorithm>
#include <ranges>
#include <string>
#include <system_error>
#include <utility>

namespace kelm::game::eu4::profile {

template <typename Keep, typename OnError>
std::vector<WalkEntry> walk_directory_tree(const std::filesystem::path& root, Keep&& keep, OnError&& on_error) {
  namespace fs = std::filesystem;
  std::vector<WalkEntry> out;
  std::error_code ec;
  const fs::file_status root_status = fs::status(root, ec);
  out.push_back({root, 0, fs::is_directory(root_status), fs::is_regular_file(root_status)});
  if (!fs::is_directory(root_status)) return out;

  struct Pending {
    fs::path path;
    std::vector<std::string> components;
  };
  // Depth-first with an explicit stack: deep trees are input, not a reason to recurse.
  std::vector<Pending> stack;
  stack.push_back({root, {}});
  while (!stack.empty()) {
    Pending dir = std::move(stack.back());
    stack.pop_back();
    std::vector<fs::path> children;
    fs::directory_iterator it(dir.path, ec);
    if (ec) {
      if (on_error(dir.path, ec)) return out;
      continue;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      children.push_back(it->path());
    }
    if (ec && on_error(dir.path, ec)) return out;
    std::ranges::sort(children, [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    std::vector<Pending> subdirs;
    for (fs::path& child : children) {
      const fs::file_status st = fs::symlink_status(child, ec);
      if (ec) {
        if (on_error(child, ec)) return out;
        continue;
      }
      const bool is_dir = fs::is_directory(st);
      std::vector<std::string> components = dir.components;
      components.push_back(child.filename().native());
      if (!keep(std::as_const(components), is_dir)) continue;
      out.push_back({child, components.size(), is_dir, fs::is_regular_file(st)});
      if (is_dir) subdirs.push_back({std::move(child), std::move(components)});
    }
    // Children pushed in reverse so that they are visited in name order; each directory's
    // listing then follows its entry in the output.
    for (auto& sub : subdirs | std::views::reverse) stack.push_back(std::move(sub));
  }
  return out;
}

template <typename Keep>
std::vector<WalkEntry> walk_directory_tree(const std::filesystem::path& root, Keep&& keep) {
  // Unreadable directories and entries are skipped.
  return walk_directory_tree(root, std::forward<Keep>(keep), [](const std::filesystem::path&, std::error_code) { return false; });
}

}  // namespace kelm::game::eu4::profile
