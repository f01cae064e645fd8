#pragma once
// The syntax tree of a script file: statements (assignments, items, comments) holding scalar or
// block values, each with the source range it came from.
//
// A tree is an ordinary value: it owns its texts and lists, can be copied deeply, compared and
// moved between threads, and nothing in it points back into the source text. Each block holds
// its statements in one contiguous allocation. Parsed trees are never nested deeper than
// `kMaxNestingDepth` blocks, so the recursive walks over them (copy, compare, encode, emit)
// have a bounded depth.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "game/eu4/script/parser/scalar_value.h"
#include "game/eu4/script/parser/span.h"

namespace kelm::game::eu4::script::parser {

// Deepest block nesting the parser builds; deeper blocks are reported and left out.
inline constexpr std::size_t kMaxNestingDepth = 256;

struct AstStatement;

struct AstValue {
  // Variant number 0: one scalar token.
  struct Scalar {
    ScalarValue value;
    SpanRange span;
  };
  // Variant number 1: from the opening brace to the last token the block consumed.
  struct Block {
    std::vector<AstStatement> items;
    SpanRange span;
  };

  std::variant<Scalar, Block> node;

  static AstValue scalar(ScalarValue value, SpanRange span);
  static AstValue block(std::vector<AstStatement> items, SpanRange span);

  bool is_scalar() const { return node.index() == 0; }
  bool is_block() const { return node.index() == 1; }
  const Scalar* as_scalar() const { return std::get_if<Scalar>(&node); }
  Scalar* as_scalar() { return std::get_if<Scalar>(&node); }
  const Block* as_block() const { return std::get_if<Block>(&node); }
  Block* as_block() { return std::get_if<Block>(&node); }
  const SpanRange& span() const;
  SpanRange& span();
};

struct AstStatement {
  // Variant number 0: `key = value`, or `key { ... }`. `span` runs from the key's start to the
  // value's end. Whether the key was a word, a quoted string, a number or yes/no is not kept.
  struct Assignment {
    std::string key;
    SpanRange key_span;
    AstValue value;
    SpanRange span;
  };
  // Variant number 1: a value standing alone; `span` equals the value's span.
  struct Item {
    AstValue value;
    SpanRange span;
  };
  // Variant number 2: the comment's content without its marker, trimmed; the span covers the
  // raw comment from its marker to the end of its line (line feed excluded).
  struct Comment {
    std::string text;
    SpanRange span;
  };

  std::variant<Assignment, Item, Comment> node;

  static AstStatement assignment(std::string key, SpanRange key_span, AstValue value, SpanRange span);
  static AstStatement item(AstValue value, SpanRange span);
  static AstStatement comment(std::string text, SpanRange span);

  bool is_assignment() const { return node.index() == 0; }
  bool is_item() const { return node.index() == 1; }
  bool is_comment() const { return node.index() == 2; }
  const Assignment* as_assignment() const { return std::get_if<Assignment>(&node); }
  Assignment* as_assignment() { return std::get_if<Assignment>(&node); }
  const Item* as_item() const { return std::get_if<Item>(&node); }
  Item* as_item() { return std::get_if<Item>(&node); }
  const Comment* as_comment() const { return std::get_if<Comment>(&node); }
  Comment* as_comment() { return std::get_if<Comment>(&node); }
  // The value of an assignment or item; null for a comment.
  const AstValue* value() const;
  AstValue* value();
  const SpanRange& span() const;
  SpanRange& span();
};

// One parsed file: the game-relative path text the parser was given and its statements. The
// parse diagnostics are returned beside it.
struct AstFile {
  std::string path;
  std::vector<AstStatement> statements;
};

// Value equality over every field, spans included.
bool operator==(const AstValue::Scalar& a, const AstValue::Scalar& b);
bool operator==(const AstValue::Block& a, const AstValue::Block& b);
bool operator==(const AstValue& a, const AstValue& b);
bool operator==(const AstStatement::Assignment& a, const AstStatement::Assignment& b);
bool operator==(const AstStatement::Item& a, const AstStatement::Item& b);
bool operator==(const AstStatement::Comment& a, const AstStatement::Comment& b);
bool operator==(const AstStatement& a, const AstStatement& b);
bool operator==(const AstFile& a, const AstFile& b);

// Equality that ignores spans: same variants, keys, texts and flags, at every depth.
bool reads_the_same(const AstValue& a, const AstValue& b);
bool reads_the_same(const AstStatement& a, const AstStatement& b);
bool reads_the_same(const std::vector<AstStatement>& a, const std::vector<AstStatement>& b);

// Debug rendering: record names with their fields by name.
std::ostream& operator<<(std::ostream& os, const AstValue& value);
std::ostream& operator<<(std::ostream& os, const AstStatement& statement);
std::ostream& operator<<(std::ostream& os, const AstFile& file);

}  // namespace kelm::game::eu4::script::parser
