/*
 * Checks a cache format version against the SemVer grammar and turns it into the directory name
 * `v<version>` below a cache root. The check is one pass from left to right: the small parsers
 * share the index `i`, each moves it past what it accepted, and each returns an empty string for
 * success or the error text. The first error ends the pass. Both directory functions go through
 * the same check, so no directory name is built from a version that fails it.
 */
#include "platform/cache_store/generation/generation.h"

#include <fmt/format.h>

#include <system_error>

#include "util/assert.h"

namespace kelm::platform::cache_store::generation {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// Reads one numeric core component at `s[i]`; returns an error text or empty.
std::string numeric(std::string_view s, std::size_t& i, std::string_view pos) {
  if (i >= s.size()) return fmt::format("unexpected end of input while parsing {}", pos);
  if (!is_digit(s[i])) return fmt::format("unexpected character '{}' while parsing {}", s[i], pos);
  const std::size_t start = i;
  // The value is at most UINT64_MAX before each step, so ten times it plus a digit fits in 128
  // bits and the overflow is seen before it can wrap.
  unsigned __int128 value = 0;
  while (i < s.size() && is_digit(s[i])) {
    value = value * 10 + static_cast<unsigned>(s[i] - '0');
    if (value > UINT64_MAX) return fmt::format("value of {} exceeds u64::MAX", pos);
    ++i;
  }
  // A lone `0` is fine, while `01` is refused.
  if (i - start > 1 && s[start] == '0') return fmt::format("invalid leading zero in {}", pos);
  return {};
}

std::string dot(std::string_view s, std::size_t& i, std::string_view pos) {
  if (i >= s.size()) return fmt::format("unexpected end of input while parsing {}", pos);
  if (s[i] != '.') return fmt::format("unexpected character '{}' after {}", s[i], pos);
  ++i;
  return {};
}

// Dot-separated identifiers up to `stop` (or the end).
std::string identifiers(std::string_view s, std::size_t& i, std::string_view pos, bool numeric_leading_zero_check,
                        char stop) {
  // Each turn reads one identifier and the dot after it. On success `i` is left on `stop` or at
  // the end, and the caller consumes `stop`.
  while (true) {
    const std::size_t start = i;
    bool all_digits = true;
    while (i < s.size() && is_ident_char(s[i])) {
      all_digits = all_digits && is_digit(s[i]);
      ++i;
    }
    // Nothing was read: `1.0.0-` ends too early, and `1.0.0-a..b` has a second dot where an
    // identifier should start.
    if (i == start) {
      if (i >= s.size()) return fmt::format("empty identifier segment in {}", pos);
      return s[i] == '.' || s[i] == stop ? fmt::format("empty identifier segment in {}", pos)
                                          : fmt::format("unexpected character '{}' while parsing {}", s[i], pos);
    }
    // `rc.01` fails but `rc.0a` passes, since only identifiers made wholly of digits count as
    // numbers. Build metadata turns this check off.
    if (numeric_leading_zero_check && all_digits && i - start > 1 && s[start] == '0')
      return fmt::format("invalid leading zero in {}", pos);
    if (i >= s.size() || s[i] == stop) return {};
    if (s[i] != '.') return fmt::format("unexpected character '{}' while parsing {}", s[i], pos);
    ++i;
  }
}

}  // namespace

// For `1.2.3-rc.1+b5` the core ends at index 5, the pre-release part stops at the `+` at index 10,
// and the build part runs to the end.
std::string semver_error(std::string_view s) {
  if (s.empty()) return "empty string, expected a semver version";
  std::size_t i = 0;
  if (auto e = numeric(s, i, "major version number"); !e.empty()) return e;
  if (auto e = dot(s, i, "major version number"); !e.empty()) return e;
  if (auto e = numeric(s, i, "minor version number"); !e.empty()) return e;
  if (auto e = dot(s, i, "minor version number"); !e.empty()) return e;
  if (auto e = numeric(s, i, "patch version number"); !e.empty()) return e;
  if (i < s.size() && s[i] == '-') {
    ++i;
    if (auto e = identifiers(s, i, "pre-release identifier", true, '+'); !e.empty()) return e;
  }
  if (i < s.size() && s[i] == '+') {
    ++i;
    if (auto e = identifiers(s, i, "build metadata", false, '\0'); !e.empty()) return e;
  }
  // `1.2.3x` stops at index 5 with no `+` or `-` before it, so the message names the patch number.
  // A sign that is not found gives npos, which is not below `i`.
  if (i < s.size()) {
    const std::string_view after = s.find('+') < i ? "build metadata" : s.find('-') < i ? "pre-release identifier" : "patch version number";
    return fmt::format("unexpected character '{}' after {}", s[i], after);
  }
  return {};
}

std::expected<std::string, IoError> cache_version_namespace(std::string_view version) {
  if (std::string err = semver_error(version); !err.empty())
    return std::unexpected(IoError::invalid_input(fmt::format("cache format version must be SemVer, got {}: {}", version, err)));
  return fmt::format("v{}", version);
}

// For versions known to be valid, since a bad one fails the assertion. create_namespace_dir
// returns the error instead.
std::filesystem::path namespace_dir(const std::filesystem::path& root, std::string_view version) {
  auto name = cache_version_namespace(version);
  KELM_ASSERT(name.has_value(), "cache format version is valid SemVer");
  return root / *name;
}

std::expected<void, IoError> create_namespace_dir(const std::filesystem::path& root, std::string_view version) {
  auto name = cache_version_namespace(version);
  if (!name) return std::unexpected(name.error());
  std::error_code ec;
  // A directory that already exists is not an error, so repeated calls succeed.
  std::filesystem::create_directories(root / *name, ec);
  if (ec) return std::unexpected(IoError::from_code(ec));
  return {};
}

}  // namespace kelm::platform::cache_store::generation
