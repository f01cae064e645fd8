/*
 * Turns syntax-tree statements and values into tagged bytes and hashes them. The statement and
 * value encoders call each other down the tree and append to the caller's buffer; the digest
 * functions run them on an empty one. Texts and blocks carry a length, so neighbouring parts
 * cannot run together into the same bytes. Changing a tag or the order of the writes changes the
 * digests.
 */
#include "kelm/game/eu4/script/canonical_encoding.h"

#include <algorithm>

#include "kelm/game/eu4/script/parser/ast_view.h"

namespace kelm::merge {

namespace ast = kernel::tree::ast;

namespace {

// The highest byte goes first: a length of 258 becomes six zero bytes, then 01 and 02.
void put_length(std::uint64_t length, std::vector<std::uint8_t>& out) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
}

void put_text(std::string_view text, std::vector<std::uint8_t>& out) {
  put_length(text.size(), out);
  out.insert(out.end(), text.begin(), text.end());
}

std::uint8_t scalar_tag(ast::ScalarKind kind) {
  switch (kind) {
    case ast::ScalarKind::Identifier:
      return 0x10;
    case ast::ScalarKind::String:
      return 0x11;
    case ast::ScalarKind::Number:
      return 0x12;
    case ast::ScalarKind::Bool:
      return 0x13;
  }
  return 0x10;
}

}  // namespace

void encode_value(const ast::AstValue& value, std::vector<std::uint8_t>& out) {
  if (ast::is_block(value)) {
    const auto statements = ast::statements(value);
    out.push_back(0x02);
    // The count skips comments just as the loop below does: two assignments and a comment give
    // length 2, the same bytes as without the comment.
    put_length(static_cast<std::uint64_t>(std::count_if(statements.begin(), statements.end(),
                                                         [](const auto& s) { return !ast::is_comment(s); })),
               out);
    for (const auto& s : statements)
      if (!ast::is_comment(s)) encode_statement(s, out);
    return;
  }
  const ast::ScalarKind kind = ast::scalar_kind(value);
  out.push_back(0x01);
  out.push_back(scalar_tag(kind));
  if (kind == ast::ScalarKind::Bool)
    out.push_back(ast::scalar_flag(value) ? 0x01 : 0x00);
  else
    put_text(ast::scalar_text(value), out);
}

void encode_statement(const ast::AstStatement& statement, std::vector<std::uint8_t>& out) {
  if (ast::is_assignment(statement)) {
    out.push_back(0x20);
    put_text(ast::key(statement), out);
    encode_value(ast::value(statement), out);
  } else if (ast::is_item(statement)) {
    out.push_back(0x21);
    encode_value(ast::value(statement), out);
  } else {
    // Blocks skip their comments before calling here, so this branch serves a comment passed in
    // directly.
    out.push_back(0x22);
    put_text(ast::comment_text(statement), out);
  }
}

std::string value_digest(const ast::AstValue& value) {
  std::vector<std::uint8_t> bytes;
  encode_value(value, bytes);
  return blake3_hex(bytes);
}

std::string statement_digest(const ast::AstStatement& statement) {
  std::vector<std::uint8_t> bytes;
  encode_statement(statement, bytes);
  return blake3_hex(bytes);
}

}  // namespace kelm::merge
