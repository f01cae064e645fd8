/*
 * Implements how syntax tree nodes are stored, copied, compared, measured and printed. A block
 * value holds a pointer to a run, which is a header with the statement count and end position
 * followed directly by the statements. The owner recorded beside that pointer decides what
 * dropping the block does: free the run, release an arena, or nothing. Copies get heap runs of
 * their own, whatever the source used. Statement ranges are mostly computed from the value's
 * range, with a box on the value for those that cannot be.
 */
#include "kelm/game/eu4/script/parser/ast.h"

#include "kelm/game/eu4/script/parser/tree_arena.h"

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
  if (&target != &other) {
    // The copy is finished before the target changes, so a failed allocation leaves the target as
    // it was.
    Node copy(other);
    target = std::move(copy);
  }
  return target;
}

template <typename Node>
Node& move_assign(Node& target, Node&& other) {
  if (&target != &other) {
    Node taken(std::move(other));
    // The target is destroyed and built anew in place. This relies on the nodes' move constructors
    // being noexcept: a throw here would leave a destroyed object behind.
    target.~Node();
    ::new (&target) Node(std::move(taken));
  }
  return target;
}

}  // namespace

AstValue AstValue::block(std::vector<AstStatement>&& items, SpanRange span) {
  AstValue v = block(items.data(), items.size(), span);
  items.clear();
  return v;
}

namespace {

// A top block's run is preceded by its arena's address, which the block releases when dropped.
constexpr std::size_t kArenaPrefix = sizeof(TreeArena*);

// Valid only for a run whose owner is `ArenaTop`; other runs have no arena address in front of
// them.
TreeArena* arena_before(const void* run) {
  TreeArena* arena;
  std::memcpy(&arena, static_cast<const unsigned char*>(run) - kArenaPrefix, sizeof arena);
  return arena;
}

}  // namespace

// Turns a default scalar into a block. The scalar and the block share a union, so the scalar is
// destroyed before the block is constructed over it. The range is set last because `set_span` asks
// `is_block()`, which reads the marker just written, and for a block packs only the start; the end
// is read from the run's header.
AstValue AstValue::block_in(void* memory, RunOwner owner, AstStatement* items, std::size_t count, SpanRange span) {
  AstValue v;
  v.scalar_.~ScalarValue();
  BlockRun* run = ::new (memory) BlockRun{static_cast<std::uint32_t>(count), span.end};
  std::uninitialized_move_n(items, count, reinterpret_cast<AstStatement*>(run + 1));
  ::new (&v.block_) BlockItems{{}, owner, {}, kBlockMarker};
  std::memcpy(v.block_.run, &run, sizeof run);
  v.set_span(span);
  return v;
}

// The run is one allocation: at 40 bytes a statement, three statements take 120 bytes after the
// header. An empty block still gets a header, since its count and end are read from there.
AstValue AstValue::block(AstStatement* items, std::size_t count, SpanRange span) {
  const std::size_t bytes = sizeof(BlockRun) + count * sizeof(AstStatement);
  if (TreeArena* arena = building_arena()) return block_in(arena->allocate(bytes), RunOwner::Arena, items, count, span);
  return block_in(::operator new(bytes), RunOwner::Heap, items, count, span);
}

// Lays out the arena's address, then the header, then the statements, and hands out the position
// after the address. The `retain` here is paired with the `release` in `destroy_items`.
AstValue AstValue::top_block(TreeArena& arena, AstStatement* items, std::size_t count, SpanRange span) {
  auto* memory = static_cast<unsigned char*>(arena.allocate(kArenaPrefix + sizeof(BlockRun) + count * sizeof(AstStatement)));
  TreeArena* held = &arena;
  std::memcpy(memory, &held, sizeof held);
  arena.retain();
  return block_in(memory + kArenaPrefix, RunOwner::ArenaTop, items, count, span);
}

// The current range is read before the box replaces its packed form. The key and statement ranges
// start empty, for the caller to fill.
SpanBox& AstValue::box_span() {
  if (!span_.is_boxed()) span_.set_new_box(SpanBox{span(), {}, {}});
  return *span_.box();
}

// Copying `span_` alone would leave both values pointing at one box, so a boxed range gets a new
// box. The statements are copied one by one, which repeats this for nested blocks, and the run is
// always marked `Heap`: the copy does not depend on the source's arena.
AstValue::AstValue(const AstValue& other) : span_(other.span_) {
  if (other.span_.is_boxed()) span_.set_box(new SpanBox(*other.span_.box()));
  if (!other.is_block()) {
    ::new (&scalar_) ScalarValue(other.scalar_);
    return;
  }
  const std::uint32_t count = other.run()->count;
  void* memory = ::operator new(sizeof(BlockRun) + count * sizeof(AstStatement));
  BlockRun* run = ::new (memory) BlockRun(*other.run());
  std::uninitialized_copy_n(other.first_item(), count, reinterpret_cast<AstStatement*>(run + 1));
  ::new (&block_) BlockItems{{}, RunOwner::Heap, {}, kBlockMarker};
  std::memcpy(block_.run, &run, sizeof run);
}

AstValue& AstValue::operator=(const AstValue& other) { return copy_assign(*this, other); }
AstValue& AstValue::operator=(AstValue&& other) noexcept { return move_assign(*this, std::move(other)); }

AstStatement* AstValue::first_item() const { return reinterpret_cast<AstStatement*>(run() + 1); }

// Only a heap run has its statements destroyed, which recurses into nested blocks, and this comes
// before the delete because the count lies in the run itself. Dropping a top arena block costs one
// release however large its tree is.
void AstValue::destroy_items() {
  switch (block_.owner) {
    case RunOwner::Heap:
      std::destroy_n(first_item(), run()->count);
      ::operator delete(run());
      return;
    // Nothing in an arena's tree owns memory elsewhere, so nothing in it is visited.
    case RunOwner::ArenaTop: arena_before(run())->release(); return;
    case RunOwner::Arena: return;
  }
}

std::span<const AstStatement> AstValue::items() const {
  if (!is_block()) return {};
  return {first_item(), run()->count};
}

// The mark is needed besides the box, because a value may box its own range when that does not
// pack while the statement's ranges are still derived. Setting the bit keeps the kind held in the
// same tag; from then on `key_place_` is not read.
void AstStatement::box_spans(SpanRange key_span, SpanRange span) {
  SpanBox& box = value_.box_span();
  box.key = key_span;
  box.statement = span;
  text_.set_tag(text_.tag() | kBoxedSpans);
}

AstStatement& AstStatement::operator=(const AstStatement& other) { return copy_assign(*this, other); }
AstStatement& AstStatement::operator=(AstStatement&& other) noexcept { return move_assign(*this, std::move(other)); }

// For "tag = FRA" with the key at column 3, offset 102, and the value at column 9, offset 108,
// `key_place_` holds gap 6 and length 3. The key then starts at column 9 - 6 = 3, offset 108 - 6 =
// 102, and ends at column 6, offset 105.
SpanRange AstStatement::key_span() const {
  if (has_boxed_spans()) return value_.span_.box()->key;
  const SpanInt gap = key_place_ & 0xFFFF;
  const SpanInt length = key_place_ >> 16;
  const Span v = value_.span().start;
  const Span k{v.line, v.column - gap, v.offset - gap};
  return SpanRange{k, Span{v.line, k.column + length, k.offset + length}};
}

// An item and a comment both take the range of their value; a comment's value is an empty scalar
// that exists to hold it.
SpanRange AstStatement::span() const {
  if (has_boxed_spans()) return value_.span_.box()->statement;
  if (is_assignment()) return SpanRange{key_span().start, value_.span().end};
  return value_.span();
}

// Kinds are compared first because `scalar()` may be read only on a scalar. Where the statements
// are stored plays no part, so an arena block can equal its heap copy.
bool operator==(const AstValue& a, const AstValue& b) {
  if (a.kind() != b.kind() || a.span() != b.span()) return false;
  if (a.is_scalar()) return a.scalar() == b.scalar();
  return std::ranges::equal(a.items(), b.items());
}

bool operator==(const AstStatement& a, const AstStatement& b) {
  if (a.kind() != b.kind() || a.span() != b.span()) return false;
  switch (a.kind()) {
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
  // One expression serves assignments and items, because `key()` is empty for an item.
  return a.key() == b.key() && reads_the_same(a.value(), b.value());
}

bool reads_the_same(std::span<const AstStatement> a, std::span<const AstStatement> b) {
  // The loop indexes `b` by the length of `a`, so unequal lengths have to be ruled out first.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!reads_the_same(a[i], b[i])) return false;
  return true;
}

// An arena is counted whole, once, by the first top block that holds it; what lies in an arena
// is not counted again.
std::size_t AstValue::owned_bytes(const AstValue& value, std::vector<const TreeArena*>& arenas_seen) {
  // A box the value does not own is left out here. If two top blocks share an arena of 4096
  // reserved bytes, the first adds 4096 and the second only its own box, if any.
  const std::size_t box = value.span_.is_boxed() && value.span_.owns_box() ? sizeof(SpanBox) : 0;
  if (value.is_scalar()) return box + value.scalar().heap_bytes();
  switch (value.block_.owner) {
    case RunOwner::Heap: break;
    case RunOwner::ArenaTop: {
      const TreeArena* arena = arena_before(value.run());
      if (std::ranges::find(arenas_seen, arena) != arenas_seen.end()) return box;
      arenas_seen.push_back(arena);
      return box + arena->reserved_bytes();
    }
    case RunOwner::Arena: return 0;
  }
  std::size_t n = box + sizeof(AstValue::BlockRun) + value.items().size() * sizeof(AstStatement);
  for (const AstStatement& s : value.items()) n += AstStatement::owned_bytes(s, arenas_seen);
  return n;
}

std::size_t AstStatement::owned_bytes(const AstStatement& statement, std::vector<const TreeArena*>& arenas_seen) {
  return statement.text_.heap_bytes() + AstValue::owned_bytes(statement.value_, arenas_seen);
}

std::size_t owned_bytes(const AstValue& value) {
  std::vector<const TreeArena*> arenas_seen;
  return AstValue::owned_bytes(value, arenas_seen);
}

std::size_t owned_bytes(const AstStatement& statement) {
  std::vector<const TreeArena*> arenas_seen;
  return AstStatement::owned_bytes(statement, arenas_seen);
}

// Counts the list's capacity, not its size: room for 8 statements is 320 bytes even if 5 are in
// use. One `arenas_seen` serves the whole list, so a shared arena is counted once; adding up the
// single-statement overload would count it again for each top block.
std::size_t owned_bytes(const std::vector<AstStatement>& list) {
  std::vector<const TreeArena*> arenas_seen;
  std::size_t n = list.capacity() * sizeof(AstStatement);
  for (const AstStatement& s : list) n += AstStatement::owned_bytes(s, arenas_seen);
  return n;
}

namespace {

// Printing recurses through here: a block prints its statements, and each of them prints its
// value.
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
