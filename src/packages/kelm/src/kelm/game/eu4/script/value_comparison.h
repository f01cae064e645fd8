#pragma once
// The strengths in which the address-patch merge compares script: exactly (did a statement
// change at all), loosely (do two occurrences mean the same, even when one quotes a word the
// other does not) and by similarity (is a block that moved to another key still the same
// block). Spans never count here.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::merge::address_patch::patch {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;

// Blocks compare their statements without comments, position by position; scalars their kind
// and text. Loosely (`strict` false) an identifier also equals a string of the same text when
// that text could stand unquoted.
bool values_equal(const AstValue& a, const AstValue& b, bool strict);
// Two comments are equal whatever their texts.
bool statement_equal_loose(const AstStatement& a, const AstStatement& b);
// The lists without their comments, pairwise loosely equal.
bool statement_lists_equal(std::span<const AstStatement> a, std::span<const AstStatement> b);
// Kinds, keys, texts and comments in place.
bool statement_equal_exact(const AstStatement& a, const AstStatement& b);
bool value_equal_exact(const AstValue& a, const AstValue& b);

// A hash that loosely equal values share (comments left out; a string that could stand unquoted
// hashes as the identifier), so that searches for a loosely equal value can go through buckets.
std::size_t loose_value_hash(const AstValue& value);

// A compact text of a value: "s:" and a scalar's text (whatever its kind), or "b[" and each
// non-comment statement ("a" key "=" value, or "i" value, then ";") and "]".
void item_signature(const AstValue& value, std::string& out);

struct ValueLeaf {
  std::string path;
  std::string text;
  friend bool operator==(const ValueLeaf&, const ValueLeaf&) = default;
};
// The scalars of a value with the "::"-joined keys that lead to them, in document order; a list
// item is one leaf under "__item__::" and its signature.
void flatten_value_leaves(const AstValue& value, std::string_view prefix, std::vector<ValueLeaf>& out);

// Half the Jaccard index of the two leaf-path sets plus half the share of shared paths that
// also agree in text; none when either side has no leaf, the leaf counts differ more than
// twofold, or the paths overlap below 0.3. Repeats count, so a score can pass 1.
std::optional<float> value_similarity(const AstValue& a, const AstValue& b);
// The same score from leaves flattened beforehand, for callers that compare one value with many.
std::optional<float> leaves_similarity(std::span<const ValueLeaf> a, std::span<const ValueLeaf> b);

}  // namespace kelm::merge::address_patch::patch
