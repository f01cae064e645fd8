/*
 * Removes a tree's empty directories in two passes: the first collects every directory it can
 * reach, the second tries to remove them from the deepest up, so a directory that held only empty
 * ones is empty when its turn comes.
 */
#include "kelm/platform/cache_store/prune.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace kelm::platform::cache_store {
namespace fs = std::filesystem;

void prune_empty_dirs(const fs::path& start) {
  struct stat st {};
  if (::lstat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;

  // Depth-first walk collecting directories in pre-order; reversed, every child comes before
  // its parent and `start` comes last.
  std::vector<fs::path> order;
  std::vector<fs::path> stack{start};
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    order.push_back(std::move(dir));
    // The directory is already in `order`, so removal is still tried even when it cannot be read.
    if (ec) continue;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code sec;
      const auto status = it->symlink_status(sec);
      if (!sec && fs::is_directory(status)) stack.push_back(it->path());
    }
  }
  // rmdir refuses a directory that has entries, so it is the test for emptiness itself; a file
  // written after the walk keeps its directory.
  for (auto it = order.rbegin(); it != order.rend(); ++it) ::rmdir(it->c_str());
}

}  // namespace kelm::platform::cache_store
