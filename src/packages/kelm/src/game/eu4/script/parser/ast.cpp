#include "game/eu4/script/parser/ast.h"

#include <ostream>

namespace kelm::game::eu4::script::parser {

AstValue AstValue::scalar(ScalarValue value, SpanRange span) {
  return AstValue{Scalar{std::move(value), span}};
}

AstValue AstValue::block(std::vector<AstStatement> items, SpanRange span) {
  return AstValue{Block{std::move(items), span}};
}

const SpanRange& AstValue::span() const {
  if (const auto* s = as_scalar()) return s->span;
  return std::get<Block>(node).span;
}

SpanRange& AstValue::span() {
  if (auto* s = as_scalar()) return s->span;
  return std::get<Block>(node).span;
}

AstStatement AstStatement::assignment(std::string key, SpanRange key_span, AstValue value, SpanRange span) {
  return AstStatement{Assignment{std::move(key), key_span, std::move(value), span}};
}

AstStatement AstStatement::item(AstValue value, SpanRange span) { return AstStatement{Item{std::move(value), span}}; }

AstStatement AstStatement::comment(std::string text, SpanRange span) {
  return AstStatement{Comment{std::move(text), span}};
}

const AstValue* AstStatement::value() const {
  if (const auto* a = as_assignment()) return &a->value;
  if (const auto* i = as_item()) return &i->value;
  return nullptr;
}

AstValue* AstStatement::value() {
  if (auto* a = as_assignment()) return &a->value;
  if (auto* i = as_item()) return &i->value;
  return nullptr;
}

const SpanRange& AstStatement::span() const {
  return std::visit([](const auto& n) -> const SpanRange& { return n.span; }, node);
}

SpanRange& AstStatement::span() {
  return std::visit([](auto& n) -> SpanRange& { return n.span; }, node);
}

bool operator==(const AstValue::Scalar& a, const AstValue::Scalar& b) {
  return a.value == b.value && a.span == b.span;
}
bool operator==(const AstValue::Block& a, const AstValue::Block& b) { return a.span == b.span && a.items == b.items; }
bool operator==(const AstValue& a, const AstValue& b) { return a.node == b.node; }
bool operator==(const AstStatement::Assignment& a, const AstStatement::Assignment& b) {
  return a.key == b.key && a.key_span == b.key_span && a.span == b.span && a.value == b.value;
}
bool operator==(const AstStatement::Item& a, const AstStatement::Item& b) {
  return a.span == b.span && a.value == b.value;
}
bool operator==(const AstStatement::Comment& a, const AstStatement::Comment& b) {
  return a.text == b.text && a.span == b.span;
}
bool operator==(const AstStatement& a, const AstStatement& b) { return a.node == b.node; }
bool operator==(const AstFile& a, const AstFile& b) { return a.path == b.path && a.statements == b.statements; }

bool reads_the_same(const AstValue& a, const AstValue& b) {
  if (a.node.index() != b.node.index()) return false;
  if (const auto* sa = a.as_scalar()) return sa->value == b.as_scalar()->value;
  return reads_the_same(a.as_block()->items, b.as_block()->items);
}

bool reads_the_same(const AstStatement& a, const AstStatement& b) {
  if (a.node.index() != b.node.index()) return false;
  if (const auto* x = a.as_assignment()) {
    const auto* y = b.as_assignment();
    return x->key == y->key && reads_the_same(x->value, y->value);
  }
  if (const auto* x = a.as_item()) return reads_the_same(x->value, b.as_item()->value);
  return a.as_comment()->text == b.as_comment()->text;
}

bool reads_the_same(const std::vector<AstStatement>& a, const std::vector<AstStatement>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!reads_the_same(a[i], b[i])) return false;
  return true;
}

namespace {

void render_statements(std::ostream& os, const std::vector<AstStatement>& list) {
  os << '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) os << ", ";
    os << list[i];
  }
  os << ']';
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const AstValue& value) {
  if (const auto* s = value.as_scalar()) return os << "Scalar { value: " << s->value << ", span: " << s->span << " }";
  const auto& b = *value.as_block();
  os << "Block { items: ";
  render_statements(os, b.items);
  return os << ", span: " << b.span << " }";
}

std::ostream& operator<<(std::ostream& os, const AstStatement& statement) {
  if (const auto* a = statement.as_assignment())
    return os << "Assignment { key: \"" << a->key << "\", key_span: " << a->key_span << ", value: " << a->value
              << ", span: " << a->span << " }";
  if (const auto* i = statement.as_item()) return os << "Item { value: " << i->value << ", span: " << i->span << " }";
  const auto* c = statement.as_comment();
  return os << "Comment { text: \"" << c->text << "\", span: " << c->span << " }";
}

std::ostream& operator<<(std::ostream& os, const AstFile& file) {
  os << "AstFile { path: \"" << file.path << "\", statements: ";
  render_statements(os, file.statements);
  return os << " }";
}

}  // namespace kelm::game::eu4::script::parser
