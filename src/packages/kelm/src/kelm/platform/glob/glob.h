#pragma once
// Shell-style globs compiled to RE2, single or as a set matched in one pass.
//
// Syntax: `?` one character; `*` any run of characters; `**` as a whole path component any
// run of components (`**/x`, `a/**`, `a/**/b`, or `**` alone); `[abc]`, `[a-z]`, `[!a]` or
// `[^a]` a character class (a `]` right after the opening bracket is literal); `{a,b}`
// alternatives (not nested); `\` escapes the next character. A glob matches the whole text.
// Callers differ in whether `*` and `?` may cross `/` and in case folding, so both are options.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::platform::glob {

struct GlobOptions {
  // `*`, `?` and negated classes never match '/' (a separator must be written literally).
  bool literal_separator = false;
  bool case_insensitive = false;
  // Keep empty alternatives: `{a,}` then also matches the empty text; otherwise they are dropped.
  bool empty_alternates = false;
  // `\` escapes the next character; off, it is a literal backslash.
  bool backslash_escape = true;
};

struct GlobError {
  enum class Kind {
    UnclosedClass,
    InvalidRange,
    UnopenedAlternates,
    UnclosedAlternates,
    NestedAlternates,
    DanglingEscape,
    Regex,  // the translated expression was refused (e.g. too large)
  };
  std::string glob;
  Kind kind = Kind::UnclosedClass;
  std::string detail;  // the range's ends, or the regex engine's text

  // The problem alone, e.g. "unclosed character class; missing ']'".
  std::string message() const;
  // "error parsing glob '{glob}': {message}".
  std::string display() const;
};

// The RE2 expression for `pattern` (unanchored; callers match it against the whole text).
std::expected<std::string, GlobError> glob_to_regex(std::string_view pattern, const GlobOptions& options = {});

class Glob {
 public:
  static std::expected<Glob, GlobError> compile(std::string_view pattern, const GlobOptions& options = {});
  bool is_match(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }
  const std::string& regex() const { return regex_; }

 private:
  struct Impl;
  Glob() = default;
  std::string pattern_;
  std::string regex_;
  std::shared_ptr<const Impl> impl_;
};

// Many globs matched together (one RE2::Set). Indices are the order of `add`.
class GlobSet {
 public:
  class Builder {
   public:
    // Compiles one glob; fails with its error without adding it.
    std::expected<void, GlobError> add(std::string_view pattern, const GlobOptions& options = {});
    // Compiles the set; fails only when the engine refuses the combined program.
    std::expected<GlobSet, GlobError> build() const;
    std::size_t size() const { return regexes_.size(); }

   private:
    std::vector<std::string> patterns_;
    std::vector<std::string> regexes_;
  };

  GlobSet();  // the empty set: matches nothing
  bool is_match(std::string_view text) const;
  // Indices of every glob that matches, ascending.
  std::vector<std::size_t> matches(std::string_view text) const;
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
  std::size_t size_ = 0;
};

}  // namespace kelm::platform::glob
