/*
 * Translates a glob into an RE2 expression in two steps, then matches text against it. `Parser`
 * turns the pattern into tokens, settling there whether a double star is recursive, and `Emitter`
 * writes each token as a regex fragment, so syntax errors surface before RE2 sees anything. A
 * single glob owns one compiled expression; a set's builder checks each glob alone, keeps its
 * regex text, and compiles all texts together in `build`. Both match against the whole text.
 */
#include "kelm/platform/glob/glob.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdint>
#include <variant>

namespace kelm::platform::glob {
namespace {

// One character of the pattern: a whole UTF-8 sequence (or a stray byte).
std::string_view next_char(std::string_view s, std::size_t pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  std::size_t len = 1;
  if (c >= 0xF0) len = 4;
  else if (c >= 0xE0) len = 3;
  else if (c >= 0xC0) len = 2;
  // A sequence cut off by the end of the pattern is shortened, so the view never runs past it.
  len = std::min(len, s.size() - pos);
  return s.substr(pos, len);
}

// Joins the payload bits of a sequence from `next_char`. For the bytes C3 A9: 0x03 << 6 is 0xC0,
// and 0x29 added gives 0xE9.
std::uint32_t code_point(std::string_view ch) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(ch[i])); };
  switch (ch.size()) {
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    case 4: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    default: return b(0);
  }
}

struct Literal {
  std::string ch;
};
struct AnyChar {};
struct ZeroOrMore {};
struct RecursivePrefix {};      // "**/" at the start
struct RecursiveSuffix {};      // "/**" at the end
struct RecursiveZeroOrMore {};  // "/**/" inside
struct RecursiveAll {};         // "**" alone
// Ranges are inclusive code point pairs, and a single character has equal ends. The parser never
// returns an empty list, because a `]` in first place counts as an item.
struct Class {
  bool negated = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
};
// Declared ahead because the token variant lists it while its own branches hold vectors of that
// variant.
struct Alternates;
using Token = std::variant<Literal, AnyChar, ZeroOrMore, RecursivePrefix, RecursiveSuffix, RecursiveZeroOrMore,
                           RecursiveAll, Class, Alternates>;
struct Alternates {
  std::vector<std::vector<Token>> branches;
};

// Single use: `pos_` only moves forward. It keeps a view of the pattern and a reference to the
// options, so both must outlive it.
class Parser {
 public:
  Parser(std::string_view pattern, const GlobOptions& options) : p_(pattern), opts_(options) {}

  std::expected<std::vector<Token>, GlobError> parse() {
    std::vector<Token> top;
    std::optional<Alternates> alt;
    // Looked up afresh for each token, because opening or closing a group, or a comma that grows
    // `branches`, changes where tokens go.
    auto current = [&]() -> std::vector<Token>& { return alt ? alt->branches.back() : top; };
    while (pos_ < p_.size()) {
      const std::string_view ch = next_char(p_, pos_);
      pos_ += ch.size();
      if (ch == "?") {
        current().push_back(AnyChar{});
      } else if (ch == "*") {
        star(current(), alt.has_value(), &top);
      } else if (ch == "[") {
        auto cls = parse_class();
        if (!cls) return std::unexpected(cls.error());
        current().push_back(std::move(*cls));
      } else if (ch == "{") {
        // One optional holds the open group, so there is room for a single level only.
        if (alt) return fail(GlobError::Kind::NestedAlternates);
        alt.emplace();
        alt->branches.emplace_back();
      } else if (ch == "}") {
        if (!alt) return fail(GlobError::Kind::UnopenedAlternates);
        top.push_back(std::move(*alt));
        // A moved-from optional still holds a value; without the reset, later tokens would go into
        // the spent group instead of `top`.
        alt.reset();
      } else if (ch == "," && alt) {
        // Outside braces a comma fails this test and ends up as an ordinary literal.
        alt->branches.emplace_back();
      } else if (ch == "\\" && opts_.backslash_escape) {
        if (pos_ >= p_.size()) return fail(GlobError::Kind::DanglingEscape);
        const std::string_view esc = next_char(p_, pos_);
        pos_ += esc.size();
        current().push_back(Literal{std::string(esc)});
      } else {
        current().push_back(Literal{std::string(ch)});
      }
    }
    if (alt) return fail(GlobError::Kind::UnclosedAlternates);
    return top;
  }

 private:
  std::unexpected<GlobError> fail(GlobError::Kind kind, std::string detail = {}) const {
    return std::unexpected(GlobError{std::string(p_), kind, std::move(detail)});
  }

  // `*` was consumed. A double star forms a recursive token only as a whole path component.
  void star(std::vector<Token>& tokens, bool in_alternates, const std::vector<Token>* top) {
    if (pos_ >= p_.size() || p_[pos_] != '*') {
      tokens.push_back(ZeroOrMore{});
      return;
    }
    const std::size_t first = pos_ - 1;
    while (pos_ < p_.size() && p_[pos_] == '*') ++pos_;  // "***" is no more than "**"
    const bool at_start = first == 0 && tokens.empty() && &tokens == top;
    const bool after_slash = !tokens.empty() && std::holds_alternative<Literal>(tokens.back()) &&
                             std::get<Literal>(tokens.back()).ch == "/";
    const bool at_end = pos_ >= p_.size();
    const bool before_slash = !at_end && p_[pos_] == '/';
    // Stars that do not fill a component act as one `*`, as in `a**b`. Inside braces that holds
    // even for a whole component.
    if (in_alternates || !(at_start || after_slash) || !(at_end || before_slash)) {
      tokens.push_back(ZeroOrMore{});
      return;
    }
    if (at_start) {
      if (at_end) {
        tokens.push_back(RecursiveAll{});
      } else {
        ++pos_;  // the '/'
        tokens.push_back(RecursivePrefix{});
      }
      return;
    }
    tokens.pop_back();  // the '/' before the stars belongs to the recursive token
    if (at_end) {
      tokens.push_back(RecursiveSuffix{});
    } else {
      ++pos_;
      tokens.push_back(RecursiveZeroOrMore{});
    }
  }

  // `[` was consumed.
  std::expected<Class, GlobError> parse_class() {
    Class cls;
    if (pos_ < p_.size() && (p_[pos_] == '!' || p_[pos_] == '^')) {
      cls.negated = true;
      ++pos_;
    }
    // Stays true past a `!` or `^`, so `[!]a]` excludes both `]` and `a`.
    bool first = true;
    bool pending_dash = false;  // a '-' after an item: maybe a range
    while (true) {
      if (pos_ >= p_.size()) return fail(GlobError::Kind::UnclosedClass);
      std::string_view ch = next_char(p_, pos_);
      pos_ += ch.size();
      if (ch == "]" && !first) break;
      if (ch == "\\" && opts_.backslash_escape) {
        // Reported as an unclosed class rather than a dangling escape, since the `]` is absent as
        // well.
        if (pos_ >= p_.size()) return fail(GlobError::Kind::UnclosedClass);
        ch = next_char(p_, pos_);
        pos_ += ch.size();
      } else if (ch == "-" && !first && !pending_dash && pos_ < p_.size() && p_[pos_] != ']') {
        pending_dash = true;
        continue;
      }
      first = false;
      const std::uint32_t cp = code_point(ch);
      if (pending_dash) {
        pending_dash = false;
        // Never empty here: a dash is only held back once an item has been stored.
        auto& last = cls.ranges.back();
        if (last.first != last.second) {
          // "a-c-e": the dash after a range is literal.
          cls.ranges.emplace_back('-', '-');
          cls.ranges.emplace_back(cp, cp);
          continue;
        }
        // `[z-a]` stops here with the detail `'z' > 'a'`.
        if (cp < last.first)
          return fail(GlobError::Kind::InvalidRange, fmt::format("'{}' > '{}'", encode(last.first), std::string(ch)));
        // Widens the stored single character: in `[a-z]`, `a` was stored as (a, a) and now becomes
        // (a, z).
        last.second = cp;
        continue;
      }
      cls.ranges.emplace_back(cp, cp);
    }
    return cls;
  }

  // The reverse of `code_point`, needed only to show a range's lower end in an error: 0xE9 becomes
  // C3 A9 again.
  static std::string encode(std::uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
      s += char(cp);
    } else if (cp < 0x800) {
      s += char(0xC0 | (cp >> 6));
      s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += char(0xE0 | (cp >> 12));
      s += char(0x80 | ((cp >> 6) & 0x3F));
      s += char(0x80 | (cp & 0x3F));
    } else {
      s += char(0xF0 | (cp >> 18));
      s += char(0x80 | ((cp >> 12) & 0x3F));
      s += char(0x80 | ((cp >> 6) & 0x3F));
      s += char(0x80 | (cp & 0x3F));
    }
    return s;
  }

  std::string_view p_;
  const GlobOptions& opts_;
  std::size_t pos_ = 0;
};

// Appends to one shared string. Groups recurse through `emit` for their branches, so a token means
// the same inside and outside braces.
class Emitter {
 public:
  explicit Emitter(const GlobOptions& options) : opts_(options) {}

  void emit(const std::vector<Token>& tokens, std::string& out) const {
    for (const auto& t : tokens) std::visit([&](const auto& tok) { emit_one(tok, out); }, t);
  }

 private:
  void emit_one(const Literal& t, std::string& out) const {
    // Quoted so that regex operators lose their meaning: `.` in a glob becomes `\.`.
    out += RE2::QuoteMeta(re2::StringPiece(t.ch.data(), t.ch.size()));
  }
  void emit_one(const AnyChar&, std::string& out) const { out += opts_.literal_separator ? "[^/]" : "."; }
  void emit_one(const ZeroOrMore&, std::string& out) const { out += opts_.literal_separator ? "[^/]*" : ".*"; }
  void emit_one(const RecursivePrefix&, std::string& out) const { out += "(?:/?|.*/)"; }
  void emit_one(const RecursiveSuffix&, std::string& out) const { out += "/.*"; }
  void emit_one(const RecursiveZeroOrMore&, std::string& out) const { out += "(?:/|/.*/)"; }
  void emit_one(const RecursiveAll&, std::string& out) const { out += ".*"; }
  void emit_one(const Class& c, std::string& out) const {
    out += c.negated ? "[^" : "[";
    for (const auto& [lo, hi] : c.ranges) {
      // Hex escapes spare any quoting of `]`, `^` or `-` inside the brackets: `[a-c]` becomes
      // `[\x{61}-\x{63}]`.
      out += fmt::format("\\x{{{:x}}}", lo);
      if (hi != lo) out += fmt::format("-\\x{{{:x}}}", hi);
    }
    // A negated class would otherwise accept the separator; `[!a]` becomes `[^\x{61}/]`.
    if (c.negated && opts_.literal_separator) out += "/";
    out += "]";
  }
  void emit_one(const Alternates& a, std::string& out) const {
    out += "(?:";
    // Tracks the first branch written, not the first in the list, as dropped branches must not
    // leave a stray `|`. `{,a}` gives `(?:a)`, or `(?:|a)` when empty ones are kept.
    bool first = true;
    for (const auto& branch : a.branches) {
      if (branch.empty() && !opts_.empty_alternates) continue;
      if (!first) out += "|";
      first = false;
      emit(branch, out);
    }
    out += ")";
  }

  const GlobOptions& opts_;
};

// Shared by single globs and sets. Refusals are read from RE2's error text instead of its log, and
// the memory budget is 64 MiB, beyond which an expression is refused.
RE2::Options engine_options() {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_max_mem(64 << 20);
  return o;
}

}  // namespace

std::string GlobError::message() const {
  switch (kind) {
    case Kind::UnclosedClass: return "unclosed character class; missing ']'";
    case Kind::InvalidRange: return fmt::format("invalid range; {}", detail);
    case Kind::UnopenedAlternates: return "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)";
    case Kind::UnclosedAlternates: return "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)";
    case Kind::NestedAlternates: return "nested alternate groups are not allowed";
    case Kind::DanglingEscape: return "dangling '\\'";
    case Kind::Regex: return detail;
  }
  return detail;
}

std::string GlobError::display() const { return fmt::format("error parsing glob '{}': {}", glob, message()); }

std::expected<std::string, GlobError> glob_to_regex(std::string_view pattern, const GlobOptions& options) {
  auto tokens = Parser(pattern, options).parse();
  if (!tokens) return std::unexpected(tokens.error());
  // The `s` flag lets `.` match a newline, which a path may contain. With default options `*.rs`
  // becomes `(?s:.*\.rs)`.
  std::string out = options.case_insensitive ? "(?si:" : "(?s:";
  Emitter(options).emit(*tokens, out);
  out += ")";
  return out;
}

// An `RE2` cannot be copied, so copies of a `Glob` share this one through the pointer.
struct Glob::Impl {
  RE2 re;
  explicit Impl(const std::string& regex) : re(regex, engine_options()) {}
};

std::expected<Glob, GlobError> Glob::compile(std::string_view pattern, const GlobOptions& options) {
  auto regex = glob_to_regex(pattern, options);
  if (!regex) return std::unexpected(regex.error());
  auto impl = std::make_shared<const Impl>(*regex);
  // RE2's constructor does not throw on a bad expression; `ok()` is the only sign of it.
  if (!impl->re.ok()) return std::unexpected(GlobError{std::string(pattern), GlobError::Kind::Regex, impl->re.error()});
  Glob g;
  g.pattern_ = std::string(pattern);
  g.regex_ = std::move(*regex);
  g.impl_ = std::move(impl);
  return g;
}

bool Glob::is_match(std::string_view text) const {
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), impl_->re);
}

struct GlobSet::Impl {
  RE2::Set set{engine_options(), RE2::ANCHOR_BOTH};
};

std::expected<void, GlobError> GlobSet::Builder::add(std::string_view pattern, const GlobOptions& options) {
  auto g = Glob::compile(pattern, options);  // validates the expression on its own
  if (!g) return std::unexpected(g.error());
  // The two vectors grow together, and only after the check passed, so an index names the same
  // glob in both and a refused glob uses up no index.
  patterns_.emplace_back(pattern);
  regexes_.push_back(g->regex());
  return {};
}

std::expected<GlobSet, GlobError> GlobSet::Builder::build() const {
  GlobSet out;
  out.size_ = regexes_.size();
  // An empty set carries no engine object; the match methods take the null pointer to mean that
  // nothing matches.
  if (regexes_.empty()) return out;
  auto impl = std::make_shared<Impl>();
  for (std::size_t i = 0; i < regexes_.size(); ++i) {
    std::string err;
    // `Add` numbers expressions from 0 in call order, which makes the engine's indices equal to
    // those of the builder.
    if (impl->set.Add(regexes_[i], &err) < 0)
      return std::unexpected(GlobError{patterns_[i], GlobError::Kind::Regex, err});
  }
  // Must follow the last `Add` and precede any `Match`. The error names no glob, since the
  // combined size is at fault.
  if (!impl->set.Compile())
    return std::unexpected(GlobError{"", GlobError::Kind::Regex, "the glob set is too large to compile"});
  out.impl_ = std::move(impl);
  return out;
}

GlobSet::GlobSet() = default;

bool GlobSet::is_match(std::string_view text) const {
  if (!impl_) return false;
  // Passing no vector asks only whether something matches, sparing the engine the list of indices.
  return impl_->set.Match(re2::StringPiece(text.data(), text.size()), nullptr);
}

std::vector<std::size_t> GlobSet::matches(std::string_view text) const {
  std::vector<std::size_t> out;
  if (!impl_) return out;
  std::vector<int> hits;
  impl_->set.Match(re2::StringPiece(text.data(), text.size()), &hits);
  out.reserve(hits.size());
  for (int h : hits) out.push_back(static_cast<std::size_t>(h));
  // The engine's order is not relied on; sorting gives the ascending order that callers are
  // promised.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kelm::platform::glob
