#include "kelm/platform/cache_store/cache_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "kelm/platform/dirs/dirs.h"

namespace kelm::platform::cache_store {
namespace fs = std::filesystem;
namespace {

// Creates `dir` and proves a file can be made in it.
bool usable_cache_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return false;
  static constexpr std::string_view kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name.push_back(kAlnum[rd() % kAlnum.size()]);
  const fs::path probe = dir / name;
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

// Length of the Unicode white space character starting at `s[i]` (0 when none).
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  const unsigned c = b(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
  if (c == 0xE1 && b(i + 1) == 0x9A && b(i + 2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(i + 1) == 0x80) {
    const unsigned t = b(i + 2);
    if ((t >= 0x80 && t <= 0x8A) || t == 0xA8 || t == 0xA9 || t == 0xAF) return 3;  // U+2000..200A, 2028, 2029, 202F
  }
  if (c == 0xE2 && b(i + 1) == 0x81 && b(i + 2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim_unicode_space(std::string_view s) {
  for (std::size_t n; !s.empty() && (n = white_space_at(s, 0)) != 0;) s.remove_prefix(n);
  // Trailing: try the 1-, 2- and 3-byte forms ending at the last byte.
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
      if (white_space_at(s, s.size() - len) == len) {
        s.remove_suffix(len);
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

// The fallback fixed when the program is built: "kelm-cache" in the build directory of the
// source tree it was built from, a place owned by whoever built it (unlike a shared /tmp name,
// where another user could plant entries). Neither created nor probed here. The source root comes
// from the build (`__FILE__` is relative when the compiler cache rewrites paths).
fs::path build_tree_fallback() {
#ifdef KELM_BUILD_SOURCE_ROOT
  constexpr std::string_view kSourceRoot = KELM_BUILD_SOURCE_ROOT;
  if (!kSourceRoot.empty() && kSourceRoot.front() == '/') return fs::path(kSourceRoot) / "build" / "kelm-cache";
#endif
  return fs::path(fmt::format("/tmp/kelm-cache-{}", ::getuid()));
}

}  // namespace

fs::path default_kelm_cache_dir() {
  if (auto root = dirs::env_text("KELM_CACHE_ROOT")) return fs::path(*root);
  if (auto dir = dirs::kelm_user_cache_dir(); dir && usable_cache_dir(*dir)) return *dir;
  return build_tree_fallback();
}

std::optional<std::uint64_t> parse_cache_cap(std::string_view text) {
  text = trim_unicode_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t cache_cap_bytes() {
  const auto raw = dirs::env_text("KELM_CACHE_MAX_BYTES");
  if (!raw) return kDefaultCacheCapBytes;
  return parse_cache_cap(*raw).value_or(kDefaultCacheCapBytes);
}

std::expected<void, CacheError> require_safe_cache_root(const fs::path& root) {
  if (root.empty()) return std::unexpected(CacheError::message("refusing to remove cache files: the cache root is empty"));
  if (!root.is_absolute())
    return std::unexpected(CacheError::message(
        fmt::format("refusing to remove cache files: the cache root `{}` is not an absolute path", root.string())));
  return {};
}

const CacheLayerInfo* find_cache_layer(std::uint8_t id) {
  for (const auto& layer : kCacheLayers)
    if (layer.id == id) return &layer;
  return nullptr;
}

const CacheLayerInfo* find_cache_layer(std::string_view name) {
  for (const auto& layer : kCacheLayers)
    if (layer.name == name) return &layer;
  return nullptr;
}

}  // namespace kelm::platform::cache_store
