/*
 * Picks the scan target that owns a path and builds the labels naming targets. Paths are compared
 * as written, component by component, without touching the disk. readable_target_labels() undoes
 * the prefix that scan_target_label() writes, so the two spellings must change together.
 */
#include "kelm_lsp/workspace/deepest_scan_target.h"

#include "kelm/util/utf8_validate.h"

#include <fmt/format.h>

#include <iterator>

namespace kelm_lsp {
namespace {

// The number of components of `root` when it is a prefix of `path`.
std::optional<std::ptrdiff_t> prefix_depth(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto p = path.begin();
  std::ptrdiff_t depth = 0;
  for (auto r = root.begin(); r != root.end(); ++r, ++p, ++depth) {
    // A root "/mods/a/" ends in an empty component that "/mods/a/x" lacks, so it is not compared
    // or counted. Whole components are matched: "/mods/a" does not hold "/mods/ab/x".
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (p == path.end() || *r != *p) return std::nullopt;
  }
  return depth;
}

}  // namespace

std::optional<ScanTarget> deepest_scan_target(std::span<const ScanTarget> targets, const std::filesystem::path& path) {
  std::optional<ScanTarget> best;
  // Below any real depth, so that even a root of depth 0 can be chosen.
  std::ptrdiff_t best_depth = -1;
  for (const ScanTarget& target : targets) {
    const auto depth = prefix_depth(target.path, path);
    if (depth && *depth > best_depth) {
      best = target;
      best_depth = *depth;
    }
  }
  return best;
}

std::string scan_target_label(const ScanTarget& target, std::size_t position) {
  const std::string_view role = target.role == TargetRole::Game ? "game" : "mod";
  const std::string& root = target.path.native();
  if (kelm::util::is_valid_utf8(root)) return fmt::format("__lsp_{}__{}", role, root);
  return fmt::format("__lsp_{}__#{}", role, position);
}

std::string readable_target_labels(std::string text) {
  // The search resumes behind the inserted words, and the root after them stays as it is:
  // "__lsp_mod__/m" becomes "the mod at /m".
  for (const auto& [label, readable] : {std::pair<std::string_view, std::string_view>{"__lsp_game__", "the game at "},
                                        std::pair<std::string_view, std::string_view>{"__lsp_mod__", "the mod at "}})
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + readable.size()))
      text.replace(at, label.size(), readable);
  return text;
}

}  // namespace kelm_lsp
