// Hand-written parser of the `paradox` grammar. It reproduces the tree of an LR parser for the
// grammar, including how that parser settles the grammar's declared ambiguities: where two
// readings exist, the one built from lower-numbered symbols wins, so a condition keyword with
// "=" and a block is an `assignment`, and a braced block is always a `map`. A variable joined
// to words becomes one `variable_embedded_identifier` unless the trailing word starts an
// assignment. Errors are local: bad tokens become ERROR nodes in the statement list they
// interrupt, and a block cut off by the end of input gets a zero-width missing "}".

#include "kelm/game/schema/syntax/paradox_lexer.h"
#include "kelm/game/schema/syntax/paradox_tree.h"

namespace kelm::game::schema::syntax {

// Builds nodes bottom-up on one stack of finished children, like the parse stack of an LR
// parser: a reduction takes the entries above a mark and makes them the children of a node.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) { tree_.text_ = text; }

  std::size_t mark() const { return stack_.size(); }

  void leaf(Symbol symbol, std::uint32_t start, std::uint32_t end, std::uint8_t flags = 0) {
    const auto id = static_cast<std::uint32_t>(tree_.nodes_.size());
    tree_.nodes_.push_back({symbol, FieldId::None, flags, start, end, 0, 0});
    stack_.push_back(id);
  }

  // An ERROR node's children fill no fields.
  void clear_fields(std::size_t mark) {
    for (std::size_t i = mark; i < stack_.size(); ++i) tree_.nodes_[stack_[i]].field = FieldId::None;
  }

  void set_last_field(FieldId field) {
    if (!stack_.empty()) tree_.nodes_[stack_.back()].field = field;
  }

  // Reduces the entries above `mark` into one node; an empty node sits at `empty_at`.
  void reduce(std::size_t mark, Symbol symbol, std::uint32_t empty_at) {
    const auto id = static_cast<std::uint32_t>(tree_.nodes_.size());
    Tree::NodeData data{symbol, FieldId::None, 0, empty_at, empty_at,
                        static_cast<std::uint32_t>(tree_.children_.size()),
                        static_cast<std::uint32_t>(stack_.size() - mark)};
    bool first = true;
    for (std::size_t i = mark; i < stack_.size(); ++i) {
      const auto& c = tree_.nodes_[stack_[i]];
      if (c.symbol == Symbol::Error || (c.flags & (Tree::kMissing | Tree::kHasError)) != 0)
        data.flags |= Tree::kHasError;
      if (first) data.start = c.start;
      data.end = c.end;
      first = false;
      tree_.children_.push_back(stack_[i]);
    }
    stack_.resize(mark);
    tree_.nodes_.push_back(data);
    stack_.push_back(id);
  }

  Tree finish() {
    tree_.root_ = stack_.empty() ? 0 : stack_.back();
    return std::move(tree_);
  }

  Tree::NodeData& node(std::uint32_t id) { return tree_.nodes_[id]; }
  std::uint32_t top() const { return stack_.back(); }

 private:
  Tree tree_;
  std::vector<std::uint32_t> stack_;
};

namespace {

constexpr int kMaxDepth = 256;

bool is_condition_keyword(Symbol s) { return s >= Symbol::KwIf && s <= Symbol::KwAllow; }
bool is_logical_keyword(Symbol s) { return s >= Symbol::KwAnd && s <= Symbol::KwNot; }
bool is_boolean(Symbol s) { return s >= Symbol::KwYes && s <= Symbol::KwFalse; }

bool starts_statement(Symbol s) {
  switch (s) {
    case Symbol::Identifier: case Symbol::Number: case Symbol::String: case Symbol::TemplateString:
    case Symbol::ScalarKeyword: case Symbol::CwtValueRef: case Symbol::CwtTypeMarker:
    case Symbol::ScopeKeyword: case Symbol::PlaceholderValue: case Symbol::Dollar: case Symbol::MacroOpen:
      return true;
    default:
      return is_condition_keyword(s) || is_logical_keyword(s) || is_boolean(s);
  }
}

class ParadoxParser {
 public:
  explicit ParadoxParser(std::string_view text) : text_(text), b_(text) {}

  Tree run() {
    parse_list(Symbol::End, FieldId::TopLevelStatement);
    flush_extras(LexContext::Statement);
    b_.reduce(0, Symbol::SourceFile, 0);
    auto& root = b_.node(b_.top());
    root.start = 0;
    root.end = static_cast<std::uint32_t>(text_.size());
    return b_.finish();
  }

 private:
  Token peek(LexContext ctx) const { return peek_from(pos_, ctx); }
  Token peek_from(std::uint32_t p, LexContext ctx) const {
    for (;;) {
      Token t = lex_token(text_, p, ctx);
      if (!is_comment_symbol(t.symbol)) return t;
      p = t.end;
    }
  }

  void flush_extras(LexContext ctx) {
    for (;;) {
      const Token t = lex_token(text_, pos_, ctx);
      if (!is_comment_symbol(t.symbol)) return;
      if (t.symbol == Symbol::DocAttributeComment) {
        b_.leaf(Symbol::DocAttributeComment, t.start, t.end, Tree::kExtra);
      } else {
        // The hidden comment token is invisible; the `comment` node stands for it.
        b_.leaf(Symbol::Comment, t.start, t.end, Tree::kExtra);
      }
      pos_ = t.end;
    }
  }

  void consume(const Token& t, LexContext ctx) {
    flush_extras(ctx);
    b_.leaf(t.lex_error ? Symbol::Error : t.symbol, t.start, t.end);
    pos_ = t.end;
  }

  void missing(Symbol symbol) {
    b_.leaf(symbol, pos_, pos_, Tree::kMissing);
  }

  void parse_list(Symbol closer, FieldId item_field) {
    for (;;) {
      flush_extras(LexContext::Statement);
      const Token t = peek(LexContext::Statement);
      if (t.symbol == Symbol::End || t.symbol == closer) return;
      if (starts_statement(t.symbol)) {
        parse_statement(item_field);
      } else {
        error_tokens(closer);
      }
    }
  }

  // Consecutive tokens that cannot begin a statement form one ERROR node.
  void error_tokens(Symbol closer) {
    const auto mark = b_.mark();
    for (;;) {
      const Token t = peek(LexContext::Statement);
      if (t.symbol == Symbol::End || t.symbol == closer || starts_statement(t.symbol)) break;
      if (t.symbol == Symbol::LBrace) {
        balanced_group();
      } else {
        consume(t, LexContext::Statement);
      }
    }
    b_.reduce(mark, Symbol::Error, pos_);
  }

  void balanced_group() {
    int depth = 0;
    for (;;) {
      const Token t = peek(LexContext::Statement);
      if (t.symbol == Symbol::End) return;
      consume(t, LexContext::Statement);
      if (t.symbol == Symbol::LBrace) ++depth;
      if (t.symbol == Symbol::RBrace && --depth <= 0) return;
    }
  }

  void parse_statement(FieldId field) {
    const auto mark = b_.mark();
    if (parse_statement_body()) {
      b_.reduce(mark, Symbol::Statement, pos_);
      b_.set_last_field(field);
    } else {
      b_.clear_fields(mark);
      b_.reduce(mark, Symbol::Error, pos_);
    }
  }

  bool parse_statement_body() {
    const Token t = peek(LexContext::Statement);
    const auto mark = b_.mark();
    if (is_condition_keyword(t.symbol)) {
      consume(t, LexContext::Statement);
      b_.reduce(mark, Symbol::ConditionKeyword, t.start);
      if (peek(LexContext::Keyword).symbol != Symbol::Equals) return false;
      return finish_assignment(mark);
    }
    if (is_logical_keyword(t.symbol) || t.symbol == Symbol::ScopeKeyword) {
      consume(t, LexContext::Statement);
      if (t.symbol != Symbol::ScopeKeyword) b_.reduce(mark, Symbol::LogicalKeyword, t.start);
      b_.set_last_field(FieldId::Keyword);
      const Token eq = peek(LexContext::Keyword);
      if (eq.symbol != Symbol::Equals) return false;
      consume(eq, LexContext::Keyword);
      const Token open = peek(LexContext::Value);
      if (open.symbol != Symbol::LBrace) return false;
      parse_block();
      b_.set_last_field(FieldId::Body);
      b_.reduce(mark, t.symbol == Symbol::ScopeKeyword ? Symbol::ScopeStatement : Symbol::LogicalStatement, t.start);
      return true;
    }
    if (is_boolean(t.symbol)) {
      consume(t, LexContext::Statement);
      b_.reduce(mark, Symbol::Boolean, t.start);
      b_.reduce(mark, Symbol::SimpleValue, t.start);
      return true;
    }
    if (t.symbol == Symbol::PlaceholderValue) {
      consume(t, LexContext::Statement);
      b_.reduce(mark, Symbol::SimpleValue, t.start);
      return true;
    }
    if (t.symbol == Symbol::MacroOpen) return parse_macro_map();
    if (t.symbol == Symbol::Dollar) {
      if (!parse_variable_or_embedded(LexContext::Statement)) return false;
      if (peek(LexContext::Statement).symbol == Symbol::Equals) return finish_assignment(mark);
      return true;
    }
    // A bare key token: the key of an assignment, or a value standing as a statement.
    if ((t.symbol == Symbol::Identifier || t.symbol == Symbol::Number) &&
        peek_from(t.end, LexContext::Statement).symbol == Symbol::Dollar) {
      consume(t, LexContext::Statement);
      if (!parse_embedded_tail(mark, LexContext::Statement)) return false;
      if (peek(LexContext::Statement).symbol == Symbol::Equals) return finish_assignment(mark);
      return true;
    }
    consume(t, LexContext::Statement);
    if (peek(LexContext::Statement).symbol == Symbol::Equals) return finish_assignment(mark);
    if (t.symbol == Symbol::TemplateString) return false;
    b_.reduce(mark, Symbol::SimpleValue, t.start);
    return true;
  }

  // The key (one node above `mark`) is followed by "=": read the value and reduce.
  bool finish_assignment(std::size_t mark) {
    b_.set_last_field(FieldId::Key);
    const Token eq = peek(LexContext::Statement);
    consume(eq, LexContext::Statement);
    if (!parse_value()) return false;
    b_.set_last_field(FieldId::Value);
    b_.reduce(mark, Symbol::Assignment, eq.start);
    return true;
  }

  bool parse_value() {
    flush_extras(LexContext::Value);
    const Token t = peek(LexContext::Value);
    const auto mark = b_.mark();
    switch (t.symbol) {
      case Symbol::LBrace:
        parse_block();
        return true;
      case Symbol::Dollar:
        return parse_variable_or_embedded(LexContext::Value);
      case Symbol::Identifier:
      case Symbol::Number:
        consume(t, LexContext::Value);
        if (peek(LexContext::Value).symbol == Symbol::Dollar) return parse_embedded_tail(mark, LexContext::Value);
        b_.reduce(mark, Symbol::SimpleValue, t.start);
        return true;
      case Symbol::KwYes: case Symbol::KwNo: case Symbol::KwTrue: case Symbol::KwFalse:
        consume(t, LexContext::Value);
        b_.reduce(mark, Symbol::Boolean, t.start);
        b_.reduce(mark, Symbol::SimpleValue, t.start);
        return true;
      case Symbol::String: case Symbol::PlaceholderValue: case Symbol::ScalarKeyword:
      case Symbol::CwtValueRef: case Symbol::CwtTypeMarker:
        consume(t, LexContext::Value);
        b_.reduce(mark, Symbol::SimpleValue, t.start);
        return true;
      default:
        return false;
    }
  }

  // "$" name "$", possibly followed by a word that joins it into an embedded identifier.
  bool parse_variable_or_embedded(LexContext ctx) {
    flush_extras(ctx);
    const auto mark = b_.mark();
    if (!parse_variable()) return false;
    if (take_trailing_word(ctx)) b_.reduce(mark, Symbol::VariableEmbeddedIdentifier, pos_);
    return true;
  }

  // A word already consumed above `mark`, then a variable and an optional trailing word.
  bool parse_embedded_tail(std::size_t mark, LexContext ctx) {
    if (!parse_variable()) return false;
    take_trailing_word(ctx);
    b_.reduce(mark, Symbol::VariableEmbeddedIdentifier, pos_);
    return true;
  }

  bool take_trailing_word(LexContext ctx) {
    const Token w = peek(ctx);
    if (w.symbol != Symbol::Identifier && w.symbol != Symbol::Number) return false;
    // In a value, a word followed by "=" begins the next assignment (joining it would leave
    // that "=" without a key); at the start of a statement the joined word is part of the key.
    // A word on the next line starts the next statement too.
    if (ctx == LexContext::Value) {
      if (peek_from(w.end, LexContext::Statement).symbol == Symbol::Equals) return false;
      if (text_.substr(pos_, w.start - pos_).find_first_of("\r\n") != std::string_view::npos) return false;
    }
    consume(w, ctx);
    return true;
  }

  bool parse_variable() {
    flush_extras(LexContext::Statement);
    const auto mark = b_.mark();
    const Token dollar = peek(LexContext::Statement);
    consume(dollar, LexContext::Statement);
    const Token inner = peek(LexContext::Word);
    if (inner.symbol != Symbol::Identifier && inner.symbol != Symbol::CwtTypeMarker) return false;
    consume(inner, LexContext::Word);
    const Token close = peek(LexContext::Word);
    if (close.symbol != Symbol::Dollar) return false;
    consume(close, LexContext::Word);
    b_.reduce(mark, Symbol::Variable, dollar.start);
    return true;
  }

  bool parse_macro_map() {
    const auto mark = b_.mark();
    const Token open = peek(LexContext::Statement);
    consume(open, LexContext::Statement);
    const Token key = peek(LexContext::Word);
    if (key.symbol != Symbol::Identifier) return false;
    consume(key, LexContext::Word);
    b_.set_last_field(FieldId::Key);
    const Token close = peek(LexContext::Statement);
    if (close.symbol != Symbol::RBracket) return false;
    consume(close, LexContext::Statement);
    if (!enter()) return false;
    parse_list(Symbol::RBracket, FieldId::None);
    leave();
    const Token end = peek(LexContext::Statement);
    if (end.symbol == Symbol::RBracket) {
      consume(end, LexContext::Statement);
    } else {
      missing(Symbol::RBracket);
    }
    b_.reduce(mark, Symbol::MacroMap, open.start);
    return true;
  }

  void parse_block() {
    flush_extras(LexContext::Value);
    const auto mark = b_.mark();
    const Token open = peek(LexContext::Value);
    if (!enter()) {
      // Nesting past the cap is kept as one ERROR region instead of recursing further.
      balanced_group();
      b_.reduce(mark, Symbol::Error, open.start);
      return;
    }
    consume(open, LexContext::Value);
    parse_list(Symbol::RBrace, FieldId::None);
    const Token close = peek(LexContext::Statement);
    if (close.symbol == Symbol::RBrace) {
      consume(close, LexContext::Statement);
    } else {
      missing(Symbol::RBrace);
    }
    leave();
    b_.reduce(mark, Symbol::Map, open.start);
  }

  bool enter() { return ++depth_ <= kMaxDepth || (--depth_, false); }
  void leave() { --depth_; }

  std::string_view text_;
  TreeBuilder b_;
  std::uint32_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

bool Parser::set_language(const Language* language, std::string* error) {
  if (language == nullptr || language->abi_version != 15) {
    if (error) *error = "incompatible language version";
    return false;
  }
  language_ = language;
  return true;
}

std::optional<Tree> Parser::parse(std::string_view text) const {
  if (language_ == nullptr || text.size() >= 0xFFFFFFFFu) return std::nullopt;
  return ParadoxParser(text).run();
}

}  // namespace kelm::game::schema::syntax
