#include "kelm/game/eu4/script/parser/plain_parser.h"

#include <cstddef>
#include <memory>
#include <utility>

#include "kelm/game/eu4/script/parser/block_scanner.h"
#include "kelm/game/eu4/script/parser/scan.h"
#include "kelm/game/eu4/script/parser/tokenizer.h"
#include "kelm/game/eu4/script/parser/tree_arena.h"

namespace kelm::game::eu4::script::parser {

namespace {

// The statements of the open blocks, innermost last. A block's statements are moved into its
// run when it closes; a moved-from statement holds nothing, so their places are then reused
// without destroying them. The storage is kept per thread from file to file (a parse started
// inside another, which none is today, would just start with its own).
class StatementStack {
 public:
  StatementStack() {
    storage_ = std::move(spare_.storage);
    capacity_ = std::exchange(spare_.capacity, 0);
  }
  ~StatementStack() {
    clear();
    if (capacity_ * sizeof(AstStatement) <= kKeptBytes) {
      spare_.storage = std::move(storage_);
      spare_.capacity = capacity_;
    }
  }
  StatementStack(const StatementStack&) = delete;
  StatementStack& operator=(const StatementStack&) = delete;

  AstStatement* data() { return reinterpret_cast<AstStatement*>(storage_.get()); }
  std::size_t size() const { return size_; }

  // Builds a statement on top from `make()`, which returns it.
  template <typename Make>
  void push(Make make) {
    if (size_ == capacity_) grow();
    ::new (data() + size_) AstStatement(make());
    ++size_;
  }
  // Drops the statements from `first` on, which the caller has moved from.
  void forget_from(std::size_t first) { size_ = first; }
  void clear() {
    std::destroy_n(data(), size_);
    size_ = 0;
  }

  std::vector<AstStatement> take_all() {
    std::vector<AstStatement> out;
    out.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) out.push_back(std::move(data()[i]));
    size_ = 0;
    return out;
  }

 private:
  static constexpr std::size_t kKeptBytes = std::size_t{4} << 20;
  struct Spare {
    std::unique_ptr<std::byte[]> storage;
    std::size_t capacity = 0;
  };
  static thread_local Spare spare_;

  void grow() {
    const std::size_t capacity = capacity_ == 0 ? 256 : capacity_ * 2;
    std::unique_ptr<std::byte[]> storage(new std::byte[capacity * sizeof(AstStatement)]);
    auto* moved = reinterpret_cast<AstStatement*>(storage.get());
    for (std::size_t i = 0; i < size_; ++i) ::new (moved + i) AstStatement(std::move(data()[i]));
    storage_ = std::move(storage);
    capacity_ = capacity;
  }

  std::unique_ptr<std::byte[]> storage_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

thread_local StatementStack::Spare StatementStack::spare_;

// The grammar of the full parser (see parser.cpp), step for step, over the structural positions
// of the text: `pos_` is always one of them, the token the parser stands at, and reading a token
// moves it to the next. Each `false` return means "the full parser would raise a diagnostic
// here".
class PlainParser {
 public:
  explicit PlainParser(std::string_view text) : data_(text.data()), n_(text.size()), walk_(text) {}
  ~PlainParser() {
    // Statements left on the stack by a text this parser gave up on lie in the arena too; the
    // stack frees nothing of theirs, so the arena may go after it.
    building_arena() = nullptr;
    if (arena_ == nullptr) return;
    statements_.clear();
    arena_->track_progress(nullptr);
    arena_->release();
  }
  PlainParser(const PlainParser&) = delete;
  PlainParser& operator=(const PlainParser&) = delete;

  bool parse() {
    advance();
    for (;;) {
      if (at_end()) return open_.empty();
      switch (data_[pos_]) {
        case '\n': newline(); break;
        case '#': comment(); break;
        case '}':
          if (open_.empty()) return false;
          close_block();
          break;
        case '{':
          if (!open_block(true, {}, nullptr)) return false;
          break;
        case '=': return false;
        default:
          if (!statement()) return false;
          break;
      }
    }
  }

  std::vector<AstStatement> take_top() { return statements_.take_all(); }

 private:
  // A scalar token by byte offsets. Only a quoted string can end on a later line than it starts.
  struct Scalar {
    TokenKind kind;
    bool flag;
    std::string_view text;
    SpanInt begin;
    SpanInt end;
    SpanInt line;
    SpanInt line_start;
    SpanInt end_line;
    SpanInt end_line_start;

    bool on_one_line() const { return line == end_line; }
    Span start() const { return Span{line, begin - line_start + 1, begin}; }
    SpanRange span() const { return SpanRange{start(), Span{end_line, end - end_line_start + 1, end}}; }
  };

  // A block whose `{` was read; its statements run from `first` to the top of the stack.
  struct OpenBlock {
    Span open;
    std::size_t first;
    bool is_item;
    std::string_view key;
    Scalar key_token;
  };

  bool at_end() const { return pos_ >= n_; }
  // The position of byte `offset`, which lies on the current line.
  Span at(std::size_t offset) const {
    return Span{line_, static_cast<SpanInt>(offset - line_start_ + 1), static_cast<SpanInt>(offset)};
  }
  Span here() const { return at(pos_); }
  // To the next token.
  void advance() { pos_ = walk_.next(); }
  // At a line feed.
  void newline() {
    ++line_;
    line_start_ = pos_ + 1;
    advance();
  }

  // A scalar standing at the statement level: the key of an assignment, or an item.
  bool statement() {
    Scalar key;
    if (!scalar(key)) return false;
    const char next = at_end() ? '\0' : data_[pos_];
    if (key.kind == TokenKind::Bool) {
      if (next != '=' && next != '{') return append_item(key);
      if (next == '=') advance();
      return value(key.flag ? std::string_view("yes") : std::string_view("no"), key, false);
    }
    if (next == '=') {
      advance();
      return value(key.text, key, true);
    }
    if (next == '{') return value(key.text, key, false);
    return append_item(key);
  }

  // After the `=` of an assignment (or at the `{` that follows its key). With `check_missing`,
  // a scalar on a later line, no further right than the key and followed by `=`, starts the next
  // statement: the full parser reports the value as missing.
  bool value(std::string_view key, const Scalar& key_token, bool check_missing) {
    bool first = true;
    bool passed_newline = false;
    for (;;) {
      if (at_end()) return false;
      switch (data_[pos_]) {
        case '\n':
          newline();
          passed_newline = passed_newline || first;
          continue;
        case '#':
          pos_ = walk_.line_end(pos_);
          continue;
        case '=':
          advance();
          first = false;
          continue;
        case '}': return false;
        case '{': return open_block(false, key, &key_token);
        default: break;
      }
      Scalar v;
      if (!scalar(v)) return false;
      const bool equals_next = !at_end() && data_[pos_] == '=';
      if (check_missing && first && passed_newline && equals_next &&
          v.begin - v.line_start <= key_token.begin - key_token.line_start)
        return false;
      if (!equals_next) {
        append_scalar_assignment(key, key_token, v);
        return true;
      }
      // In a chain `key = word = value` the last value is the key's.
      advance();
      first = false;
    }
  }

  bool append_item(const Scalar& s) {
    if (s.on_one_line()) {
      statements_.push([&] { return AstStatement::scalar_item_on_line(on_line(s)); });
      return true;
    }
    const SpanRange span = s.span();
    statements_.push([&] { return AstStatement::item(AstValue::scalar(scalar_of(s), span), span); });
    return true;
  }

  static ScalarOnLine on_line(const Scalar& s) {
    return ScalarOnLine{scalar_kind(s.kind), s.flag, s.text, s.line, s.line_start, s.begin, s.end};
  }

  void append_scalar_assignment(std::string_view key, const Scalar& key_token, const Scalar& v) {
    if (v.on_one_line() && key_token.on_one_line() && key_token.line == v.line) {
      statements_.push(
          [&] { return AstStatement::scalar_assignment_on_line(key, key_token.begin, key_token.end, on_line(v)); });
      return;
    }
    append_assignment(key, key_token, AstValue::scalar(scalar_of(v), v.span()));
  }

  // `value` starts on the line where the key starts when nothing but blanks and `=` stood
  // between them.
  void append_assignment(std::string_view key, const Scalar& key_token, AstValue&& value) {
    const Span value_start = value.span().start;
    if (key_token.on_one_line() && key_token.line == value_start.line) {
      statements_.push(
          [&] { return AstStatement::assignment_on_key_line(key, key_token.begin, key_token.end, std::move(value)); });
      return;
    }
    const SpanRange key_span = key_token.span();
    const SpanRange span{key_span.start, value.span().end};
    statements_.push([&] { return AstStatement::assignment(key, key_span, std::move(value), span); });
  }

  static ScalarValue::Kind scalar_kind(TokenKind kind) {
    switch (kind) {
      case TokenKind::QuotedString: return ScalarValue::Kind::String;
      case TokenKind::Number: return ScalarValue::Kind::Number;
      case TokenKind::Bool: return ScalarValue::Kind::Bool;
      default: return ScalarValue::Kind::Identifier;
    }
  }

  static ScalarValue scalar_of(const Scalar& s) {
    switch (s.kind) {
      case TokenKind::QuotedString: return ScalarValue::string(s.text);
      case TokenKind::Number: return ScalarValue::number(s.text);
      case TokenKind::Bool: return ScalarValue::boolean(s.flag);
      default: return ScalarValue::identifier(s.text);
    }
  }

  // At the first byte of a word or of a quoted string; reads it and moves to the next token.
  bool scalar(Scalar& out) {
    const Span start = here();
    if (data_[pos_] == '"') {
      std::size_t i = pos_ + 1;
      const std::size_t body = i;
      for (;;) {
        i = string_stop(data_, i, n_);
        if (i >= n_) return false;
        const char c = data_[i];
        if (c == '"') break;
        if (c == '\\') {
          if (i + 1 >= n_) return false;
          if (data_[i + 1] == '\n') {
            ++line_;
            line_start_ = i + 2;
          }
          i += 2;
          continue;
        }
        if (c == '\n') {
          ++line_;
          line_start_ = i + 1;
        }
        ++i;
      }
      const auto end = static_cast<SpanInt>(i + 1);
      out = Scalar{TokenKind::QuotedString, false, std::string_view(data_ + body, i - body), start.offset, end,
                   start.line, start.offset - (start.column - 1), line_, static_cast<SpanInt>(line_start_)};
      walk_.resume_at(i + 1);
      advance();
      return true;
    }
    const std::size_t begin = pos_;
    const std::size_t end = walk_.word_end();
    const ScannedWord w = classify_word(std::string_view(data_ + begin, end - begin));
    const auto line_start = static_cast<SpanInt>(line_start_);
    out = Scalar{w.kind, w.flag, w.text, static_cast<SpanInt>(begin), static_cast<SpanInt>(end), line_, line_start, line_, line_start};
    advance();
    return true;
  }

  // Leaves the parser at the comment's line end.
  void comment() {
    const Span start = here();
    const std::size_t begin = pos_ + 1;
    pos_ = walk_.line_end(pos_);
    const std::string_view text = trim_unicode_whitespace(std::string_view(data_ + begin, pos_ - begin));
    const SpanRange span{start, here()};
    statements_.push([&] { return AstStatement::comment(text, span); });
  }

  // `key_token` is null for a block standing alone.
  bool open_block(bool is_item, std::string_view key, const Scalar* key_token) {
    const Span open = here();
    advance();
    if (open_.size() + 1 > kMaxNestingDepth) return false;
    if (open_.empty()) enter_arena();
    open_.push_back(OpenBlock{open, statements_.size(), is_item, key, key_token ? *key_token : Scalar{}});
    return true;
  }

  // What is built below the top level goes to the file's arena, made with the first block.
  void enter_arena() {
    if (arena_ == nullptr) {
      arena_ = TreeArena::create(n_);
      arena_->track_progress(&pos_);
    }
    building_arena() = arena_;
  }

  // At the `}`.
  void close_block() {
    const OpenBlock block = open_.back();
    open_.pop_back();
    const SpanRange span{block.open, at(pos_ + 1)};
    advance();
    AstStatement* items = statements_.data() + block.first;
    const std::size_t count = statements_.size() - block.first;
    // A top-level block owns the arena with its siblings; its own statement does not lie in it.
    const bool top = open_.empty();
    if (top) building_arena() = nullptr;
    AstValue value = top ? AstValue::top_block(*arena_, items, count, span) : AstValue::block(items, count, span);
    statements_.forget_from(block.first);
    if (block.is_item)
      statements_.push([&] { return AstStatement::item(std::move(value), span); });
    else
      append_assignment(block.key, block.key_token, std::move(value));
  }

  const char* data_;
  std::size_t n_;
  std::size_t pos_ = 0;
  std::size_t line_start_ = 0;
  SpanInt line_ = 1;
  StructuralWalk walk_;
  TreeArena* arena_ = nullptr;
  StatementStack statements_;
  std::vector<OpenBlock> open_;
};

}  // namespace

std::optional<std::vector<AstStatement>> parse_plain_clausewitz(std::string_view text) {
  PlainParser parser(text);
  if (!parser.parse()) return std::nullopt;
  return parser.take_top();
}

}  // namespace kelm::game::eu4::script::parser
