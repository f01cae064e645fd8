#include "kelm/game/eu4/script/parser/parser.h"

#include <fmt/format.h>

#include <iterator>
#include <limits>

#include "kelm/game/eu4/script/parser/plain_parser.h"
#include "kelm/game/eu4/script/parser/recovery/recovery.h"
#include "kelm/game/eu4/script/parser/tokenizer.h"

namespace kelm::game::eu4::script::parser {

namespace {

constexpr std::string_view kParseErrorIdentifier = "<parse-error>";

// Cursor over tokens pulled from the lexer on demand. Look-ahead is rare (the missing-value
// check), so the current token is held on its own and only looked-ahead tokens are queued.
class StreamCursor {
 public:
  explicit StreamCursor(Lexer& lexer) : lexer_(lexer), cur_(lexer_.next()) {}
  const Token& cur() const { return cur_; }
  const Token& peek(std::size_t k) {
    if (k == 0) return cur_;
    while (head_ + k > ahead_.size()) {
      const Token& last = ahead_.size() > head_ ? ahead_.back() : cur_;
      if (last.kind == TokenKind::Eof) return last;
      ahead_.push_back(lexer_.next());
    }
    return ahead_[head_ + k - 1];
  }
  void advance() {
    if (head_ < ahead_.size()) {
      cur_ = ahead_[head_];
      if (++head_ == ahead_.size()) {
        ahead_.clear();
        head_ = 0;
      }
    } else {
      cur_ = lexer_.next();
    }
  }

 private:
  Lexer& lexer_;
  Token cur_;
  std::vector<Token> ahead_;
  std::size_t head_ = 0;
};

// Cursor over a ready token list that ends with Eof.
class ListCursor {
 public:
  explicit ListCursor(std::span<const Token> tokens) : tokens_(tokens) {}
  const Token& cur() const { return tokens_[index_]; }
  const Token& peek(std::size_t k) const {
    const std::size_t i = index_ + k;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  void advance() {
    if (index_ + 1 < tokens_.size()) ++index_;
  }

 private:
  std::span<const Token> tokens_;
  std::size_t index_ = 0;
};

ScalarValue scalar_of(const Token& t) {
  switch (t.kind) {
    case TokenKind::QuotedString: return ScalarValue::string(t.text);
    case TokenKind::Number: return ScalarValue::number(t.text);
    case TokenKind::Bool: return ScalarValue::boolean(t.flag);
    default: return ScalarValue::identifier(t.text);
  }
}

// Statements gathered per nesting depth before they move into their block's exactly sized list.
// Kept per thread so that the lists keep their capacity from file to file; released when a huge
// file made them large.
class Scratch {
 public:
  Scratch() {
    if (in_use_) {
      own_.resize(kMaxNestingDepth + 1);
      levels_ = &own_;
      return;
    }
    in_use_ = true;
    borrowed_ = true;
    if (shared_.size() < kMaxNestingDepth + 1) shared_.resize(kMaxNestingDepth + 1);
    levels_ = &shared_;
  }
  ~Scratch() {
    if (!borrowed_) return;
    for (auto& level : shared_)
      if (level.capacity() > kKeptCapacity) std::vector<AstStatement>().swap(level);
    in_use_ = false;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::vector<AstStatement>& operator[](std::size_t depth) { return (*levels_)[depth]; }

 private:
  static constexpr std::size_t kKeptCapacity = 1 << 14;
  static thread_local std::vector<std::vector<AstStatement>> shared_;
  static thread_local bool in_use_;
  std::vector<std::vector<AstStatement>> own_;
  std::vector<std::vector<AstStatement>>* levels_ = nullptr;
  bool borrowed_ = false;
};

thread_local std::vector<std::vector<AstStatement>> Scratch::shared_;
thread_local bool Scratch::in_use_ = false;

// The statement grammar with one token of look-ahead. Blocks are handled with an explicit stack
// of open blocks rather than recursion, so nesting costs no machine stack; the depth of the
// tree built is capped at `kMaxNestingDepth` for the recursive walks over it.
template <typename Cursor>
class Parser {
 public:
  Parser(Cursor& cursor, ScriptSyntax syntax) : c_(cursor), syntax_(syntax) {}

  std::vector<AstStatement> parse_top() {
    for (;;) {
      const std::size_t depth = open_.size();
      const Token& t = c_.cur();
      switch (t.kind) {
        case TokenKind::CloseBrace:
          if (depth > 0) {
            advance();
            close_block();
            break;
          }
          raise(ParseDiagnosticCode::UnmatchedClosingBrace, messages::kUnmatchedClosingBrace, t.span);
          advance();
          break;
        case TokenKind::Comment: {
          scratch_[depth].push_back(AstStatement::comment(t.text, t.span));
          advance();
          break;
        }
        case TokenKind::Newline:
        case TokenKind::Comma:
          advance();
          break;
        case TokenKind::Eof:
          if (depth == 0) return take(scratch_[0]);
          // The Eof stays current, so every enclosing block reports its own missing brace.
          raise(ParseDiagnosticCode::MissingClosingBrace, messages::kMissingClosingBraceAtEof, t.span);
          close_block();
          break;
        case TokenKind::Word:
        case TokenKind::QuotedString:
        case TokenKind::Number: {
          const Token key = t;
          advance();
          const TokenKind next = c_.cur().kind;
          if (next == TokenKind::Equals) {
            // The `=` is consumed either way; what follows it decides.
            const Span equals_end = c_.cur().span.end;
            advance();
            if (value_is_missing(key)) {
              std::optional<model::document::SourceRepair> repair;
              if (syntax_ == ScriptSyntax::Clausewitz)
                repair = model::document::SourceRepair{model::document::SourceRepairEdit::RemovedEmptyAssignment,
                                                       model::document::SourceRepairEvidence::NothingLost};
              raise(ParseDiagnosticCode::MissingValue, messages::kMissingValue, SpanRange{key.span.start, equals_end},
                    repair);
              break;
            }
            assignment_value(key.text, key.span);
          } else if (next == TokenKind::OpenBrace) {
            assignment_value(key.text, key.span);
          } else {
            append_scalar_item(key);
          }
          break;
        }
        case TokenKind::Bool: {
          const Token key = t;
          advance();
          const TokenKind next = c_.cur().kind;
          if (next == TokenKind::Equals || next == TokenKind::OpenBrace) {
            if (next == TokenKind::Equals) advance();
            assignment_value(key.flag ? std::string_view("yes") : std::string_view("no"), key.span);
          } else {
            append_scalar_item(key);
          }
          break;
        }
        case TokenKind::OpenBrace: {
          const Span open = t.span.start;
          advance();
          if (depth + 1 > kMaxNestingDepth) {
            skip_too_deep_block(open);
            break;
          }
          open_.push_back(OpenBlock{open, true, {}, {}});
          break;
        }
        case TokenKind::Equals:
          raise(ParseDiagnosticCode::InvalidStatementStart, messages::kInvalidStatementStart, t.span);
          advance();
          break;
      }
    }
  }

  std::vector<ParseDiagnostic>& diagnostics() { return diagnostics_; }

 private:
  // A block whose `{` was consumed, and what its value becomes once it closes.
  // The key is a view into the text being parsed, which outlives the parse.
  struct OpenBlock {
    Span open;
    bool is_item;
    std::string_view key;
    SpanRange key_span;
  };

  void advance() {
    last_end_ = c_.cur().span.end;
    c_.advance();
  }

  void raise(ParseDiagnosticCode code, std::string_view message, SpanRange span,
             std::optional<model::document::SourceRepair> repair = std::nullopt) {
    diagnostics_.push_back(ParseDiagnostic{code, std::string(message), span, repair, std::nullopt});
  }

  // Moves the statements gathered at one depth into an exactly sized list.
  static std::vector<AstStatement> take(std::vector<AstStatement>& gathered) {
    std::vector<AstStatement> items(std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end()));
    gathered.clear();
    return items;
  }

  void append(AstStatement&& statement) { scratch_[open_.size()].push_back(std::move(statement)); }

  void append_scalar_assignment(std::string_view key, SpanRange key_span, const Token& value) {
    append(AstStatement::assignment(key, key_span, AstValue::scalar(scalar_of(value), value.span),
                                    SpanRange{key_span.start, value.span.end}));
  }

  void append_scalar_item(const Token& value) {
    append(AstStatement::item(AstValue::scalar(scalar_of(value), value.span), value.span));
  }

  void close_block() {
    const std::size_t depth = open_.size();
    const OpenBlock block = open_.back();
    open_.pop_back();
    const SpanRange span{block.open, last_end_};
    AstValue value = AstValue::block(std::move(scratch_[depth]), span);
    if (block.is_item)
      append(AstStatement::item(std::move(value), span));
    else
      append(AstStatement::assignment(block.key, block.key_span, std::move(value),
                                      SpanRange{block.key_span.start, span.end}));
  }

  // The rare paths: an assignment whose value is given whole.
  void finish(std::string_view key, SpanRange key_span, AstValue value) {
    const SpanRange span{key_span.start, value.span().end};
    append(AstStatement::assignment(key, key_span, std::move(value), span));
  }

  // Key K was followed by `=`, and the current token is the one after it. Decides whether the
  // assignment has no value. Most values follow on the same line, which needs no look-ahead.
  bool value_is_missing(const Token& key) {
    bool passed_newline = false;
    std::size_t k = 0;
    for (;; ++k) {
      const Token& t = c_.peek(k);
      if (t.kind == TokenKind::Comment) continue;
      if (t.kind == TokenKind::Newline) {
        passed_newline = true;
        continue;
      }
      break;
    }
    const Token& t = c_.peek(k);
    switch (t.kind) {
      case TokenKind::CloseBrace:
      case TokenKind::Eof: return true;
      case TokenKind::Word:
      case TokenKind::QuotedString:
      case TokenKind::Number:
      case TokenKind::Bool: {
        if (!passed_newline || t.span.start.column > key.span.start.column) return false;
        return c_.peek(k + 1).kind == TokenKind::Equals;
      }
      default: return false;
    }
  }

  // Reads the value of an assignment to `key`: a scalar is appended at once, a block is opened
  // and the assignment is appended when it closes.
  void assignment_value(std::string_view key, SpanRange key_span) {
    for (;;) {
      const Token& t = c_.cur();
      switch (t.kind) {
        case TokenKind::Equals:
        case TokenKind::Comment:
        case TokenKind::Newline:
        case TokenKind::Comma:
          advance();
          continue;
        case TokenKind::Word:
        case TokenKind::QuotedString:
        case TokenKind::Number:
        case TokenKind::Bool: {
          const Token tok = t;
          advance();
          // In a chain `key = word = value` the last value is the key's.
          if (c_.cur().kind == TokenKind::Equals) {
            advance();
            continue;
          }
          append_scalar_assignment(key, key_span, tok);
          return;
        }
        case TokenKind::OpenBrace: {
          const Span open = t.span.start;
          advance();
          if (open_.size() + 1 > kMaxNestingDepth) {
            const SpanRange span = skip_too_deep_block(open);
            finish(key, key_span, parse_error_value(span));
            return;
          }
          open_.push_back(OpenBlock{open, false, key, key_span});
          return;
        }
        case TokenKind::CloseBrace: {
          const SpanRange span = t.span;
          raise(ParseDiagnosticCode::InvalidValue, messages::kInvalidValue, span);
          advance();
          finish(key, key_span, parse_error_value(span));
          return;
        }
        case TokenKind::Eof: {
          raise(ParseDiagnosticCode::InvalidValue, messages::kInvalidValue, t.span);
          finish(key, key_span, parse_error_value(t.span));
          return;
        }
      }
    }
  }

  static AstValue parse_error_value(SpanRange span) {
    return AstValue::scalar(ScalarValue::identifier(kParseErrorIdentifier), span);
  }

  // Blocks nested beyond the cap are left out whole (read to their closing brace), so that the
  // rest of the file still reads and the tree stays shallow enough for recursive walks.
  SpanRange skip_too_deep_block(Span open) {
    std::size_t open_blocks = 1;
    while (open_blocks > 0) {
      const TokenKind k = c_.cur().kind;
      if (k == TokenKind::Eof) break;
      if (k == TokenKind::OpenBrace) ++open_blocks;
      if (k == TokenKind::CloseBrace) --open_blocks;
      advance();
    }
    const SpanRange span{open, last_end_};
    static_assert(kMaxNestingDepth == 256, "the message names the limit");
    raise(ParseDiagnosticCode::InvalidValue, messages::kBlockNestedTooDeep, span);
    return span;
  }

  Cursor& c_;
  ScriptSyntax syntax_;
  Scratch scratch_;
  std::vector<OpenBlock> open_;
  std::vector<ParseDiagnostic> diagnostics_;
  Span last_end_{1, 1, 0};
};

constexpr std::size_t kMaxTextSize = std::numeric_limits<SpanInt>::max() - 1;

}  // namespace

ParsedStatements parse_unrecovered_statements(ScriptSyntax syntax, std::string_view text) {
  if (text.size() > kMaxTextSize)
    return ParsedStatements::read_failure(fmt::format("text of {} bytes is larger than 4 GiB", text.size()));
  if (syntax == ScriptSyntax::Clausewitz)
    if (auto plain = parse_plain_clausewitz(text)) return ParsedStatements{std::move(*plain), {}};
  Lexer lexer(text, syntax);
  StreamCursor cursor(lexer);
  Parser<StreamCursor> parser(cursor, syntax);
  ParsedStatements out;
  out.statements = parser.parse_top();
  out.diagnostics = std::move(parser.diagnostics());
  for (auto& d : lexer.diagnostics()) out.diagnostics.push_back(std::move(d));
  return out;
}

ParsedStatements parse_token_stream(std::span<const Token> tokens) {
  if (tokens.empty()) return {};
  ListCursor cursor(tokens);
  Parser<ListCursor> parser(cursor, ScriptSyntax::Clausewitz);
  ParsedStatements out;
  out.statements = parser.parse_top();
  out.diagnostics = std::move(parser.diagnostics());
  return out;
}

ParsedStatements parse_clausewitz_statements(ScriptSyntax syntax, std::string_view text) {
  ParsedStatements first = parse_unrecovered_statements(syntax, text);
  if (syntax != ScriptSyntax::Clausewitz || !first.has_unrepaired_error()) return first;
  if (auto recovered = recover_statements(text, first.diagnostics, nullptr)) return std::move(*recovered);
  locate_unclosed_block(text, first.diagnostics);
  return first;
}

std::pair<AstFile, std::vector<ParseDiagnostic>> parse_clausewitz_content(std::string_view path,
                                                                          std::string_view text) {
  ParsedStatements parsed = parse_clausewitz_statements(script_syntax_for_path_text(path), text);
  return {AstFile{std::string(path), std::move(parsed.statements)}, std::move(parsed.diagnostics)};
}

}  // namespace kelm::game::eu4::script::parser
