#pragma once
// The syntax tree of a script file: statements (assignments, items, comments) holding scalar or
// block values, each with the source range it came from.
//
// A tree is an ordinary value: it owns its texts and lists, can be copied deeply, compared and
// moved between threads, and nothing in it points back into the source text, so it outlives the
// buffer it was parsed from. Each block owns its statements in one exactly sized run; short
// texts live inside their node. Parsed trees are never nested deeper than
// `kMaxNestingDepth` blocks, so the recursive walks over them (copy, compare, encode, emit)
// have a bounded depth.
//
// Code outside this folder reads a tree only through the accessors below and builds one only
// through the named constructors: how nodes are laid out is this folder's business. Texts come
// back as views and spans by value. A view lives as long as the node it came from stays where it
// is: a short text lives inside its node, so moving the node (into a block, or in a list that
// grows) ends the views taken from it; copy the text first to keep it.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <new>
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
  AstValue() : scalar_() {}

  // One scalar token.
  static AstValue scalar(ScalarValue value, SpanRange span);
  // From the opening brace to the last token the block consumed. The statements are moved out
  // of `items` into a list of exactly their number; `items` is left empty with its capacity.
  static AstValue block(std::vector<AstStatement>&& items, SpanRange span);

  AstValue(const AstValue& other);
  AstValue(AstValue&& other) noexcept : span_(other.span_) {
    if (other.is_block()) {
      ::new (&block_) BlockItems(other.block_);
      ::new (&other.scalar_) ScalarValue();
    } else {
      ::new (&scalar_) ScalarValue(static_cast<ScalarValue&&>(other.scalar_));
    }
  }
  AstValue& operator=(const AstValue& other);
  AstValue& operator=(AstValue&& other) noexcept;
  ~AstValue() {
    if (is_block())
      destroy_items();
    else
      scalar_.~ScalarValue();
  }

  Kind kind() const { return is_block() ? Kind::Block : Kind::Scalar; }
  bool is_scalar() const { return !is_block(); }
  bool is_block() const { return reinterpret_cast<const unsigned char*>(this)[kMarkerByte] == kBlockMarker; }

  // The scalar of a scalar value. Precondition: `is_scalar()`.
  const ScalarValue& scalar() const { return scalar_; }
  // The statements of a block in order; empty for a scalar.
  std::span<const AstStatement> items() const;
  SpanRange span() const { return span_; }

  friend bool operator==(const AstValue& a, const AstValue& b);
  friend std::size_t owned_bytes(const AstValue& value);

 private:
  // A block's statements. It shares its first 16 bytes with the scalar; its last byte holds a
  // mark that no scalar has there (a boolean's text is never on the heap).
  struct BlockItems {
    AstStatement* items;
    std::uint32_t count;
    unsigned char unused[3];
    unsigned char marker;
  };
  static constexpr std::size_t kMarkerByte = 15;
  static constexpr unsigned char kBlockMarker = 0xB0;

  AstValue(ScalarValue&& value, SpanRange span) : scalar_(static_cast<ScalarValue&&>(value)), span_(span) {}
  void destroy_items();

  union {
    ScalarValue scalar_;
    BlockItems block_;
  };
  SpanRange span_;
};

static_assert(sizeof(AstValue) == 40);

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

  AstStatement(const AstStatement& other);
  AstStatement(AstStatement&& other) noexcept : key_span_(other.key_span_), text_(static_cast<CompactText&&>(other.text_)) {
    if (has_own_span() && is_assignment()) {
      ::new (&boxed_) Boxed(other.boxed_);
      ::new (&other.value_) AstValue();
    } else {
      ::new (&value_) AstValue(static_cast<AstValue&&>(other.value_));
    }
  }
  AstStatement& operator=(const AstStatement& other);
  AstStatement& operator=(AstStatement&& other) noexcept;
  ~AstStatement() {
    if (has_own_span() && is_assignment())
      destroy_boxed();
    else
      value_.~AstValue();
  }

  Kind kind() const { return static_cast<Kind>(text_.tag() & kKindMask); }
  bool is_assignment() const { return kind() == Kind::Assignment; }
  bool is_item() const { return kind() == Kind::Item; }
  bool is_comment() const { return kind() == Kind::Comment; }

  // The key of an assignment; empty for an item or a comment.
  std::string_view key() const { return is_assignment() ? text_.view() : std::string_view(); }
  // The key's range. Precondition: `is_assignment()`.
  SpanRange key_span() const { return key_span_; }
  // The value of an assignment or item. Precondition: `!is_comment()`.
  const AstValue& value() const { return has_own_span() && is_assignment() ? *boxed_.value : value_; }
  // The text of a comment; empty for an assignment or an item.
  std::string_view text() const { return is_comment() ? text_.view() : std::string_view(); }
  SpanRange span() const;

  friend bool operator==(const AstStatement& a, const AstStatement& b);
  friend std::size_t owned_bytes(const AstStatement& statement);

 private:
  // Statement spans are derived where the grammar fixes them: an assignment's from its key's
  // start to its value's end, an item's as its value's. A statement built with another span
  // keeps it: an item in `key_span_`, which items do not use; an assignment by moving its value
  // to the heap and holding the span in its place.
  struct Boxed {
    AstValue* value;
    SpanRange span;
  };
  static constexpr unsigned kKindMask = 0x3;
  static constexpr unsigned kOwnSpan = 0x4;

  AstStatement(Kind kind, std::string_view text, SpanRange key_span, AstValue&& value)
      : value_(static_cast<AstValue&&>(value)), key_span_(key_span), text_(text, static_cast<unsigned>(kind)) {}

  bool has_own_span() const { return (text_.tag() & kOwnSpan) != 0; }
  void destroy_boxed();

  union {
    AstValue value_;
    Boxed boxed_;
  };
  // An assignment's key range; a comment's span; an item's span when it keeps its own.
  SpanRange key_span_;
  // An assignment's key or a comment's text; its tag holds the kind and the own-span mark.
  CompactText text_;
};

static_assert(sizeof(AstStatement) == 80);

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
