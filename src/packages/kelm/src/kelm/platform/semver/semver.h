#pragma once
// Semantic versions (SemVer 2.0.0) and version requirements.
//
// Requirements are comma-separated comparators, each an operator ("=", ">", ">=", "<", "<=",
// "~", "^" or none, which means "^") and a version whose minor and patch may be left out
// (or written "*"/"x"), or "*" alone. A version satisfies a requirement when it satisfies
// every comparator; a version with a pre-release part additionally needs some comparator
// naming the same major.minor.patch with a pre-release part, so "*" and "^1.2.3" never
// admit 1.3.0-beta while ">=1.3.0-alpha" admits 1.3.0-beta.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::platform::semver {

struct SemverError {
  std::string input;
  std::string message;  // e.g. "unexpected end of input while parsing minor version number"
  std::string display() const { return message; }
};

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers without the '-', empty when none
  std::string build;  // without the '+', empty when none

  static std::expected<Version, SemverError> parse(std::string_view text);
  // Canonical text: "1.2.3-rc.1+build.5".
  std::string to_string() const;

  // SemVer precedence: build metadata ignored, a pre-release below its release.
  std::strong_ordering precedence(const Version& other) const;
  // Total order: precedence, then build metadata (so == means identical text).
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const;
};

// Order of pre-release texts; the empty text (a release) ranks above every pre-release.
std::strong_ordering compare_prerelease(std::string_view a, std::string_view b);

enum class Op { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };

struct Comparator {
  Op op = Op::Caret;
  std::uint64_t major = 0;
  std::optional<std::uint64_t> minor;
  std::optional<std::uint64_t> patch;
  std::string pre;

  bool matches(const Version& v) const;  // this comparator alone, without the pre-release rule
  std::string to_string() const;
  bool operator==(const Comparator&) const = default;
};

struct VersionReq {
  std::vector<Comparator> comparators;  // empty: "*"

  static std::expected<VersionReq, SemverError> parse(std::string_view text);
  static VersionReq any() { return {}; }
  bool matches(const Version& v) const;
  // Canonical text: comparators joined by ", ", "*" when there are none.
  std::string to_string() const;
  bool operator==(const VersionReq&) const = default;
};

}  // namespace kelm::platform::semver
