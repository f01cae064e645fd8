/*
 * Parses KeyValues text into a tree of strings and blocks, with the #base and #include directives
 * listed beside it. Parser pulls tokens one at a time from Lexer, drops conditional tags, and
 * descends recursively into blocks. Directives are recorded but the files they name are not opened
 * here. The first error ends the parse and is passed up through std::expected with its file, line
 * and column.
 */
#include "kelm/platform/keyvalues/keyvalues.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace kelm::platform::keyvalues {
namespace {

enum class TokKind { String, OpenBrace, CloseBrace, Conditional, End };

struct Token {
  TokKind kind = TokKind::End;
  std::string text;
  // Sets a bare #base, which is a directive, apart from a quoted "#base", which is an ordinary
  // string.
  bool quoted = false;
  std::size_t line = 1;
  std::size_t column = 1;
};

std::string describe(const Token& t) {
  switch (t.kind) {
    case TokKind::String: return t.quoted ? fmt::format("\"{}\"", t.text) : fmt::format("`{}`", t.text);
    case TokKind::OpenBrace: return "`{`";
    case TokKind::CloseBrace: return "`}`";
    case TokKind::Conditional: return fmt::format("`{}`", t.text);
    case TokKind::End: return "end of input";
  }
  return "token";
}

// Produces tokens on demand. It holds only views, so the text and the file name must outlive it,
// while tokens and errors carry their own copies.
class Lexer {
 public:
  Lexer(std::string_view text, std::string_view file) : s_(text), file_(file) {
    if (s_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a UTF-8 byte-order mark
  }

  // The position is taken after the skip, so it names the token's first character. At the end of
  // the text the default token, of kind End, is returned, however often this is called.
  std::expected<Token, KvError> next() {
    skip_space_and_comments();
    Token t;
    t.line = line_;
    // Columns count bytes from 1: offset 12 on a line starting at offset 10 is column 3.
    t.column = pos_ - line_start_ + 1;
    if (pos_ >= s_.size()) return t;
    const char c = s_[pos_];
    if (c == '{') {
      ++pos_;
      t.kind = TokKind::OpenBrace;
      return t;
    }
    if (c == '}') {
      ++pos_;
      t.kind = TokKind::CloseBrace;
      return t;
    }
    if (c == '"') return quoted(t);
    if (c == '[') {
      // A conditional such as [$WIN32] or [!$X360]; ends at the next ']' on the line.
      const std::size_t end = s_.find_first_of("]\n", pos_);
      // The search stops at a newline too, so an unclosed tag is an error on its own line and does
      // not swallow the lines after it.
      if (end == std::string_view::npos || s_[end] != ']') return error(t, "unterminated conditional `[`");
      t.kind = TokKind::Conditional;
      t.text = std::string(s_.substr(pos_, end + 1 - pos_));
      pos_ = end + 1;
      return t;
    }
    t.kind = TokKind::String;
    const std::size_t start = pos_;
    // The first character cannot be a stopping one, since those were handled above, so a bare word
    // is never empty and pos_ advances. A '[' does not stop it: a tag written directly against a
    // word becomes part of that word.
    while (pos_ < s_.size()) {
      const char d = s_[pos_];
      if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == '"' || d == '{' || d == '}') break;
      // Only a double slash ends the word, so a path such as a/b stays whole.
      if (d == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') break;
      ++pos_;
    }
    t.text = std::string(s_.substr(start, pos_ - start));
    return t;
  }

  // Public so that Parser can report its own errors under the same file name.
  KvError error_at(std::size_t line, std::size_t column, std::string message) const {
    return KvError{std::string(file_), line, column, std::move(message)};
  }

 private:
  std::unexpected<KvError> error(const Token& at, std::string message) const {
    return std::unexpected(error_at(at.line, at.column, std::move(message)));
  }

  void newline() {
    ++line_;
    line_start_ = pos_ + 1;
  }

  void skip_space_and_comments() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '\n') {
        newline();
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        const std::size_t nl = s_.find('\n', pos_);
        // Stops on the newline, not past it, so that the next pass of the loop counts the line.
        pos_ = nl == std::string_view::npos ? s_.size() : nl;
      } else {
        break;
      }
    }
  }

  // The token arrives with the opening quote's position, so an unterminated string is reported
  // where it began. Line breaks are allowed inside the quotes and become part of the text.
  std::expected<Token, KvError> quoted(Token t) {
    ++pos_;
    t.kind = TokKind::String;
    t.quoted = true;
    while (true) {
      if (pos_ >= s_.size()) return error(t, "unterminated quoted string");
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return t;
      }
      // Taking both characters at once keeps an escaped quote from ending the string. A backslash
      // that is the last character of the text is kept as it is, and the next pass reports the
      // missing quote.
      if (c == '\\' && pos_ + 1 < s_.size()) {
        const char e = s_[pos_ + 1];
        switch (e) {
          case '\\': t.text += '\\'; break;
          case '"': t.text += '"'; break;
          case 'n': t.text += '\n'; break;
          case 't': t.text += '\t'; break;
          case 'r': t.text += '\r'; break;
          default: t.text += '\\'; t.text += e; break;  // unknown escapes stay as written
        }
        if (e == '\n') newline();
        pos_ += 2;
        continue;
      }
      if (c == '\n') newline();
      t.text += c;
      ++pos_;
    }
  }

  std::string_view s_;
  std::string_view file_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

// Recursive descent over the token stream. Tokens cannot be put back, so a method that reads one
// too many hands it on, as directives does through its reference parameter.
class Parser {
 public:
  Parser(std::string_view text, std::string_view file) : lex_(text, file) {}

  std::expected<KvDocument, KvError> document() {
    KvDocument doc;
    auto tok = advance();
    if (!tok) return std::unexpected(tok.error());
    if (auto d = directives(doc, *tok); !d) return std::unexpected(d.error());
    // An input that is empty or holds only comments or directives fails here, since a root key is
    // required.
    if (tok->kind != TokKind::String) return fail(*tok, fmt::format("expected a root key, found {}", describe(*tok)));
    doc.root_key = tok->text;
    auto value = read_value(0);
    if (!value) return std::unexpected(value.error());
    doc.root = std::move(*value);
    // Directives may also follow the root.
    tok = advance();
    if (!tok) return std::unexpected(tok.error());
    if (auto d = directives(doc, *tok); !d) return std::unexpected(d.error());
    if (tok->kind != TokKind::End)
      return fail(*tok, fmt::format("unexpected {} after the root value", describe(*tok)));
    return doc;
  }

 private:
  std::unexpected<KvError> fail(const Token& at, std::string message) const {
    return std::unexpected(lex_.error_at(at.line, at.column, std::move(message)));
  }

  static bool is_directive(const Token& t) {
    return t.kind == TokKind::String && !t.quoted && (t.text == "#base" || t.text == "#include");
  }

  // Reads directives starting at `tok`; leaves `tok` at the first token after them.
  std::expected<void, KvError> directives(KvDocument& doc, Token& tok) {
    // Only document calls this, before and after the root, so a bare #base inside a block is read
    // as a normal key.
    while (is_directive(tok)) {
      KvDirective d;
      d.kind = tok.text == "#base" ? KvDirective::Kind::Base : KvDirective::Kind::Include;
      d.line = tok.line;
      auto path = advance();
      if (!path) return std::unexpected(path.error());
      if (path->kind != TokKind::String)
        return fail(*path, fmt::format("expected a file name after {}, found {}", tok.text, describe(*path)));
      d.path = path->text;
      doc.directives.push_back(std::move(d));
      auto next = advance();
      if (!next) return std::unexpected(next.error());
      tok = std::move(*next);
    }
    return {};
  }

  // Next token, with conditional tags dropped.
  std::expected<Token, KvError> advance() {
    // Tags are not evaluated: entries marked for different platforms all end up in the document.
    while (true) {
      auto t = lex_.next();
      if (!t || t->kind != TokKind::Conditional) return t;
    }
  }

  // Reads what follows a key: a string, or a block whose entries are read by calling this again.
  // depth is the number of blocks already open around the value, 0 for the root.
  std::expected<KvValue, KvError> read_value(std::size_t depth) {
    auto tok = advance();
    if (!tok) return std::unexpected(tok.error());
    KvValue value;
    value.line = tok->line;
    if (tok->kind == TokKind::String) {
      value.data = std::move(tok->text);
      return value;
    }
    if (tok->kind != TokKind::OpenBrace)
      return fail(*tok, fmt::format("expected a value, found {}", describe(*tok)));
    // Bounds the recursion and with it the stack use. If the limit were 2, the root block (depth
    // 0) and a block in it (depth 1) would pass, and a third level would be refused.
    if (depth + 1 > kMaxKvDepth) return fail(*tok, fmt::format("blocks nested deeper than {} levels", kMaxKvDepth));
    // Kept so that a missing closing brace can be reported with the line of the block's start as
    // well as the end of input.
    const Token open = *tok;
    KvObject object;
    while (true) {
      auto key = advance();
      if (!key) return std::unexpected(key.error());
      if (key->kind == TokKind::CloseBrace) break;
      if (key->kind == TokKind::End)
        return fail(*key, fmt::format("unexpected end of input: the block opened at line {} is not closed", open.line));
      if (key->kind != TokKind::String) return fail(*key, fmt::format("expected a key, found {}", describe(*key)));
      auto child = read_value(depth + 1);
      if (!child) return std::unexpected(child.error());
      // Equal keys are neither merged nor replaced; entries keep the order of the text, repeats
      // included.
      object.entries.push_back(KvEntry{std::move(key->text), std::move(*child), key->line});
    }
    value.data = std::move(object);
    return value;
  }

  Lexer lex_;
};

}  // namespace

// Gives each match in entry order, or an empty list. The pointers lead into entries and hold only
// while it is unchanged.
std::vector<const KvValue*> KvObject::values(std::string_view key) const {
  std::vector<const KvValue*> out;
  for (const auto& e : entries)
    if (e.key == key) out.push_back(&e.value);
  return out;
}

std::vector<std::string_view> KvObject::distinct_keys() const {
  std::vector<std::string_view> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.emplace_back(e.key);
  // unique removes only neighbouring repeats, so the sort must come first: b, a, b becomes a, b, b
  // and then a, b. The result is therefore in sorted order, not that of the text.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

std::string KvError::display() const { return fmt::format("{}:{}:{}: {}", file, line, column, message); }

std::expected<KvDocument, KvError> parse_keyvalues(std::string_view text, std::string_view file_for_errors) {
  // The views need to last only for this call, as the returned document or error owns its strings.
  return Parser(text, file_for_errors).document();
}

}  // namespace kelm::platform::keyvalues
