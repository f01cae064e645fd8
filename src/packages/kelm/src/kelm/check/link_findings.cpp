/*
 * Walks the folder of each enabled mod for symbolic links and asks the filesystem for the status
 * of what each link leads to. A link whose status query fails becomes a strict error finding that
 * carries the system's own reason text.
 */
#include "kelm/check/link_findings.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "kelm/util/utf8_validate.h"

namespace kelm::check {
namespace {

namespace fs = std::filesystem;

// Links below `root` whose target cannot be reached, with why, in path order.
std::vector<std::pair<std::string, std::string>> broken_links(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> found;
  std::error_code ec;
  // Links to directories are not descended into by default, so a loop of links cannot trap the
  // walk.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code link_ec;
    if (!it->is_symlink(link_ec)) continue;
    // status follows the link, unlike is_symlink above, so an error here concerns the target.
    std::error_code target_ec;
    (void)fs::status(it->path(), target_ec);
    if (!target_ec) continue;
    found.emplace_back(util::to_lossy_utf8(it->path().lexically_relative(root).generic_string()), target_ec.message());
  }
  // Directory iteration has no specified order; sorting keeps the findings the same from run to
  // run.
  std::ranges::sort(found);
  return found;
}

}  // namespace

std::vector<model::analysis::Finding> unfollowable_link_findings(std::span<const input::resolve::ResolvedMod> mods) {
  std::vector<model::analysis::Finding> findings;
  for (const auto& mod : mods) {
    if (!mod.entry.enabled || !mod.root) continue;
    for (auto& [path, why] : broken_links(*mod.root)) {
      model::analysis::Finding f;
      f.rule_id = "unfollowable-link";
      f.message = fmt::format("symbolic link cannot be followed: {}", why);
      f.mod_id = mod.steam_id_text;
      f.path = std::move(path);
      f.confidence = 1.0F;
      f.channel = model::analysis::FindingChannel::Strict;
      f.severity = model::analysis::Severity::Error;
      findings.push_back(std::move(f));
    }
  }
  return findings;
}

}  // namespace kelm::check
