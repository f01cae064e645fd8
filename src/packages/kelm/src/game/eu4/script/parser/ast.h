#pragma once
// The syntax tree of a script file: statements (assignments, items, comments) holding scalar or
// block values, each with the source range it came from.
//
// A tree is an ordinary value: it owns its texts and lists, can be copied deeply, compared and
// moved between threads, and nothing in it points back into the source text. Each block holds
// its statements in one contiguous run. Parsed trees are never nested deeper than
// `kMaxNestingDepth` blocks, so the recursive walks over them (copy, compare, encode, emit)
// have a bounded depth.
//
// Code outside this folder reads a tree only through the accessors below and builds one only
// through the named constructors: how nodes are laid out is this folder's business. Texts come
// back as views and spans by value; a view lives as long as the statement it came from.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/eu4/script/parser/scalar_value.h"
#include "game/eu4/script/parser/span.h"

namespace kelm::game::eu4::script::parser {

// Deepest block nesting the parser builds; deeper blocks are reported and left out.
inline constexpr std::size_t kMaxNestingDepth = 256;

class AstStatement;

class AstValue {
 public:
  // Numbered as stored in the parse cache.
  enum class Kind : std::uint8_t { Scalar = 0, Block = 1 };

  // An empty identifier scalar at the start of a text.
  AstValue() = default;

  // One scalar token.
  static AstValue scalar(ScalarValue value, SpanRange span);
  // From the opening brace to the last token the block consumed.
  static AstValue block(std::vector<AstStatement> items, SpanRange span);

  Kind kind() const { return static_cast<Kind>(node_.index()); }
  bool is_scalar() const { return node_.index() == 0; }
  bool is_block() const { return node_.index() == 1; }

  // The scalar of a scalar value. Precondition: `is_scalar()`.
  const ScalarValue& scalar() const;
  // The statements of a block in order; empty for a scalar.
  std::span<const AstStatement> items() const;
  SpanRange span() const;

  friend bool operator==(const AstValue& a, const AstValue& b);
  friend std::size_t owned_bytes(const AstValue& value);

 private:
  struct Scalar {
    ScalarValue value;
    SpanRange span;
    friend bool operator==(const Scalar&, const Scalar&) = default;
  };
  struct Block {
    std::vector<AstStatement> items;
    SpanRange span;
  };

  std::variant<Scalar, Block> node_;
};

class AstStatement {
 public:
  // Numbered as stored in the parse cache.
  enum class Kind : std::uint8_t { Assignment = 0, Item = 1, Comment = 2 };

  // `key = value`, or `key { ... }`. `span` runs from the key's start to the value's end.
  // Whether the key was a word, a quoted string, a number or yes/no is not kept.
  static AstStatement assignment(std::string_view key, SpanRange key_span, AstValue value, SpanRange span);
  // A value standing alone; `span` equals the value's span.
  static AstStatement item(AstValue value, SpanRange span);
  // The comment's content without its marker, trimmed; the span covers the raw comment from its
  // marker to the end of its line (line feed excluded).
  static AstStatement comment(std::string_view text, SpanRange span);

  Kind kind() const { return static_cast<Kind>(node_.index()); }
  bool is_assignment() const { return node_.index() == 0; }
  bool is_item() const { return node_.index() == 1; }
  bool is_comment() const { return node_.index() == 2; }

  // The key of an assignment; empty for an item or a comment.
  std::string_view key() const;
  // The key's range. Precondition: `is_assignment()`.
  SpanRange key_span() const;
  // The value of an assignment or item. Precondition: `!is_comment()`.
  const AstValue& value() const;
  // The text of a comment; empty for an assignment or an item.
  std::string_view text() const;
  SpanRange span() const;

  friend bool operator==(const AstStatement& a, const AstStatement& b);
  friend std::size_t owned_bytes(const AstStatement& statement);

 private:
  struct Assignment {
    std::string key;
    SpanRange key_span;
    AstValue value;
    SpanRange span;
    friend bool operator==(const Assignment&, const Assignment&) = default;
  };
  struct Item {
    AstValue value;
    SpanRange span;
    friend bool operator==(const Item&, const Item&) = default;
  };
  struct Comment {
    std::string text;
    SpanRange span;
    friend bool operator==(const Comment&, const Comment&) = default;
  };

  explicit AstStatement(std::variant<Assignment, Item, Comment> node) : node_(std::move(node)) {}

  std::variant<Assignment, Item, Comment> node_;
};

// One parsed file: the game-relative path text the parser was given and its statements. The
// parse diagnostics are returned beside it.
struct AstFile {
  std::string path;
  std::vector<AstStatement> statements;

  friend bool operator==(const AstFile&, const AstFile&) = default;
};

// Equality that ignores spans: same variants, keys, texts and flags, at every depth.
bool reads_the_same(const AstValue& a, const AstValue& b);
bool reads_the_same(const AstStatement& a, const AstStatement& b);
bool reads_the_same(std::span<const AstStatement> a, std::span<const AstStatement> b);

// The bytes a tree holds in memory beyond the list it stands in (nodes, lists and texts), for
// the benchmarks' account of memory.
std::size_t owned_bytes(const AstValue& value);
std::size_t owned_bytes(const AstStatement& statement);
std::size_t owned_bytes(const std::vector<AstStatement>& list);

// Debug rendering: record names with their fields by name.
std::ostream& operator<<(std::ostream& os, const AstValue& value);
std::ostream& operator<<(std::ostream& os, const AstStatement& statement);
std::ostream& operator<<(std::ostream& os, const AstFile& file);

}  // namespace kelm::game::eu4::script::parser
