/*
 * Adapts the platform's general atomic writer to the cache store: it hands over the cache's own
 * temporary-name scheme and attempt limit, then turns the writer's error into an IoError.
 */
#include "kelm/platform/cache_store/atomic_write.h"

#include <unistd.h>

#include <string>

#include <fmt/format.h>

#include "kelm/platform/cache_store/file_walk.h"
#include "kelm/platform/fs/atomic_write.h"

namespace kelm::platform::cache_store {
namespace fs = std::filesystem;
fs::path cache_temp_path(const fs::path& target, std::uint64_t counter) {
  // The target's extension replaced by itself followed by ".<pid>.<counter>.tmp".
  const std::string name = target.filename().string();
  const auto ext = file_extension(name);
  // The extra 1 drops the dot: entry.bin has 9 characters and an extension of 3, so 9 - 3 - 1 = 5
  // keeps "entry".
  const std::string stem = ext ? name.substr(0, name.size() - ext->size() - 1) : name;
  const std::string temp = fmt::format("{}.{}.{}.{}.tmp", stem, ext.value_or(""), static_cast<std::uint32_t>(::getpid()), counter);
  return target.parent_path() / temp;
}

std::expected<void, IoError> write_atomically(const fs::path& target, std::span<const std::uint8_t> bytes) {
  platform::fs::AtomicWriteOptions options;
  options.max_attempts = kMaxTempNameAttempts;
  options.temp_namer = cache_temp_path;
  auto written = platform::fs::write_atomically(target, bytes, options);
  if (written) return {};
  const platform::fs::FsError& e = written.error();
  // Only a name clash while creating the temporary file gets its own text; a failure of another
  // kind, or in another step, keeps its errno below.
  if (e.op == platform::fs::FsOp::Create && e.already_exists())
    return std::unexpected(IoError::with_message(
        std::make_error_code(std::errc::file_exists),
        fmt::format("no free temporary name beside {} after {} attempts", target.string(), kMaxTempNameAttempts)));
  return std::unexpected(IoError::from_errno(e.code));
}

}  // namespace kelm::platform::cache_store
