#pragma once
// The syntax tree of a script file: statements (assignments, items, comments) holding scalar or
// block values, each with the source range it came from.
//
// Lifetime. A tree owns all of its memory and nothing else: its statements, its texts and its
// ranges. Nothing in it points into the decoded text it was parsed from (that text belongs to
// whoever decoded it and may be dropped as soon as the parse returns), nor into another tree, so
// a tree can be copied deeply, compared, moved between threads and kept in a cache on its own.
// Each block owns its statements in one exactly sized run headed by the block's end position;
// texts of up to 11 bytes and ranges on one line live inside their node (see compact_text.h and
// packed_span.h). In a parsed file, what lies below the top level is kept in the file's arena,
// which its top-level blocks own together (see tree_arena.h). Parsed trees are never nested deeper than `kMaxNestingDepth` blocks, so the
// recursive walks over them (copy, compare, encode, emit) have a bounded depth.
//
// Code outside this folder reads a tree only through the accessors below and builds one only
// through the named constructors: how nodes are laid out is this folder's business. Texts come
// back as views and ranges by value. A view of a block's statements or of a text held on the
// heap lives as long as the node owning it; a short text lives inside its node, so moving the
// node (into a block, or in a list that grows) ends the views taken from it. Copy the text
// first to keep it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <new>
#include <vector>

#include "kelm/game/eu4/script/parser/packed_span.h"
#include "kelm/game/eu4/script/parser/scalar_value.h"
#include "kelm/game/eu4/script/parser/span.h"

namespace kelm::game::eu4::script::parser {

// Deepest block nesting the parser builds; deeper blocks are reported and left out.
inline constexpr std::size_t kMaxNestingDepth = 256;

class AstStatement;
class TreeArena;

// A scalar token lying on one line, by the byte offsets of its ends and of its line's start: what
// the parser knows without building positions.
struct ScalarOnLine {
  ScalarValue::Kind kind;
  // A boolean's flag; its text is empty.
  bool flag;
  std::string_view text;
  SpanInt line;
  SpanInt line_start;
  SpanInt begin;
  SpanInt end;
};

class AstValue {
 public:
  // Numbered as stored in the parse cache.
  enum class Kind : std::uint8_t { Scalar = 0, Block = 1 };

  // An empty identifier scalar at the start of a text.
  AstValue() : scalar_() {}

  // One scalar token.
  static AstValue scalar(ScalarValue value, SpanRange span);
  static AstValue scalar_on_line(const ScalarOnLine& scalar);
  // From the opening brace to the last token the block consumed. The statements are moved out
  // of `items` into a run of exactly their number; `items` is left empty with its capacity.
  static AstValue block(std::vector<AstStatement>&& items, SpanRange span);
  // The same from `count` statements at `items`, which are moved from. A moved-from statement
  // holds nothing, so the caller may reuse their storage without destroying them. While this
  // thread builds in an arena (see tree_arena.h), the run is taken from it.
  static AstValue block(AstStatement* items, std::size_t count, SpanRange span);
  // The same for a block at a tree's top level whose statements were built in `arena`: the run
  // is taken from it too, and the block keeps the arena alive.
  static AstValue top_block(TreeArena& arena, AstStatement* items, std::size_t count, SpanRange span);

  AstValue(const AstValue& other);
  AstValue(AstValue&& other) noexcept : span_(other.span_) {
    std::memcpy(static_cast<void*>(&scalar_), &other.scalar_, sizeof scalar_);
    ::new (&other.scalar_) ScalarValue();
    other.span_ = PackedSpan();
  }
  AstValue& operator=(const AstValue& other);
  AstValue& operator=(AstValue&& other) noexcept;
  ~AstValue() {
    if (is_block())
      destroy_items();
    else
      scalar_.~ScalarValue();
    span_.release_box();
  }

  Kind kind() const { return is_block() ? Kind::Block : Kind::Scalar; }
  bool is_scalar() const { return !is_block(); }
  bool is_block() const { return reinterpret_cast<const unsigned char*>(this)[kMarkerByte] == kBlockMarker; }

  // The scalar of a scalar value. Precondition: `is_scalar()`.
  const ScalarValue& scalar() const { return scalar_; }
  // The statements of a block in order; empty for a scalar.
  std::span<const AstStatement> items() const;
  SpanRange span() const;

  friend bool operator==(const AstValue& a, const AstValue& b);
  friend std::size_t owned_bytes(const AstValue& value);

 private:
  friend class AstStatement;

  // A block's statements follow this header in one allocation.
  struct BlockRun {
    std::uint32_t count;
    Span end;
  };
  // Who frees a block's run: the block (with its statements), the arena it lies in once no top
  // block holds it, or nobody (a block inside an arena's tree).
  enum class RunOwner : unsigned char { Heap = 0, ArenaTop = 1, Arena = 2 };
  // A block's run. It shares its 12 bytes with the scalar; its last byte holds a mark that no
  // scalar has there (a boolean's text is never on the heap).
  struct BlockItems {
    unsigned char run[8];
    RunOwner owner;
    unsigned char unused[2];
    unsigned char marker;
  };
  static constexpr std::size_t kMarkerByte = 11;
  static constexpr unsigned char kBlockMarker = 0xB0;

  AstValue(ScalarValue&& value, SpanRange span);
  // Precondition: this is the empty scalar a default constructor made.
  void set_scalar_on_line(const ScalarOnLine& scalar);
  BlockRun* run() const {
    BlockRun* r;
    std::memcpy(&r, block_.run, sizeof r);
    return r;
  }
  AstStatement* first_item() const;
  void set_span(SpanRange span);
  // Boxes the range if it is not yet, so that a statement can keep its own beside it.
  SpanBox& box_span();
  void destroy_items();
  static AstValue block_in(void* memory, RunOwner owner, AstStatement* items, std::size_t count, SpanRange span);
  static std::size_t owned_bytes(const AstValue& value, std::vector<const TreeArena*>& arenas_seen);

  union {
    ScalarValue scalar_;
    BlockItems block_;
  };
  PackedSpan span_;
};

static_assert(sizeof(AstValue) == 24);

class AstStatement {
 public:
  // Numbered as stored in the parse cache.
  enum class Kind : std::uint8_t { Assignment = 0, Item = 1, Comment = 2 };

  // `key = value`, or `key { ... }`. `span` runs from the key's start to the value's end.
  // Whether the key was a word, a quoted string, a number or yes/no is not kept.
  static AstStatement assignment(std::string_view key, SpanRange key_span, AstValue value, SpanRange span);
  // The same for a key lying on the line where its value starts, from the byte offsets of the
  // key's ends; the span runs from the key's start to the value's end.
  static AstStatement assignment_on_key_line(std::string_view key, SpanInt key_begin, SpanInt key_end, AstValue&& value);
  // `key = scalar` with the key on the scalar's line, and a scalar standing alone, built in place.
  static AstStatement scalar_assignment_on_line(std::string_view key, SpanInt key_begin, SpanInt key_end,
                                                const ScalarOnLine& scalar);
  static AstStatement scalar_item_on_line(const ScalarOnLine& scalar);
  // A value standing alone; `span` equals the value's span.
  static AstStatement item(AstValue value, SpanRange span);
  // The comment's content without its marker, trimmed; the span covers the raw comment from its
  // marker to the end of its line (line feed excluded).
  static AstStatement comment(std::string_view text, SpanRange span);

  AstStatement(const AstStatement& other) = default;
  AstStatement(AstStatement&& other) noexcept = default;
  AstStatement& operator=(const AstStatement& other);
  AstStatement& operator=(AstStatement&& other) noexcept;
  ~AstStatement() = default;

  Kind kind() const { return static_cast<Kind>(text_.tag() & kKindMask); }
  bool is_assignment() const { return kind() == Kind::Assignment; }
  bool is_item() const { return kind() == Kind::Item; }
  bool is_comment() const { return kind() == Kind::Comment; }

  // The key of an assignment; empty for an item or a comment.
  std::string_view key() const { return is_assignment() ? text_.view() : std::string_view(); }
  // The key's range. Precondition: `is_assignment()`.
  SpanRange key_span() const;
  // The value of an assignment or item. Precondition: `!is_comment()`.
  const AstValue& value() const { return value_; }
  // The text of a comment; empty for an assignment or an item.
  std::string_view text() const { return is_comment() ? text_.view() : std::string_view(); }
  SpanRange span() const;

  friend bool operator==(const AstStatement& a, const AstStatement& b);
  friend std::size_t owned_bytes(const AstStatement& statement);
  friend std::size_t owned_bytes(const std::vector<AstStatement>& list);
  friend class AstValue;

 private:
  // Statement spans are derived where the grammar fixes them: an assignment's from its key's
  // start to its value's end, an item's as its value's. A key range is kept as its distance
  // before the value and its length, on the value's line. A statement whose ranges do not follow
  // that keeps them in its value's span box, and is marked so. A comment's range is held as its
  // (empty) value's.
  static constexpr unsigned kKindMask = 0x3;
  static constexpr unsigned kBoxedSpans = 0x4;
  static constexpr SpanInt kUnpacked = 0xFFFF;

  AstStatement(Kind kind, std::string_view text, AstValue&& value)
      : text_(text, static_cast<unsigned>(kind)), value_(static_cast<AstValue&&>(value)) {}
  AstStatement(Kind kind, std::string_view text) : text_(text, static_cast<unsigned>(kind)) {}
  // Keeps the key range by its place before the value, which starts on the key's line.
  void set_key_on_value_line(SpanInt key_begin, SpanInt key_end);

  bool has_boxed_spans() const { return (text_.tag() & kBoxedSpans) != 0; }
  // Keeps the key range and the statement range in the value's box.
  void box_spans(SpanRange key_span, SpanRange span);
  static std::size_t owned_bytes(const AstStatement& statement, std::vector<const TreeArena*>& arenas_seen);

  // An assignment's key or a comment's text; its tag holds the kind and the boxed-spans mark.
  CompactText text_;
  // An assignment's key range, unless boxed: in the low 16 bits the bytes from the key's start to
  // the value's, in the high 16 the key's length.
  std::uint32_t key_place_ = 0;
  // The value of an assignment or item; a comment's range.
  AstValue value_;
};

static_assert(sizeof(AstStatement) == 40);

// The constructors the parser calls for every node, inline so that a node is built in place.

inline AstValue::AstValue(ScalarValue&& value, SpanRange span) : scalar_(static_cast<ScalarValue&&>(value)) {
  set_span(span);
}

inline AstValue AstValue::scalar(ScalarValue value, SpanRange span) { return AstValue(static_cast<ScalarValue&&>(value), span); }

inline void AstValue::set_span(SpanRange span) {
  if (is_block() ? PackedSpan::fits_start(span.start) : PackedSpan::fits_on_line(span)) {
    if (is_block())
      span_.set_start(span.start);
    else
      span_.set_line_range(span);
    return;
  }
  span_.set_new_box(SpanBox{span, {}, {}});
}

inline SpanRange AstValue::span() const {
  if (span_.is_boxed()) return span_.box()->value;
  if (is_block()) return SpanRange{span_.start(), run()->end};
  return span_.line_range();
}

inline AstStatement AstStatement::assignment(std::string_view key, SpanRange key_span, AstValue value, SpanRange span) {
  const SpanRange value_span = value.span();
  AstStatement s(Kind::Assignment, key, static_cast<AstValue&&>(value));
  const Span k = key_span.start;
  const Span v = value_span.start;
  const bool packs = k.line == v.line && key_span.end.line == k.line && k.offset <= v.offset &&
                     v.offset - k.offset < kUnpacked && v.column - k.column == v.offset - k.offset &&
                     key_span.end.offset >= k.offset && key_span.end.offset - k.offset < kUnpacked &&
                     key_span.end.column - k.column == key_span.end.offset - k.offset &&
                     span == SpanRange{k, value_span.end};
  if (packs) {
    s.key_place_ = (v.offset - k.offset) | (key_span.end.offset - k.offset) << 16;
  } else {
    s.box_spans(key_span, span);
  }
  return s;
}

inline void AstValue::set_scalar_on_line(const ScalarOnLine& scalar) {
  scalar_.text_.reset(scalar.text, static_cast<unsigned>(scalar.kind) | (scalar.flag ? ScalarValue::kFlagBit : 0u));
  const SpanInt column = scalar.begin - scalar.line_start + 1;
  if (!span_.set_on_line(scalar.line, column, scalar.begin, scalar.end - scalar.begin)) {
    const Span start{scalar.line, column, scalar.begin};
    set_span(SpanRange{start, Span{scalar.line, column + (scalar.end - scalar.begin), scalar.end}});
  }
}

inline AstValue AstValue::scalar_on_line(const ScalarOnLine& scalar) {
  AstValue v;
  v.set_scalar_on_line(scalar);
  return v;
}

inline void AstStatement::set_key_on_value_line(SpanInt key_begin, SpanInt key_end) {
  const Span v = value_.span().start;
  if (v.offset - key_begin < kUnpacked && key_end - key_begin < kUnpacked) {
    key_place_ = (v.offset - key_begin) | (key_end - key_begin) << 16;
    return;
  }
  const SpanInt column = v.column - (v.offset - key_begin);
  const SpanRange key_span{Span{v.line, column, key_begin}, Span{v.line, column + (key_end - key_begin), key_end}};
  box_spans(key_span, SpanRange{key_span.start, value_.span().end});
}

inline AstStatement AstStatement::assignment_on_key_line(std::string_view key, SpanInt key_begin, SpanInt key_end,
                                                         AstValue&& value) {
  AstStatement s(Kind::Assignment, key, static_cast<AstValue&&>(value));
  s.set_key_on_value_line(key_begin, key_end);
  return s;
}

inline AstStatement AstStatement::scalar_assignment_on_line(std::string_view key, SpanInt key_begin, SpanInt key_end,
                                                            const ScalarOnLine& scalar) {
  AstStatement s(Kind::Assignment, key);
  s.value_.set_scalar_on_line(scalar);
  // The value starts at the scalar's first byte whether its range packed or not, so the key's
  // place is known without reading the range back.
  if (scalar.begin - key_begin < kUnpacked && key_end - key_begin < kUnpacked) {
    s.key_place_ = (scalar.begin - key_begin) | (key_end - key_begin) << 16;
    return s;
  }
  s.set_key_on_value_line(key_begin, key_end);
  return s;
}

inline AstStatement AstStatement::scalar_item_on_line(const ScalarOnLine& scalar) {
  AstStatement s(Kind::Item, {});
  s.value_.set_scalar_on_line(scalar);
  return s;
}

inline AstStatement AstStatement::item(AstValue value, SpanRange span) {
  const bool own_span = span != value.span();
  AstStatement s(Kind::Item, {}, static_cast<AstValue&&>(value));
  if (own_span) s.box_spans(SpanRange{}, span);
  return s;
}

inline AstStatement AstStatement::comment(std::string_view text, SpanRange span) {
  return AstStatement(Kind::Comment, text, AstValue::scalar(ScalarValue(), span));
}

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

// The bytes a tree holds in memory beyond the list it stands in (nodes, lists and texts, and the
// arenas its top blocks keep alive, each counted once), for the benchmarks' account of memory.
std::size_t owned_bytes(const AstValue& value);
std::size_t owned_bytes(const AstStatement& statement);
std::size_t owned_bytes(const std::vector<AstStatement>& list);

// Debug rendering: record names with their fields by name.
std::ostream& operator<<(std::ostream& os, const AstValue& value);
std::ostream& operator<<(std::ostream& os, const AstStatement& statement);
std::ostream& operator<<(std::ostream& os, const AstFile& file);

}  // namespace kelm::game::eu4::script::parser
