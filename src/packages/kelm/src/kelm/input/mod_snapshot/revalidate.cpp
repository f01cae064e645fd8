/*
 * Checks whether a mod's files still match a snapshot: first the two path lists, then the size and
 * digest of each document that carries an identity. Digests pass through one process-wide map
 * behind a mutex, which both hash_ahead and first_stale_path fill and consult from parallel loops.
 * Calling hash_ahead first is optional; it only moves the hashing earlier.
 */
#include "kelm/input/mod_snapshot/revalidate.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "kelm/platform/fs/file.h"
#include "kelm/platform/fs/identity.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::input::mod_snapshot {

namespace {

struct HashedFile {
  platform::fs::FileIdentity identity;
  DocumentInputIdentity content;
};

// What this process hashed, by physical path. Entries are only trusted while the file's
// identity is unchanged, so a stale entry costs a rehash, never a wrong answer.
class HashedFiles {
 public:
  std::optional<DocumentInputIdentity> find(const std::string& path, const platform::fs::FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    const auto it = files_.find(path);
    if (it == files_.end() || !(it->second.identity == identity)) return std::nullopt;
    return it->second.content;
  }
  void remember(std::string path, HashedFile file) {
    std::lock_guard lock(mutex_);
    // Replaces an older entry for the path. A plain insert would keep the outdated identity, and
    // the file would then be hashed again on every check.
    files_.insert_or_assign(std::move(path), std::move(file));
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, HashedFile> files_;
};

HashedFiles& hashed_files() {
  static HashedFiles files;
  return files;
}

// The file's current size and digest; none when it cannot be read.
std::optional<DocumentInputIdentity> current_identity(const std::filesystem::path& path) {
  // The identity is taken before the bytes are read: a change in between shows up as a
  // different identity next time and is hashed again.
  auto identity = platform::fs::file_identity(path);
  if (!identity) return std::nullopt;
  // The lock is held inside find and remember but not while hashing, so two threads may hash the
  // same file at once; both then store a result for it.
  if (auto known = hashed_files().find(path.native(), *identity)) return known;
  auto bytes = platform::fs::read_file(path);
  if (!bytes) return std::nullopt;
  DocumentInputIdentity content{bytes->size(), platform::hash::Blake3Hasher().update(std::span<const std::uint8_t>(*bytes)).finalize_hex()};
  hashed_files().remember(path.native(), HashedFile{*identity, content});
  return content;
}

// With both lists sorted, the smaller of two unequal entries is the path that one side lacks. For
// listed {a, c} and inventory {a, b, c}, index 1 compares c with b and gives b, the file that is
// gone.
std::optional<std::string> first_listing_difference(const std::vector<std::string>& listed,
                                                    const std::vector<model::game_path::GamePathBuf>& inventory) {
  const std::size_t common = std::min(listed.size(), inventory.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (listed[i] != inventory[i].str()) return std::min(listed[i], inventory[i].str());
  }
  if (listed.size() > common) return listed[common];
  if (inventory.size() > common) return inventory[common].str();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> first_stale_path(const ContentListing& listed, const std::filesystem::path& root,
                                            const std::vector<model::game_path::GamePathBuf>& inventory_paths,
                                            const std::vector<DocumentToCheck>& documents) {
  // A failed listing counts as stale. With an empty inventory the result is an empty string, which
  // is still a value and so differs from "current".
  if (!listed) return inventory_paths.empty() ? std::string() : inventory_paths.front().str();
  if (auto differing = first_listing_difference(*listed, inventory_paths)) return differing;

  std::atomic<std::size_t> first_bad{documents.size()};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, documents.size(), 16), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      // Indices in a range only grow, so nothing from here on could lower the result.
      if (i >= first_bad.load(std::memory_order_relaxed)) return;
      const DocumentToCheck& document = documents[i];
      if (document.identity == nullptr) continue;
      const auto current = current_identity(root / std::string(document.path));
      if (current && *current == *document.identity) continue;
      // Keeps the lowest bad index, whatever the thread timing. If 40 is stored and this thread
      // has 12, it swaps 12 in; if another thread stores 7 first, the exchange reloads seen as 7
      // and the loop ends.
      std::size_t seen = first_bad.load(std::memory_order_relaxed);
      while (i < seen && !first_bad.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
      }
    }
  });
  if (first_bad.load() < documents.size()) return std::string(documents[first_bad.load()].path);
  return std::nullopt;
}

void hash_ahead(const std::filesystem::path& root, const std::vector<std::string>& game_paths) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, game_paths.size(), 16), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) (void)current_identity(root / game_paths[i]);
  });
}

}  // namespace kelm::input::mod_snapshot
