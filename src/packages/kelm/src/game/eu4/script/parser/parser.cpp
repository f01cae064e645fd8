/*
 * Builds a tree of statements from script tokens by recursive descent, collecting diagnostics and
 * reading on after an error instead of stopping. The same parser runs over a lexer that is pulled
 * as needed or over a ready token list, through two cursors with the same calls. Statements are
 * gathered in one reused list per nesting depth, and blocks recurse from statement to value to
 * block until the depth cap. End of input is never consumed, so each enclosing level sees it in
 * turn and returns. For Clausewitz syntax, a text whose first parse leaves an unrepaired error
 * gets a second attempt through recovery.
 */
#include "game/eu4/script/parser/parser.h"

#include <fmt/format.h>

#include <iterator>
#include <limits>

#include "game/eu4/script/parser/recovery/recovery.h"
#include "game/eu4/script/parser/tokenizer.h"

namespace kelm::game::eu4::script::parser {

namespace {

// Stands in as the value where none could be read, so that the key still gets a statement.
constexpr std::string_view kParseErrorIdentifier = "<parse-error>";

// Cursor over tokens pulled from the lexer on demand, with look-ahead.
class StreamCursor {
 public:
  // Holds one token from the start, so `cur` needs no check. A reference from `cur` or `peek`
  // lasts only until the next `peek` or `advance`, as the buffer may grow or be cleared; callers
  // copy a token they need for longer.
  explicit StreamCursor(Lexer& lexer) : lexer_(lexer) {
    buf_.reserve(16);
    buf_.push_back(lexer_.next());
  }
  const Token& cur() const { return buf_[head_]; }
  const Token& peek(std::size_t k) {
    while (head_ + k >= buf_.size()) {
      // Once Eof is buffered the lexer is asked for nothing more, and any look-ahead beyond it
      // gives Eof again.
      if (buf_.back().kind == TokenKind::Eof) return buf_.back();
      buf_.push_back(lexer_.next());
    }
    return buf_[head_ + k];
  }
  void advance() {
    // Tokens fetched by look-ahead are handed out before new ones are pulled: after `peek(2)` on a
    // fresh cursor three are buffered, and only the third `advance` clears them and asks the
    // lexer.
    if (++head_ == buf_.size()) {
      buf_.clear();
      head_ = 0;
      buf_.push_back(lexer_.next());
    }
  }

 private:
  Lexer& lexer_;
  std::vector<Token> buf_;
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
  // Stays on the last token, which has to be Eof: the top level of the parser returns on nothing
  // else.
  void advance() {
    if (index_ + 1 < tokens_.size()) ++index_;
  }

 private:
  std::span<const Token> tokens_;
  std::size_t index_ = 0;
};

// Numbers keep their source text and are not converted here, while a bool carries only its flag.
// Words take the default branch and become identifiers.
ScalarValue scalar_of(const Token& t) {
  switch (t.kind) {
    case TokenKind::QuotedString: return ScalarValue::string(std::string(t.text));
    case TokenKind::Number: return ScalarValue::number(std::string(t.text));
    case TokenKind::Bool: return ScalarValue::boolean(t.flag);
    default: return ScalarValue::identifier(std::string(t.text));
  }
}

template <typename Cursor>
class Parser {
 public:
  // Statement depths run from 0 to `kMaxNestingDepth`, hence the extra list. The outer vector is
  // never resized, so a reference to one depth's list stays valid while deeper blocks are parsed.
  Parser(Cursor& cursor, ScriptSyntax syntax) : c_(cursor), syntax_(syntax), scratch_(kMaxNestingDepth + 1) {}

  std::vector<AstStatement> parse_top() { return parse_statements(0); }
  std::vector<ParseDiagnostic>& diagnostics() { return diagnostics_; }

 private:
  // Every step over a token goes through here rather than straight to the cursor, because block
  // ranges take their end from `last_end_`.
  void advance() {
    last_end_ = c_.cur().span.end;
    c_.advance();
  }

  void raise(ParseDiagnosticCode code, std::string_view message, SpanRange span,
             std::optional<model::document::SourceRepair> repair = std::nullopt) {
    diagnostics_.push_back(ParseDiagnostic{code, std::string(message), span, repair, std::nullopt});
  }

  // Statements of the top level (depth 0) or of a block whose `{` was consumed (depth >= 1).
  std::vector<AstStatement> parse_statements(std::size_t depth) {
    std::vector<AstStatement>& out = scratch_[depth];
    out.clear();
    const bool nested = depth > 0;
    for (;;) {
      const Token& t = c_.cur();
      switch (t.kind) {
        case TokenKind::CloseBrace:
          if (nested) {
            advance();
            return take(out);
          }
          // At the top level there is no block to close, so the brace is reported and passed over,
          // and the statements after it are still read.
          raise(ParseDiagnosticCode::UnmatchedClosingBrace, messages::kUnmatchedClosingBrace, t.span);
          advance();
          break;
        case TokenKind::Comment:
          out.push_back(AstStatement::comment(std::string(t.text), t.span));
          advance();
          break;
        case TokenKind::Newline:
        case TokenKind::Comma:
          advance();
          break;
        case TokenKind::Eof:
          // Eof stays current, so every block still open reports its own missing brace: `a = { b =
          // {` gives two. The statements read so far are kept.
          if (nested) raise(ParseDiagnosticCode::MissingClosingBrace, messages::kMissingClosingBraceAtEof, t.span);
          return take(out);
        case TokenKind::Word:
        case TokenKind::QuotedString:
        case TokenKind::Number: {
          // A copy, since `advance` may clear the buffer that `t` refers to.
          const Token key = t;
          advance();
          const TokenKind next = c_.cur().kind;
          if (next == TokenKind::Equals) {
            if (value_is_missing(key)) {
              // The look-ahead has not moved the cursor, so the current token is still the `=` and
              // the range runs from the key to its end. Only that `=` is then consumed; a `}` or
              // the next key stays for the loop to read as usual.
              const SpanRange span{key.span.start, c_.cur().span.end};
              std::optional<model::document::SourceRepair> repair;
              if (syntax_ == ScriptSyntax::Clausewitz)
                repair = model::document::SourceRepair{model::document::SourceRepairEdit::RemovedEmptyAssignment,
                                                       model::document::SourceRepairEvidence::NothingLost};
              raise(ParseDiagnosticCode::MissingValue, messages::kMissingValue, span, repair);
              advance();
              break;
            }
            advance();
            append_assignment(depth, std::string(key.text), key.span);
          } else if (next == TokenKind::OpenBrace) {
            // A key directly before `{` is an assignment without `=`. The brace stays current
            // because `parse_block` expects to start on it.
            append_assignment(depth, std::string(key.text), key.span);
          } else {
            scratch_[depth].push_back(AstStatement::item(AstValue::scalar(scalar_of(key), key.span), key.span));
          }
          break;
        }
        case TokenKind::Bool: {
          const Token key = t;
          advance();
          const TokenKind next = c_.cur().kind;
          if (next == TokenKind::Equals || next == TokenKind::OpenBrace) {
            if (next == TokenKind::Equals) advance();
            // The key's text is made from the flag, as `yes` or `no`.
            append_assignment(depth, std::string(key.flag ? "yes" : "no"), key.span);
          } else {
            scratch_[depth].push_back(
                AstStatement::item(AstValue::scalar(ScalarValue::boolean(key.flag), key.span), key.span));
          }
          break;
        }
        case TokenKind::OpenBrace: {
          // Checked before `parse_block`, which would return a placeholder value: a block without
          // a key that lies too deep leaves no statement at all, only the diagnostic.
          if (depth + 1 > kMaxNestingDepth) {
            const Span open = t.span.start;
            advance();
            skip_too_deep_block(open);
            break;
          }
          AstValue value = parse_block(depth);
          // Read before the value is moved from, as the order in which call arguments are
          // evaluated is not fixed.
          const SpanRange span = value.span();
          scratch_[depth].push_back(AstStatement::item(std::move(value), span));
          break;
        }
        case TokenKind::Equals:
          raise(ParseDiagnosticCode::InvalidStatementStart, messages::kInvalidStatementStart, t.span);
          advance();
          break;
      }
    }
  }

  // Moves the statements gathered at one depth into an exactly sized list.
  static std::vector<AstStatement> take(std::vector<AstStatement>& gathered) {
    // The elements are moved out and the gathering list is only cleared, so its capacity serves
    // the next block at this depth.
    std::vector<AstStatement> items(std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end()));
    gathered.clear();
    return items;
  }

  void append_assignment(std::size_t depth, std::string key, SpanRange key_span) {
    AstValue value = parse_value(depth);
    const SpanRange span{key_span.start, value.span().end};
    scratch_[depth].push_back(AstStatement::assignment(std::move(key), key_span, std::move(value), span));
  }

  // Key K is followed by `=` (the current token). Decides whether the assignment has no value.
  bool value_is_missing(const Token& key) {
    bool passed_newline = false;
    // Look-ahead starts at 1 because 0 is the `=` itself.
    std::size_t k = 1;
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
        // Layout decides here. In `a =` followed on the next line by `b = 1` at the same column,
        // `b` is a key of its own and `a` has no value. With `b` indented further than `a`, or on
        // the same line, it is read as part of the value of `a`.
        if (!passed_newline || t.span.start.column > key.span.start.column) return false;
        return c_.peek(k + 1).kind == TokenKind::Equals;
      }
      default: return false;
    }
  }

  AstValue parse_value(std::size_t depth) {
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
            // For `a = b = 1` the word `b` is dropped without a diagnostic and the loop goes on to
            // return 1.
            advance();
            continue;
          }
          return AstValue::scalar(scalar_of(tok), tok.span);
        }
        case TokenKind::OpenBrace: return parse_block(depth);
        case TokenKind::CloseBrace: {
          const SpanRange span = t.span;
          raise(ParseDiagnosticCode::InvalidValue, messages::kInvalidValue, span);
          advance();
          return AstValue::scalar(ScalarValue::identifier(std::string(kParseErrorIdentifier)), span);
        }
        case TokenKind::Eof: {
          raise(ParseDiagnosticCode::InvalidValue, messages::kInvalidValue, t.span);
          return AstValue::scalar(ScalarValue::identifier(std::string(kParseErrorIdentifier)), t.span);
        }
      }
    }
  }

  // The current token is `{` of a block whose statements will be at depth + 1.
  AstValue parse_block(std::size_t depth) {
    // Taken before the brace is consumed. By the time the statements are read, `last_end_` is the
    // end of the closing brace, or of the last token before Eof if the block was never closed.
    const Span open = c_.cur().span.start;
    advance();
    if (depth + 1 > kMaxNestingDepth) {
      const SpanRange span = skip_too_deep_block(open);
      return AstValue::scalar(ScalarValue::identifier(std::string(kParseErrorIdentifier)), span);
    }
    std::vector<AstStatement> items = parse_statements(depth + 1);
    return AstValue::block(std::move(items), SpanRange{open, last_end_});
  }

  // Blocks nested beyond the cap are left out whole (read iteratively to their closing brace),
  // so that deep nesting costs neither stack nor a crash and the rest of the file still reads.
  SpanRange skip_too_deep_block(Span open) {
    // The opening brace is already consumed and counts as 1. For the rest of `{ a { } }` the count
    // goes 1, 2, 1, 0, and the loop ends just past the outer closing brace.
    std::size_t open_blocks = 1;
    while (open_blocks > 0) {
      const TokenKind k = c_.cur().kind;
      if (k == TokenKind::Eof) break;
      if (k == TokenKind::OpenBrace) ++open_blocks;
      if (k == TokenKind::CloseBrace) --open_blocks;
      advance();
    }
    const SpanRange span{open, last_end_};
    raise(ParseDiagnosticCode::InvalidValue,
          fmt::format("block nested deeper than {} levels; it is left out", kMaxNestingDepth), span);
    return span;
  }

  Cursor& c_;
  ScriptSyntax syntax_;
  std::vector<std::vector<AstStatement>> scratch_;
  std::vector<ParseDiagnostic> diagnostics_;
  Span last_end_{1, 1, 0};
};

// Bounds the text so that every byte offset in it, the one just past its end included, fits a
// `SpanInt`.
constexpr std::size_t kMaxTextSize = std::numeric_limits<SpanInt>::max() - 1;

}  // namespace

ParsedStatements parse_unrecovered_statements(ScriptSyntax syntax, std::string_view text) {
  if (text.size() > kMaxTextSize)
    return ParsedStatements::read_failure(fmt::format("text of {} bytes is larger than 4 GiB", text.size()));
  Lexer lexer(text, syntax);
  StreamCursor cursor(lexer);
  Parser<StreamCursor> parser(cursor, syntax);
  ParsedStatements out;
  out.statements = parser.parse_top();
  out.diagnostics = std::move(parser.diagnostics());
  // The lexer runs only as the parser pulls tokens, so its diagnostics are complete only after
  // `parse_top`. They follow the parser's own, so the joined list is not in source order.
  for (auto& d : lexer.diagnostics()) out.diagnostics.push_back(std::move(d));
  return out;
}

ParsedStatements parse_token_stream(std::span<const Token> tokens) {
  // `ListCursor` reads its first token unchecked and needs at least one.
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
  // Recovery works from the text and the first diagnostics. If it yields nothing, the first result
  // is returned with its errors.
  if (auto recovered = recover_statements(text, first.diagnostics, nullptr)) return std::move(*recovered);
  return first;
}

std::pair<AstFile, std::vector<ParseDiagnostic>> parse_clausewitz_content(std::string_view path,
                                                                          std::string_view text) {
  // The path only selects the syntax and names the resulting file; the content comes from `text`
  // alone.
  ParsedStatements parsed = parse_clausewitz_statements(script_syntax_for_path_text(path), text);
  return {AstFile{std::string(path), std::move(parsed.statements)}, std::move(parsed.diagnostics)};
}

}  // namespace kelm::game::eu4::script::parser
