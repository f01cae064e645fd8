#include "game/eu4/script/parser/ast.h"

#include <algorithm>
#include <ostream>
#include <type_traits>

namespace kelm::game::eu4::script::parser {

AstValue AstValue::scalar(ScalarValue value, SpanRange span) {
  AstValue v;
  v.node_.emplace<Scalar>(Scalar{std::move(value), span});
  return v;
}

AstValue AstValue::block(std::vector<AstStatement> items, SpanRange span) {
  AstValue v;
  v.node_.emplace<Block>(Block{std::move(items), span});
  return v;
}

const ScalarValue& AstValue::scalar() const { return std::get<Scalar>(node_).value; }

std::span<const AstStatement> AstValue::items() const {
  if (const auto* b = std::get_if<Block>(&node_)) return b->items;
  return {};
}

SpanRange AstValue::span() const {
  return std::visit([](const auto& n) { return n.span; }, node_);
}

AstStatement AstStatement::assignment(std::string_view key, SpanRange key_span, AstValue value, SpanRange span) {
  return AstStatement(Assignment{std::string(key), key_span, std::move(value), span});
}

AstStatement AstStatement::item(AstValue value, SpanRange span) { return AstStatement(Item{std::move(value), span}); }

AstStatement AstStatement::comment(std::string_view text, SpanRange span) {
  return AstStatement(Comment{std::string(text), span});
}

std::string_view AstStatement::key() const {
  if (const auto* a = std::get_if<Assignment>(&node_)) return a->key;
  return {};
}

SpanRange AstStatement::key_span() const { return std::get<Assignment>(node_).key_span; }

const AstValue& AstStatement::value() const {
  if (const auto* a = std::get_if<Assignment>(&node_)) return a->value;
  return std::get<Item>(node_).value;
}

std::string_view AstStatement::text() const {
  if (const auto* c = std::get_if<Comment>(&node_)) return c->text;
  return {};
}

SpanRange AstStatement::span() const {
  return std::visit([](const auto& n) { return n.span; }, node_);
}

bool operator==(const AstValue& a, const AstValue& b) {
  if (a.kind() != b.kind() || a.span() != b.span()) return false;
  if (a.is_scalar()) return a.scalar() == b.scalar();
  return std::ranges::equal(a.items(), b.items());
}
bool operator==(const AstStatement& a, const AstStatement& b) { return a.node_ == b.node_; }

bool reads_the_same(const AstValue& a, const AstValue& b) {
  if (a.kind() != b.kind()) return false;
  if (a.is_scalar()) return a.scalar() == b.scalar();
  return reads_the_same(a.items(), b.items());
}

bool reads_the_same(const AstStatement& a, const AstStatement& b) {
  if (a.kind() != b.kind()) return false;
  if (a.is_comment()) return a.text() == b.text();
  return a.key() == b.key() && reads_the_same(a.value(), b.value());
}

bool reads_the_same(std::span<const AstStatement> a, std::span<const AstStatement> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!reads_the_same(a[i], b[i])) return false;
  return true;
}

namespace {

std::size_t heap_bytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

}  // namespace

std::size_t owned_bytes(const AstValue& value) {
  if (const auto* s = std::get_if<AstValue::Scalar>(&value.node_)) return s->value.heap_bytes();
  return owned_bytes(std::get<AstValue::Block>(value.node_).items);
}

std::size_t owned_bytes(const AstStatement& statement) {
  return std::visit(
      [](const auto& n) -> std::size_t {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, AstStatement::Assignment>)
          return heap_bytes(n.key) + owned_bytes(n.value);
        else if constexpr (std::is_same_v<N, AstStatement::Item>)
          return owned_bytes(n.value);
        else
          return heap_bytes(n.text);
      },
      statement.node_);
}

std::size_t owned_bytes(const std::vector<AstStatement>& list) {
  std::size_t n = list.capacity() * sizeof(AstStatement);
  for (const AstStatement& s : list) n += owned_bytes(s);
  return n;
}

namespace {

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
