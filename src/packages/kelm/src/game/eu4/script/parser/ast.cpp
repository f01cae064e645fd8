/*
 * Builds, copies, compares, measures and prints the syntax tree whose nodes keep their
 * alternatives in hand-managed unions. A value is a scalar or a separately allocated run of
 * statements, told apart by a marker byte; a statement holds its value inline or, when its span
 * cannot be derived, in a heap box flagged in its text's tag. Constructors, assignments and
 * destructors must therefore end the lifetime of one union member before starting another.
 * Comparison, size accounting and rendering recurse from value to statements and back, mostly
 * through the accessors that hide this layout.
 */
#include "game/eu4/script/parser/ast.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <utility>

namespace kelm::game::eu4::script::parser {

namespace {

// Assignments in terms of the constructors. `other` may be held inside the target (a statement
// given one of its own children), so it is copied or taken out before the target is dropped.
template <typename Node>
Node& copy_assign(Node& target, const Node& other) {
  // The copy is complete before the target changes, so a copy that throws leaves the target as it
  // was.
  if (&target != &other) {
    Node copy(other);
    target = std::move(copy);
  }
  return target;
}

// Destroys and rebuilds the target in place, because the union member it holds may differ from the
// incoming one. `taken` must be filled first: when `other` is a child of `target`, the destructor
// call frees the memory `other` lives in.
template <typename Node>
Node& move_assign(Node& target, Node&& other) {
  if (&target != &other) {
    Node taken(std::move(other));
    target.~Node();
    ::new (&target) Node(std::move(taken));
  }
  return target;
}

// Raw storage without constructed statements; the caller must construct all `count` of them before
// anything destroys the run. Zero gives null, which `destroy_items` can delete harmlessly.
AstStatement* allocate_statements(std::size_t count) {
  return count == 0 ? nullptr : static_cast<AstStatement*>(::operator new(count * sizeof(AstStatement)));
}

}  // namespace

AstValue AstValue::scalar(ScalarValue value, SpanRange span) { return AstValue(std::move(value), span); }

AstValue AstValue::block(std::vector<AstStatement>&& items, SpanRange span) {
  AstValue v;
  // A default value starts as a live scalar, which has to end before the block is built in the
  // same bytes.
  v.scalar_.~ScalarValue();
  AstStatement* run = allocate_statements(items.size());
  std::uninitialized_move(items.begin(), items.end(), run);
  ::new (&v.block_) BlockItems{run, static_cast<std::uint32_t>(items.size()), {}, kBlockMarker};
  v.span_ = span;
  // The moved-from statements still exist in the vector; clearing destroys them and keeps the
  // capacity for the caller's next block.
  items.clear();
  return v;
}

AstValue::AstValue(const AstValue& other) : span_(other.span_) {
  // Asks `other`, not this object, for the kind: no union member exists here yet, so the marker
  // byte is still indeterminate.
  if (!other.is_block()) {
    ::new (&scalar_) ScalarValue(other.scalar_);
    return;
  }
  AstStatement* run = allocate_statements(other.block_.count);
  std::uninitialized_copy_n(other.block_.items, other.block_.count, run);
  ::new (&block_) BlockItems{run, other.block_.count, {}, kBlockMarker};
}

AstValue& AstValue::operator=(const AstValue& other) { return copy_assign(*this, other); }
AstValue& AstValue::operator=(AstValue&& other) noexcept { return move_assign(*this, std::move(other)); }

// Ends the statements first, which recursively frees nested blocks, and then releases the raw
// storage they stood in.
void AstValue::destroy_items() {
  std::destroy_n(block_.items, block_.count);
  ::operator delete(block_.items);
}

std::span<const AstStatement> AstValue::items() const {
  if (!is_block()) return {};
  return {block_.items, block_.count};
}

AstStatement AstStatement::assignment(std::string_view key, SpanRange key_span, AstValue value, SpanRange span) {
  // The common case stores no span: with a key starting at column 1 and a value ending at column
  // 8, a span of 1 to 8 on that line is derivable. A span ending at 9 is not, and takes the boxed
  // form below.
  if (span == SpanRange{key_span.start, value.span().end})
    return AstStatement(Kind::Assignment, key, key_span, std::move(value));
  // Built with an empty placeholder value, so that `value` is still intact to be moved to the
  // heap.
  AstStatement s(Kind::Assignment, key, key_span, AstValue());
  s.value_.~AstValue();
  ::new (&s.boxed_) Boxed{new AstValue(std::move(value)), span};
  // Set last, since the mark makes the destructor and `value()` read `boxed_`. Kind and mark go in
  // together: Assignment gives 0 | 4 = 4, and masking with 3 returns the kind 0.
  s.text_.set_tag(static_cast<unsigned>(Kind::Assignment) | kOwnSpan);
  return s;
}

AstStatement AstStatement::item(AstValue value, SpanRange span) {
  if (span == value.span()) return AstStatement(Kind::Item, {}, SpanRange{}, std::move(value));
  // The differing span goes into the key-span slot, so an item needs no box; `span()` reads it
  // from there once the mark is set.
  AstStatement s(Kind::Item, {}, span, std::move(value));
  s.text_.set_tag(static_cast<unsigned>(Kind::Item) | kOwnSpan);
  return s;
}

AstStatement AstStatement::comment(std::string_view text, SpanRange span) {
  // The empty scalar keeps `value_` constructed, so copying, moving and destroying a comment need
  // no special case.
  return AstStatement(Kind::Comment, text, span, AstValue());
}

// `text_` is copied before the body runs, and its tag tells which union member to construct. A
// boxed value is cloned into a new allocation, so each statement deletes its own.
AstStatement::AstStatement(const AstStatement& other) : key_span_(other.key_span_), text_(other.text_) {
  if (has_own_span() && is_assignment())
    ::new (&boxed_) Boxed{new AstValue(*other.boxed_.value), other.boxed_.span};
  else
    ::new (&value_) AstValue(other.value_);
}

AstStatement& AstStatement::operator=(const AstStatement& other) { return copy_assign(*this, other); }
AstStatement& AstStatement::operator=(AstStatement&& other) noexcept { return move_assign(*this, std::move(other)); }

void AstStatement::destroy_boxed() { delete boxed_.value; }

SpanRange AstStatement::span() const {
  switch (kind()) {
    case Kind::Assignment:
      if (has_own_span()) return boxed_.span;
      return SpanRange{key_span_.start, value_.span().end};
    case Kind::Item: return has_own_span() ? key_span_ : value_.span();
    case Kind::Comment: break;
  }
  return key_span_;
}

bool operator==(const AstValue& a, const AstValue& b) {
  // Comparing kind and span first avoids walking into blocks that already differ at the top.
  if (a.kind() != b.kind() || a.span() != b.span()) return false;
  if (a.is_scalar()) return a.scalar() == b.scalar();
  return std::ranges::equal(a.items(), b.items());
}

bool operator==(const AstStatement& a, const AstStatement& b) {
  if (a.kind() != b.kind() || a.span() != b.span()) return false;
  switch (a.kind()) {
    // The key range is compared separately because the statement's span does not fix where the key
    // ends.
    case AstStatement::Kind::Assignment:
      return a.key() == b.key() && a.key_span() == b.key_span() && a.value() == b.value();
    case AstStatement::Kind::Item: return a.value() == b.value();
    case AstStatement::Kind::Comment: break;
  }
  return a.text() == b.text();
}

bool reads_the_same(const AstValue& a, const AstValue& b) {
  if (a.kind() != b.kind()) return false;
  if (a.is_scalar()) return a.scalar() == b.scalar();
  return reads_the_same(a.items(), b.items());
}

bool reads_the_same(const AstStatement& a, const AstStatement& b) {
  if (a.kind() != b.kind()) return false;
  if (a.is_comment()) return a.text() == b.text();
  // Serves items too: their `key()` is empty on both sides, so just the values decide.
  return a.key() == b.key() && reads_the_same(a.value(), b.value());
}

// Compares by position, so the same statements in another order do not read the same, and comments
// count as statements.
bool reads_the_same(std::span<const AstStatement> a, std::span<const AstStatement> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!reads_the_same(a[i], b[i])) return false;
  return true;
}

std::size_t owned_bytes(const AstValue& value) {
  if (value.is_scalar()) return value.scalar().heap_bytes();
  // Uses the exact run length: a block of two statements adds 2 * 80 = 160 bytes before their own
  // texts and nested blocks.
  std::size_t n = value.block_.count * sizeof(AstStatement);
  for (const AstStatement& s : value.items()) n += owned_bytes(s);
  return n;
}

std::size_t owned_bytes(const AstStatement& statement) {
  std::size_t n = statement.text_.heap_bytes() + owned_bytes(statement.value());
  // A boxed value is a heap node of its own, 40 bytes more; an inline one is already counted in
  // the statement's size.
  if (statement.has_own_span() && statement.is_assignment()) n += sizeof(AstValue);
  return n;
}

std::size_t owned_bytes(const std::vector<AstStatement>& list) {
  // Counts capacity, not size, because spare slots occupy memory too: three statements in a list
  // with room for four count as 320 bytes.
  std::size_t n = list.capacity() * sizeof(AstStatement);
  for (const AstStatement& s : list) n += owned_bytes(s);
  return n;
}

namespace {

// Prints the list as "[a, b]", and "[]" when empty; each element goes through the statement
// operator, which comes back here for nested blocks.
void render_statements(std::ostream& os, std::span<const AstStatement> list) {
  os << '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) os << ", ";
    os << list[i];
  }
  os << ']';
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const AstValue& value) {
  if (value.is_scalar()) return os << "Scalar { value: " << value.scalar() << ", span: " << value.span() << " }";
  os << "Block { items: ";
  render_statements(os, value.items());
  return os << ", span: " << value.span() << " }";
}

std::ostream& operator<<(std::ostream& os, const AstStatement& statement) {
  switch (statement.kind()) {
    case AstStatement::Kind::Assignment:
      return os << "Assignment { key: \"" << statement.key() << "\", key_span: " << statement.key_span()
                << ", value: " << statement.value() << ", span: " << statement.span() << " }";
    case AstStatement::Kind::Item:
      return os << "Item { value: " << statement.value() << ", span: " << statement.span() << " }";
    case AstStatement::Kind::Comment: break;
  }
  return os << "Comment { text: \"" << statement.text() << "\", span: " << statement.span() << " }";
}

std::ostream& operator<<(std::ostream& os, const AstFile& file) {
  os << "AstFile { path: \"" << file.path << "\", statements: ";
  render_statements(os, file.statements);
  return os << " }";
}

}  // namespace kelm::game::eu4::script::parser
