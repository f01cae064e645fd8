/*
 * Lists, ages out, caps and wipes the files of both parse cache roots. Listing, purging and capped
 * eviction work from the snapshot that collect_files takes by walking the roots, and the two
 * removing ones finish by pruning the directories they emptied. Purging, eviction and wiping must
 * pass safe_root before they delete files. No lock is taken here, so a file that vanishes between
 * the walk and its removal is treated as removed.
 */
#include "kelm/game/eu4/script/parse_cache/maintenance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "kelm/game/eu4/script/parse_cache/layout.h"
#include "kelm/platform/cache_store/cache_root.h"
#include "kelm/platform/cache_store/file_walk.h"
#include "kelm/util/saturating.h"

namespace kelm::game::eu4::script::parse_cache {
namespace fs = std::filesystem;
namespace cs = platform::cache_store;
using cs::IoError;
namespace {

std::vector<fs::path> roots_of(const fs::path& cache_root) {
  std::vector<fs::path> roots{current_parse_root(cache_root)};
  if (legacy_parse_root(cache_root) != roots.front()) roots.push_back(legacy_parse_root(cache_root));
  return roots;
}

// stat resolves links, so a root that is itself a link to a directory is still processed; a
// missing root simply gives false.
bool is_dir_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares whole components, not characters: v0.0.210 does not count as lying inside v0.0.21,
// which a plain string prefix test would accept.
bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

std::expected<void, IoError> safe_root(const fs::path& cache_root) {
  auto ok = cs::require_safe_cache_root(cache_root);
  if (!ok) return std::unexpected(ok.error().io_error());
  return {};
}

// Directories below `root` in pre-order; each level's subdirectories are gathered in full before
// any of them is visited. Links count as no directory, so pruning never leaves the root.
std::vector<fs::path> subdirectories_preorder(const fs::path& root) {
  std::vector<fs::path> order;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    // The error_code overloads keep an unreadable directory from throwing. Such a directory
    // contributes no children but is still listed itself.
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (!ec) {
      std::vector<fs::path> subdirs;
      for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        // symlink_status looks at the link rather than its target, which is what keeps the walk
        // below the root.
        const auto status = it->symlink_status(sec);
        if (!sec && fs::is_directory(status)) subdirs.push_back(it->path());
      }
      // Reverse so that the first listed is visited first from the stack.
      for (auto s = subdirs.rbegin(); s != subdirs.rend(); ++s) stack.push_back(*s);
    }
    // Appended only after its children were pushed, since the path is moved from here. The root is
    // left out so that pruning can never remove it.
    if (dir != root) order.push_back(std::move(dir));
  }
  return order;
}

bool is_empty_dir(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;  // cannot be listed: not known to be empty
  return it == fs::directory_iterator();
}

}  // namespace

std::vector<ParseCacheFile> collect_files(const fs::path& cache_root) {
  const fs::path current = parser_cache_root(cache_root);
  std::vector<ParseCacheFile> files;
  for (const fs::path& root : roots_of(cache_root)) {
    if (!is_dir_following_links(root)) continue;
    cs::walk_regular_files(root, [&](const fs::path& p) {
      struct stat st {};
      // A file that can no longer be examined, for instance because it was just deleted, is left
      // out of the snapshot rather than reported.
      if (::stat(p.c_str(), &st) != 0) return;
      files.push_back(ParseCacheFile{p, cs::modification_time(st), static_cast<std::uint64_t>(st.st_size),
                                     starts_with_components(p, current)});
    });
  }
  return files;
}

void prune_parse_dirs(const fs::path& cache_root) {
  for (const fs::path& root : roots_of(cache_root)) {
    if (!is_dir_following_links(root)) continue;
    const std::vector<fs::path> dirs = subdirectories_preorder(root);
    // Reversed pre-order: children before their parents; the roots themselves stay.
    for (auto d = dirs.rbegin(); d != dirs.rend(); ++d)
      if (is_empty_dir(*d)) ::rmdir(d->c_str());
  }
}

std::vector<ParseCacheListEntry> list_entries(const fs::path& cache_root) {
  std::vector<ParseCacheListEntry> entries;
  // Braced initialisers are evaluated left to right, so the key is taken from the path before the
  // path is moved out.
  for (auto& f : collect_files(cache_root))
    entries.push_back(ParseCacheListEntry{cs::entry_key(f.path), std::move(f.path), f.modified, f.size});
  std::stable_sort(entries.begin(), entries.end(), [](const ParseCacheListEntry& a, const ParseCacheListEntry& b) {
    if (a.modified != b.modified) return a.modified < b.modified;
    if (a.key != b.key) return a.key < b.key;
    return a.path.compare(b.path) < 0;
  });
  return entries;
}

std::vector<ParseCacheListEntry> list_entries() { return list_entries(cs::default_kelm_cache_dir()); }

std::expected<std::uint64_t, IoError> purge_older_than(const fs::path& cache_root, std::uint32_t days) {
  if (auto ok = safe_root(cache_root); !ok) return std::unexpected(ok.error());
  const auto cutoff = cs::cutoff_days_ago(days);
  std::uint64_t removed = 0;
  for (const auto& f : collect_files(cache_root)) {
    // A file modified exactly at the cutoff stays.
    if (f.modified >= cutoff) continue;
    // An early return here skips the pruning and drops the count, though files unlinked before it
    // stay removed. ENOENT counts as a removal.
    if (::unlink(f.path.c_str()) != 0 && errno != ENOENT) return std::unexpected(IoError::from_errno(errno));
    ++removed;
  }
  prune_parse_dirs(cache_root);
  return removed;
}

std::expected<std::uint64_t, IoError> purge_older_than(std::uint32_t days) {
  return purge_older_than(cs::default_kelm_cache_dir(), days);
}

ParseCacheGcReport gc_with_cap(const fs::path& cache_root, std::uint64_t cap) {
  ParseCacheGcReport report;
  std::vector<ParseCacheFile> files = collect_files(cache_root);
  report.entries_before = files.size();
  for (const auto& f : files) report.bytes_before = util::saturating_add(report.bytes_before, f.size);

  // Checked after the counting, so a refused root still yields a report with equal before and
  // after figures and zero removals.
  if (auto ok = safe_root(cache_root); !ok) {
    std::fprintf(stderr, "[kelm] warning: parse cache not evicted: %s\n", ok.error().display().c_str());
    report.entries_after = report.entries_before;
    report.bytes_after = report.bytes_before;
    return report;
  }

  std::vector<const ParseCacheFile*> marked;
  std::vector<const ParseCacheFile*> current;
  // Files outside the current generation are marked whatever the cap; the current ones compete for
  // the space. The pointers refer into files, which must not change until the removals are done.
  for (const auto& f : files) (f.current ? current : marked).push_back(&f);
  // Newest first, so recent files claim the cap before older ones; the path breaks ties to keep
  // the choice repeatable.
  std::stable_sort(current.begin(), current.end(), [](const ParseCacheFile* a, const ParseCacheFile* b) {
    if (a->modified != b->modified) return a->modified > b->modified;
    return a->path.compare(b->path) < 0;
  });
  std::uint64_t kept = 0;
  // With a cap of 100 and sizes 60, 50 and 30 from newest to oldest, 60 is kept, 50 would make 110
  // and is marked, and 30 makes 90 and is kept.
  for (const ParseCacheFile* f : current) {
    const std::uint64_t total = util::saturating_add(kept, f->size);
    // A cap of 0 marks everything; without the explicit test, empty files would still fit.
    if (cap != 0 && total <= cap) {
      kept = total;
    } else {
      marked.push_back(f);  // a later, smaller file may still be kept
    }
  }
  for (const ParseCacheFile* f : marked) {
    if (::unlink(f->path.c_str()) == 0 || errno == ENOENT) {
      ++report.removed;
    } else {
      const IoError err = IoError::from_errno(errno);
      std::fprintf(stderr, "[kelm] warning: failed to evict parse cache file %s: %s\n", f->path.c_str(),
                   err.display().c_str());
    }
  }
  prune_parse_dirs(cache_root);

  // Walks the disk again instead of subtracting, so files that could not be removed, or that
  // appeared meanwhile, are included in the after figures.
  for (const auto& f : collect_files(cache_root)) {
    ++report.entries_after;
    report.bytes_after = util::saturating_add(report.bytes_after, f.size);
  }
  return report;
}

ParseCacheGcReport gc_with_cap(std::uint64_t cap) { return gc_with_cap(cs::default_kelm_cache_dir(), cap); }

std::expected<void, IoError> cache_clean(const fs::path& cache_root) {
  if (auto ok = safe_root(cache_root); !ok) return ok;
  for (const fs::path& root : roots_of(cache_root)) {
    struct stat st {};
    // A root that cannot be examined, most often because it was never created, is skipped and does
    // not count as a failure.
    if (::stat(root.c_str(), &st) != 0) continue;
    std::error_code ec;
    fs::remove_all(root, ec);
    // A failure ends the loop, so an error on the first root leaves the second untouched.
    if (ec) return std::unexpected(IoError::from_code(ec));
  }
  return {};
}

std::expected<void, IoError> cache_clean() { return cache_clean(cs::default_kelm_cache_dir()); }

}  // namespace kelm::game::eu4::script::parse_cache
