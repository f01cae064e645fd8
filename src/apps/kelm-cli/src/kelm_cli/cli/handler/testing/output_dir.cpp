/*
 * Turns a requested output path into a canonical, existing, empty directory outside the source
 * root, or into an error text. The path is made absolute, walked name by name to refuse links,
 * made canonical from its deepest existing ancestor, compared with the source root, and only then
 * created. The comparison needs the canonical form because the source root is canonical too.
 */
#include "kelm_cli/cli/handler/testing/output_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "kelm/platform/fs/canonical.h"
#include "kelm/platform/fs/error.h"
#include "kelm/util/utf8_validate.h"

namespace kelm_cli::cli::handler::testing {
namespace {

namespace fs = std::filesystem;
using kelm::platform::fs::os_error_text;

// For messages only, since a lossy text can differ from the real path.
std::string display(const fs::path& path) { return kelm::util::to_lossy_utf8(path.native()); }

// Replays the components from the root, so that a link is caught even where ".." would later
// step back over it.
std::expected<fs::path, std::string> replay_without_links(const fs::path& absolute) {
  // Grows from the root and never holds "." or "..": /a/b/../c is checked at /a, /a/b and /a/c,
  // and the result is /a/c.
  fs::path so_far = absolute.root_path();
  for (const fs::path& part : absolute.relative_path()) {
    if (part == ".") continue;
    if (part == "..") {
      // Dropping the last name as text is correct because no component so far was found to be a
      // link. The parent of the root is the root itself.
      so_far = so_far.parent_path();
      continue;
    }
    if (part.empty()) continue;  // a trailing separator
    so_far /= part;
    struct stat st{};
    // lstat looks at the entry itself, where stat would follow a link and hide it. A missing
    // component is no error, as it can be created later.
    if (::lstat(so_far.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return std::unexpected(fmt::format("output must not traverse a symlink: {}", display(so_far)));
    } else if (errno != ENOENT) {
      return std::unexpected(fmt::format("cannot inspect output component {}: {}", display(so_far), os_error_text(errno)));
    }
  }
  return so_far;
}

// The deepest existing ancestor made canonical, the missing names appended again.
std::expected<fs::path, std::string> canonical_from_existing(const fs::path& path) {
  std::vector<fs::path> missing;
  fs::path existing = path;
  for (;;) {
    struct stat st{};
    if (::lstat(existing.c_str(), &st) == 0) break;
    if (errno != ENOENT) return std::unexpected(os_error_text(errno));
    // At the root there is no name left to strip and parent_path would return the same path, so
    // this ends the loop.
    if (!existing.has_relative_path()) return std::unexpected(std::string("output has no existing ancestor"));
    missing.push_back(existing.filename());
    existing = existing.parent_path();
  }
  auto canonical = kelm::platform::fs::canonical_path(existing);
  if (!canonical) return std::unexpected(canonical.error().os_text());
  fs::path out = *canonical;
  // The names were collected from the deepest up, hence the reverse order: with only /a existing,
  // /a/b/c collects c, then b, and gives the canonical /a followed by b/c.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
  return out;
}

// An existing directory must be empty; a missing one is created with its parents.
std::expected<void, std::string> ensure_new_or_empty(const fs::path& out) {
  std::error_code ec;
  const fs::file_status status = fs::status(out, ec);
  if (!ec && fs::exists(status)) {
    const auto refuse = [&] { return std::unexpected(fmt::format("test output must be new or empty: {}", display(out))); };
    if (!fs::is_directory(status)) return refuse();
    fs::directory_iterator entries(out, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    // An iterator equal to the end means no entries. The "." and ".." entries are not listed, but
    // hidden files are, and one of them is enough to refuse.
    if (entries != fs::directory_iterator()) return refuse();
    return {};
  }
  // Parents first, since create_directory makes just the last level.
  fs::create_directories(out.parent_path(), ec);
  if (!ec) fs::create_directory(out, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  return {};
}

}  // namespace

std::expected<fs::path, std::string> prepare_output_dir(const fs::path& out, const fs::path& source_root) {
  if (out.empty()) return std::unexpected(std::string("cannot make an empty path absolute"));
  std::error_code ec;
  const fs::path absolute = fs::absolute(out, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  auto replayed = replay_without_links(absolute);
  if (!replayed) return replayed;
  auto result = canonical_from_existing(*replayed);
  if (!result) return result;
  // Tested before anything is created, so that a refused path leaves no new directory inside the
  // mod.
  if (kelm::platform::fs::path_within(*result, source_root))
    return std::unexpected(std::string("test output must be outside the source mod"));
  if (auto ready = ensure_new_or_empty(*result); !ready) return std::unexpected(ready.error());
  // Resolved again now that the whole path exists; until here the missing names were only appended
  // as text.
  auto canonical = kelm::platform::fs::canonical_path(*result);
  if (!canonical) return std::unexpected(canonical.error().os_text());
  return *canonical;
}

}  // namespace kelm_cli::cli::handler::testing
