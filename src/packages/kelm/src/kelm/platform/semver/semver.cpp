/*
 * Parses, orders, prints and matches semantic versions and version requirements. Both parsers move
 * a Cursor over the input from left to right and stop at the first error, which carries the whole
 * input. Version::parse must use up its text, while parse_comparator stops after one comparator
 * and leaves VersionReq::parse to check the comma or end that follows. VersionReq::matches asks
 * its comparators in turn, each of which picks a helper by its operator, and then applies the
 * pre-release rule on top. Ordered comparisons end in compare_prerelease, where the empty text
 * ranks highest.
 */
#include "kelm/platform/semver/semver.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelm::platform::semver {
namespace {

// Tested when a comma announces one more comparator, so 32 pass and a 33rd is refused.
constexpr std::size_t kMaxComparators = 32;

enum class Position { Major, Minor, Patch, Pre, Build };

const char* position_name(Position p) {
  switch (p) {
    case Position::Major: return "major version number";
    case Position::Minor: return "minor version number";
    case Position::Patch: return "patch version number";
    case Position::Pre: return "pre-release identifier";
    case Position::Build: return "build metadata";
  }
  return "version";
}

// The cursor moves by bytes and may stand inside a UTF-8 character, so a byte outside printable
// ASCII is written as hex, for example '\xc3'.
std::string quote_char(char c) {
  if (c == '\'') return "'\\''";
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
    return fmt::format("'\\x{:02x}'", static_cast<unsigned char>(c));
  return fmt::format("'{}'", c);
}

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text is not a number, although all_of alone would say true for it.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A cursor over the text being parsed; errors carry the whole input.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return pos_ >= text_.size(); }
  // Call only while done() is false; the index is not checked here.
  char peek() const { return text_[pos_]; }
  void bump() { ++pos_; }
  std::size_t pos() const { return pos_; }
  std::string_view text() const { return text_; }
  void skip_spaces() {
    while (!done() && (peek() == ' ' || peek() == '\t')) bump();
  }

  std::unexpected<SemverError> error(std::string message) const {
    return std::unexpected(SemverError{std::string(text_), std::move(message)});
  }
  // Describes the byte at the cursor without moving, so call it before bumping past the offending
  // byte.
  std::unexpected<SemverError> unexpected_here(Position p) const {
    if (done()) return error(fmt::format("unexpected end of input while parsing {}", position_name(p)));
    return error(fmt::format("unexpected character {} while parsing {}", quote_char(peek()), position_name(p)));
  }

  // Reads digits up to the first other byte and leaves that byte for the caller to judge.
  std::expected<std::uint64_t, SemverError> number(Position p) {
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    while (!done() && peek() >= '0' && peek() <= '9') {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // Tested before multiplying, as unsigned overflow would wrap silently. With value
      // 1844674407370955161 a next digit 5 gives exactly UINT64_MAX and passes; for 6 the bound
      // drops to 1844674407370955160 and the number is refused.
      if (value > (UINT64_MAX - digit) / 10)
        return error(fmt::format("value of {} exceeds u64::MAX", position_name(p)));
      value = value * 10 + digit;
      bump();
    }
    if (pos_ == start) return unexpected_here(p);
    // A lone "0" is valid, "01" is not.
    if (pos_ - start > 1 && text_[start] == '0') return error(fmt::format("invalid leading zero in {}", position_name(p)));
    return value;
  }

  // Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release identifiers must not
  // start with a zero.
  std::expected<std::string, SemverError> identifiers(Position p) {
    const std::size_t start = pos_;
    while (true) {
      const std::size_t seg = pos_;
      while (!done() && is_ident_char(peek())) bump();
      const std::string_view ident = text_.substr(seg, pos_ - seg);
      // The text ended or a second dot followed, as in "rc..1"; a foreign byte, as in "rc.%", is
      // named in the error instead.
      if (ident.empty()) {
        if (done() || peek() == '.') return error(fmt::format("empty identifier segment in {}", position_name(p)));
        return unexpected_here(p);
      }
      // "01" fails here while "0" and "0a" pass; build metadata may contain "01".
      if (p == Position::Pre && ident.size() > 1 && ident[0] == '0' && all_digits(ident))
        return error(fmt::format("invalid leading zero in {}", position_name(p)));
      if (done() || peek() != '.') break;
      bump();
    }
    return std::string(text_.substr(start, pos_ - start));
  }

 private:
  // Not owned: the text must outlive the cursor. Errors and returned identifiers are copies.
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Numbers are compared as text, so they may exceed 64 bits: "9" is below "10" by length, and at
// equal length text order is numeric order. A number ranks below an identifier with letters or
// hyphens, and two of those compare byte by byte, which puts "RC" before "beta".
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

bool is_wildcard(char c) { return c == '*' || c == 'x' || c == 'X'; }

// An unset minor or patch is unequal to every number, so a comparator like "1.2" never lets a
// pre-release through.
bool pre_is_compatible(const Comparator& c, const Version& v) {
  return c.major == v.major && c.minor == v.minor && c.patch == v.patch && !c.pre.empty();
}

// Parts left out of the comparator are skipped, so "=1.2" accepts 1.2.9. The pre-release text must
// be the same, which makes it refuse 1.2.9-rc; build metadata plays no part.
bool matches_exact(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (c.minor && v.minor != *c.minor) return false;
  if (c.patch && v.patch != *c.patch) return false;
  return v.pre == c.pre;
}

// The first differing part decides. A left-out part stands for its whole range, so ">1.2" refuses
// 1.2.9 and starts at 1.3.0.
bool matches_greater(const Comparator& c, const Version& v) {
  if (v.major != c.major) return v.major > c.major;
  if (!c.minor) return false;
  if (v.minor != *c.minor) return v.minor > *c.minor;
  if (!c.patch) return false;
  if (v.patch != *c.patch) return v.patch > *c.patch;
  return compare_prerelease(v.pre, c.pre) > 0;
}

// Mirror image of matches_greater: "<1.2" refuses all of 1.2.x and accepts 1.1.9.
bool matches_less(const Comparator& c, const Version& v) {
  if (v.major != c.major) return v.major < c.major;
  if (!c.minor) return false;
  if (v.minor != *c.minor) return v.minor < *c.minor;
  if (!c.patch) return false;
  if (v.patch != *c.patch) return v.patch < *c.patch;
  return compare_prerelease(v.pre, c.pre) < 0;
}

// Only the patch may grow when a minor is given: "~1.2.3" accepts 1.2.9 but not 1.3.0, and "~1"
// accepts 1.9.0.
bool matches_tilde(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (c.minor && v.minor != *c.minor) return false;
  if (c.patch && v.patch != *c.patch) return v.patch > *c.patch;
  // Reached with the patch equal or left out. An empty c.pre ranks highest, so "~1.2.3" refuses
  // 1.2.3-rc.
  return compare_prerelease(v.pre, c.pre) >= 0;
}

bool matches_caret(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (!c.minor) return true;
  const std::uint64_t minor = *c.minor;
  // Without a patch, "^1.2" accepts 1.2.0 and up within major 1, while "^0.2" stays within 0.2.x.
  if (!c.patch) return c.major > 0 ? v.minor >= minor : v.minor == minor;
  const std::uint64_t patch = *c.patch;
  if (c.major > 0) {
    if (v.minor != minor) return v.minor > minor;
    if (v.patch != patch) return v.patch > patch;
  } else if (minor > 0) {
    if (v.minor != minor) return false;
    if (v.patch != patch) return v.patch > patch;
  } else if (v.minor != minor || v.patch != patch) {
    return false;
  }
  return compare_prerelease(v.pre, c.pre) >= 0;
}

// Reads one comparator and leaves the cursor behind it, without looking at what follows. "1.2-rc"
// therefore ends before the '-', since a pre-release is read only after a patch, and
// VersionReq::parse reports the missing comma.
std::expected<Comparator, SemverError> parse_comparator(Cursor& cur) {
  Comparator c;
  bool explicit_op = true;
  if (cur.done()) return cur.unexpected_here(Position::Major);
  switch (cur.peek()) {
    case '=': c.op = Op::Exact, cur.bump(); break;
    case '~': c.op = Op::Tilde, cur.bump(); break;
    case '^': c.op = Op::Caret, cur.bump(); break;
    case '>':
      cur.bump();
      c.op = Op::Greater;
      if (!cur.done() && cur.peek() == '=') c.op = Op::GreaterEq, cur.bump();
      break;
    case '<':
      cur.bump();
      c.op = Op::Less;
      if (!cur.done() && cur.peek() == '=') c.op = Op::LessEq, cur.bump();
      break;
    default: explicit_op = false; break;
  }
  cur.skip_spaces();
  // A lone "*" is taken by VersionReq::parse before it gets here, so this catches forms such as
  // ">*".
  if (!cur.done() && is_wildcard(cur.peek()))
    return cur.error("wildcard must be the whole requirement or follow a major version number");
  auto major = cur.number(Position::Major);
  if (!major) return std::unexpected(major.error());
  c.major = *major;

  // Expects the cursor on the wildcard and works on `c` as filled so far, leaving the remaining
  // parts unset. "1.*" and "=1.*" become Op::Wildcard, ">1.*" is an error, and so is a number
  // after the wildcard, as in "1.*.3".
  auto wildcard_tail = [&]() -> std::expected<Comparator, SemverError> {
    if (explicit_op && c.op != Op::Exact) return cur.error("unexpected wildcard after comparison operator");
    c.op = Op::Wildcard;
    cur.bump();
    // "1.*.*" and "1.x.x" read like "1.*".
    while (!cur.done() && cur.peek() == '.') {
      cur.bump();
      if (cur.done() || !is_wildcard(cur.peek())) return cur.unexpected_here(Position::Patch);
      cur.bump();
    }
    return c;
  };

  // Returning early keeps the Comparator default Op::Caret when no operator was written, so "1"
  // means "^1".
  if (cur.done() || cur.peek() != '.') return c;
  cur.bump();
  if (!cur.done() && is_wildcard(cur.peek())) return wildcard_tail();
  auto minor = cur.number(Position::Minor);
  if (!minor) return std::unexpected(minor.error());
  c.minor = *minor;

  if (cur.done() || cur.peek() != '.') return c;
  cur.bump();
  if (!cur.done() && is_wildcard(cur.peek())) return wildcard_tail();
  auto patch = cur.number(Position::Patch);
  if (!patch) return std::unexpected(patch.error());
  c.patch = *patch;

  if (!cur.done() && cur.peek() == '-') {
    cur.bump();
    auto pre = cur.identifiers(Position::Pre);
    if (!pre) return std::unexpected(pre.error());
    c.pre = std::move(*pre);
  }
  if (!cur.done() && cur.peek() == '+') {  // build metadata never affects matching
    cur.bump();
    auto build = cur.identifiers(Position::Build);
    if (!build) return std::unexpected(build.error());
  }
  if (!explicit_op) c.op = Op::Caret;
  return c;
}

}  // namespace

// Walks both texts one dot-separated identifier at a time until a pair differs. When one runs out
// first, the shorter is lower: "alpha" is below "alpha.1", which is below "alpha.beta".
std::strong_ordering compare_prerelease(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return std::strong_ordering::equal;
    return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  std::size_t i = 0, j = 0;
  while (true) {
    // find gives npos when no dot is left; min turns that into the end of the text.
    const std::size_t ei = std::min(a.find('.', i), a.size());
    const std::size_t ej = std::min(b.find('.', j), b.size());
    if (auto c = compare_identifier(a.substr(i, ei - i), b.substr(j, ej - j)); c != 0) return c;
    const bool a_end = ei == a.size(), b_end = ej == b.size();
    if (a_end || b_end) {
      if (a_end && b_end) return std::strong_ordering::equal;
      return a_end ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    i = ei + 1;
    j = ej + 1;
  }
}

// All three numbers are required and spaces are not skipped, so "1.2" and " 1.2.3" both fail.
std::expected<Version, SemverError> Version::parse(std::string_view text) {
  Cursor cur(text);
  if (text.empty()) return cur.error("empty string, expected a semver version");
  Version v;
  auto major = cur.number(Position::Major);
  if (!major) return std::unexpected(major.error());
  if (cur.done() || cur.peek() != '.') return cur.unexpected_here(Position::Minor);
  cur.bump();
  auto minor = cur.number(Position::Minor);
  if (!minor) return std::unexpected(minor.error());
  if (cur.done() || cur.peek() != '.') return cur.unexpected_here(Position::Patch);
  cur.bump();
  auto patch = cur.number(Position::Patch);
  if (!patch) return std::unexpected(patch.error());
  v.major = *major, v.minor = *minor, v.patch = *patch;
  if (!cur.done() && cur.peek() == '-') {
    cur.bump();
    auto pre = cur.identifiers(Position::Pre);
    if (!pre) return std::unexpected(pre.error());
    v.pre = std::move(*pre);
  }
  if (!cur.done() && cur.peek() == '+') {
    cur.bump();
    auto build = cur.identifiers(Position::Build);
    if (!build) return std::unexpected(build.error());
    v.build = std::move(*build);
  }
  // Reading stops at the first byte that does not belong, so "1.2.3-rc_1" arrives here with '_'
  // and is reported as following the pre-release identifier.
  if (!cur.done())
    return cur.error(fmt::format("unexpected character {} after {}", quote_char(cur.peek()),
                                 v.build.empty() ? (v.pre.empty() ? "patch version number" : "pre-release identifier")
                                                 : "build metadata"));
  return v;
}

std::string Version::to_string() const {
  std::string s = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering Version::precedence(const Version& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  return compare_prerelease(pre, o.pre);
}

// Breaks ties between versions of equal precedence, so the result is equal only when operator==
// holds too.
std::strong_ordering Version::operator<=>(const Version& o) const {
  if (auto c = precedence(o); c != 0) return c;
  // An absent build must rank lowest, the reverse of the empty rule in compare_prerelease: 1.0.0
  // comes before 1.0.0+1.
  if (build.empty() != o.build.empty()) return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_prerelease(build, o.build);  // same identifier rules; empty handled above
}

bool Version::operator==(const Version& o) const {
  return major == o.major && minor == o.minor && patch == o.patch && pre == o.pre && build == o.build;
}

bool Comparator::matches(const Version& v) const {
  switch (op) {
    case Op::Exact:
    case Op::Wildcard: return matches_exact(*this, v);
    case Op::Greater: return matches_greater(*this, v);
    // The exact test covers the range of left-out parts that matches_greater refuses: ">=1.2"
    // accepts 1.2.0 through it and 1.3.0 through the other.
    case Op::GreaterEq: return matches_exact(*this, v) || matches_greater(*this, v);
    case Op::Less: return matches_less(*this, v);
    case Op::LessEq: return matches_exact(*this, v) || matches_less(*this, v);
    case Op::Tilde: return matches_tilde(*this, v);
    case Op::Caret: return matches_caret(*this, v);
  }
  return false;
}

// Writes the operator out, so a requirement parsed from "1.2" prints as "^1.2". A wildcard prints
// ".*" at its first unset part and stops: "1.x.x" gives "1.*".
std::string Comparator::to_string() const {
  const char* prefix = "";
  switch (op) {
    case Op::Exact: prefix = "="; break;
    case Op::Greater: prefix = ">"; break;
    case Op::GreaterEq: prefix = ">="; break;
    case Op::Less: prefix = "<"; break;
    case Op::LessEq: prefix = "<="; break;
    case Op::Tilde: prefix = "~"; break;
    case Op::Caret: prefix = "^"; break;
    case Op::Wildcard: prefix = ""; break;
  }
  std::string s = fmt::format("{}{}", prefix, major);
  if (minor) s += fmt::format(".{}", *minor);
  else if (op == Op::Wildcard) return s + ".*";
  if (patch) s += fmt::format(".{}", *patch);
  else if (op == Op::Wildcard) return s + ".*";
  if (!pre.empty()) s += "-" + pre;
  return s;
}

std::expected<VersionReq, SemverError> VersionReq::parse(std::string_view text) {
  Cursor cur(text);
  cur.skip_spaces();
  if (cur.done()) return cur.error("empty string, expected a semver version requirement");
  VersionReq req;
  if (is_wildcard(cur.peek())) {
    cur.bump();
    cur.skip_spaces();
    if (!cur.done()) {
      if (cur.peek() == ',') return cur.error("wildcard req (*) must be the only comparator in the version req");
      return cur.error(fmt::format("unexpected character {} after wildcard in version req", quote_char(cur.peek())));
    }
    // No comparators stands for "*".
    return req;
  }
  while (true) {
    auto c = parse_comparator(cur);
    if (!c) return std::unexpected(c.error());
    req.comparators.push_back(std::move(*c));
    cur.skip_spaces();
    if (cur.done()) break;
    if (cur.peek() != ',')
      return cur.error(fmt::format("expected comma after {}, found {}",
                                   req.comparators.back().op == Op::Wildcard ? "wildcard" : "version",
                                   quote_char(cur.peek())));
    cur.bump();
    cur.skip_spaces();
    // Checked before parse_comparator sees the wildcard, so "1.2, *" gets the message about the
    // whole requirement. A trailing comma goes on to the next round and fails there as unexpected
    // end of input.
    if (!cur.done() && is_wildcard(cur.peek()))
      return cur.error("wildcard req (*) must be the only comparator in the version req");
    if (req.comparators.size() >= kMaxComparators) return cur.error("excessive number of version comparators");
  }
  return req;
}

bool VersionReq::matches(const Version& v) const {
  for (const auto& c : comparators)
    if (!c.matches(v)) return false;
  // With no comparators any_of is false, which is how "*" refuses pre-releases. ">=1.3.0-alpha"
  // accepts 1.3.0-beta but not 1.4.0-beta, whose numbers no comparator names.
  if (v.pre.empty()) return true;
  return std::any_of(comparators.begin(), comparators.end(), [&](const Comparator& c) { return pre_is_compatible(c, v); });
}

std::string VersionReq::to_string() const {
  if (comparators.empty()) return "*";
  std::string s;
  for (std::size_t i = 0; i < comparators.size(); ++i) {
    if (i) s += ", ";
    s += comparators[i].to_string();
  }
  return s;
}

}  // namespace kelm::platform::semver
