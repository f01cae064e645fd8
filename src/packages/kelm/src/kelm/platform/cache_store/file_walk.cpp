/*
 * Finds the regular files below a directory and turns file names and stat times into values the
 * cache can compare. The walk keeps a stack of directories still to be read and passes each file
 * to a callback as it is found. The functions share no state; the cutoff also reads the system
 * clock.
 */
#include "kelm/platform/cache_store/file_walk.h"

#include <system_error>
#include <vector>

#include "kelm/platform/cache_store/codec.h"

namespace kelm::platform::cache_store {
namespace fs = std::filesystem;

// Subdirectories are pushed and read later, so the walk holds one directory open at a time however
// deep the tree is. Files arrive in no fixed order; a caller that needs one must sort.
void walk_regular_files(const fs::path& root, const std::function<void(const fs::path&)>& on_file,
                        const WalkErrorHandler& on_error) {
  const auto report = [&](const fs::path& where, const std::error_code& ec) {
    if (on_error) on_error(where, ec);
  };
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
      report(dir, ec);
      continue;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) {
        report(dir, ec);
        break;
      }
      std::error_code sec;
      // symlink_status describes the link itself, so a link matches neither branch below.
      const auto status = it->symlink_status(sec);
      if (sec) {
        report(it->path(), sec);
        continue;
      }
      if (fs::is_directory(status)) {
        stack.push_back(it->path());
      } else if (fs::is_regular_file(status)) {
        on_file(it->path());
      }
    }
  }
}

std::optional<std::string_view> file_extension(std::string_view name) {
  // Without this test the last dot, at index 1, would give ".." an empty extension.
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string entry_key(const fs::path& path) {
  const std::string name = path.filename().string();
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
  // A true result means the bytes are not valid UTF-8. Several files can then share the key
  // "<unknown>", so only the path identifies an entry.
  return validate_utf8(bytes) ? std::string("<unknown>") : name;
}

WallTime modification_time(const struct stat& st) {
  using namespace std::chrono;
  return WallTime(duration_cast<WallTime::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

WallTime cutoff_days_ago(std::uint32_t days) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // Widened before multiplying: 50,000 days are 4,320,000,000 seconds, more than 32 bits hold.
  const std::int64_t span = static_cast<std::int64_t>(days) * 86'400;
  // The clock counts nanoseconds in 64 bits: reaching back further than its minimum fails.
  const std::int64_t now_s = duration_cast<seconds>(now.time_since_epoch()).count();
  const std::int64_t min_s = duration_cast<seconds>(WallTime::min().time_since_epoch()).count();
  if (span >= now_s - min_s - 1) return WallTime{};
  return now - duration_cast<WallTime::duration>(seconds(span));
}

}  // namespace kelm::platform::cache_store
