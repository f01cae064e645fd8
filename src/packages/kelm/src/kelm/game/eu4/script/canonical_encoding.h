#pragma once
// One canonical byte encoding of syntax-tree statements and values, independent of whitespace,
// source positions and comments inside blocks, and the digest text that identities are made of.
// Lengths are unsigned 64-bit big-endian numbers, texts their UTF-8 bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge {

void encode_value(const game::eu4::script::parser::AstValue& value, std::vector<std::uint8_t>& out);
void encode_statement(const game::eu4::script::parser::AstStatement& statement, std::vector<std::uint8_t>& out);

// The BLAKE3 digest of the bytes as 64 lowercase hexadecimal digits.
using platform::hash::blake3_hex;

// `blake3_hex` of a value's or a statement's encoding: the content digests that addresses,
// fingerprints and unions are made of.
std::string value_digest(const game::eu4::script::parser::AstValue& value);
std::string statement_digest(const game::eu4::script::parser::AstStatement& statement);

}  // namespace kelm::merge
