/*
 * Gives statements identities that hold when unrelated siblings change. A value is fed to the
 * hasher recursively as tagged pieces, and the digest serves as the name of a list item that has
 * no key. One pass over a list then numbers equal keys and equal digests separately, in list
 * order.
 */
#include "kelm/merge/structured/trivia/sibling_identity.h"

#include <map>
#include <string_view>

namespace kelm::merge::structured::trivia {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using game::eu4::script::parser::ScalarValue;
using platform::hash::Blake3Digest;
using platform::hash::Blake3Hasher;

namespace {

void put_byte(Blake3Hasher& h, std::uint8_t byte) { h.update(std::span<const std::uint8_t>(&byte, 1)); }

void put_text(Blake3Hasher& h, std::string_view text) {
  // The length goes before the text so that bytes inside a text cannot pass for a tag or for the
  // next text. A size of 258 gives six zero bytes, then 1 and 2.
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(std::uint64_t{text.size()} >> (56 - 8 * i));
  h.update(std::span<const std::uint8_t>(length, 8));
  h.update(text);
}

void hash_value(Blake3Hasher& h, const AstValue& value) {
  if (value.is_block()) {
    put_byte(h, 0x01);
    for (const AstStatement& child : value.items()) {
      // Editing a comment inside a block therefore leaves the block's identity as it was.
      if (child.is_comment()) continue;
      if (child.is_assignment()) {
        put_byte(h, 0x03);
        put_text(h, child.key());
      } else {
        put_byte(h, 0x04);
      }
      hash_value(h, child.value());
    }
    // Without the closing tag `{ { a } b }` and `{ { a b } }` would feed the same bytes.
    put_byte(h, 0x02);
    return;
  }
  const ScalarValue& scalar = value.scalar();
  put_byte(h, 0x00);
  switch (scalar.kind()) {
    case ScalarValue::Kind::Identifier:
      // The kind tag keeps the number `1` apart from the string `"1"`.
      put_byte(h, 0x05);
      return put_text(h, scalar.text());
    case ScalarValue::Kind::String:
      put_byte(h, 0x06);
      return put_text(h, scalar.text());
    case ScalarValue::Kind::Number:
      put_byte(h, 0x07);
      return put_text(h, scalar.text());
    case ScalarValue::Kind::Bool:
      put_byte(h, 0x08);
      return put_byte(h, scalar.flag() ? 1 : 0);
  }
}

}  // namespace

Blake3Digest value_identity_digest(const AstValue& value) {
  Blake3Hasher hasher;
  hash_value(hasher, value);
  return hasher.finalize();
}

std::vector<std::optional<SiblingIdentity>> sibling_identities(std::span<const AstStatement> statements) {
  std::vector<std::optional<SiblingIdentity>> out;
  out.reserve(statements.size());
  std::map<std::string_view, std::uint64_t> keys;
  std::map<Blake3Digest, std::uint64_t> values;
  for (const AstStatement& s : statements) {
    if (s.is_comment()) {
      // The empty entry keeps the result's indexes in step with the input's.
      out.emplace_back();
    } else if (s.is_assignment()) {
      // The keys `a`, `b`, `a` get occurrences 0, 0 and 1.
      out.push_back(SiblingIdentity{std::string(s.key()), keys[s.key()]++});
    } else {
      const Blake3Digest digest = value_identity_digest(s.value());
      out.push_back(SiblingIdentity{digest, values[digest]++});
    }
  }
  return out;
}

IdentityPath push_identity(const IdentityPath& path, SiblingIdentity identity) {
  IdentityPath out(path);
  out.push_back(std::move(identity));
  return out;
}

}  // namespace kelm::merge::structured::trivia
