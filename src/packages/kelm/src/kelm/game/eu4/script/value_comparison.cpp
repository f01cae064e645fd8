/*
 * Compares parsed script values by walking both trees side by side with comments skipped, and
 * gives the loose comparison a hash that agrees with it. Loose equality, the hash and the string
 * folding in them all rest on one test of whether a text could lose its quotes, so a change to
 * that test or to the comment skipping must hold in both places. Similarity takes another path:
 * each value is flattened into leaves of path and text, and the two leaf lists are then scored as
 * sets. The exact comparisons are handed to the parser's own routine.
 */
#include "kelm/game/eu4/script/value_comparison.h"

#include <unordered_set>
#include <utility>

#include "kelm/util/ascii.h"

namespace kelm::merge::address_patch::patch {

using game::eu4::script::parser::ScalarValue;

namespace {

using ScalarKind = ScalarValue::Kind;

// Whether a text reads back as the same identifier without its quotes.
bool could_stand_unquoted(std::string_view text) {
  if (text.empty()) return false;
  const char first = text.front();
  // A leading digit or minus keeps the quotes significant, so the string "10" is not loosely equal
  // to an identifier spelled 10.
  if (first == '"' || first == '-' || (first >= '0' && first <= '9')) return false;
  if (util::ascii_iequal(text, "yes") || util::ascii_iequal(text, "no")) return false;
  return text.find_first_of("\t\n\r #={}") == std::string_view::npos;
}

bool scalars_equal(const ScalarValue& a, const ScalarValue& b, bool strict) {
  // Within one kind no quoting question arises: two strings holding "10" are equal, even loosely.
  if (a.kind() == b.kind()) return a.is_bool() ? a.flag() == b.flag() : a.text() == b.text();
  if (strict) return false;
  const bool identifier_and_string = (a.is_identifier() && b.is_string()) || (a.is_string() && b.is_identifier());
  // Loosely foo equals "foo", but any other mix of kinds stays unequal, as does "a b" against an
  // identifier, because the space needs the quotes.
  return identifier_and_string && a.text() == b.text() && could_stand_unquoted(a.text());
}

bool non_comment_lists_equal(std::span<const AstStatement> a, std::span<const AstStatement> b, bool strict) {
  auto i = a.begin();
  auto j = b.begin();
  for (;;) {
    while (i != a.end() && i->is_comment()) ++i;
    while (j != b.end() && j->is_comment()) ++j;
    // Trailing comments are already skipped here, so the lists match only if both run out
    // together; a list that is a mere prefix of the other is unequal.
    if (i == a.end() || j == b.end()) return i == a.end() && j == b.end();
    if (i->kind() != j->kind() || i->key() != j->key() || !values_equal(i->value(), j->value(), strict)) return false;
    ++i;
    ++j;
  }
}

struct LeafPairHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
    const std::size_t h = std::hash<std::string_view>{}(p.first);
    // The first hash is mixed in again by shifts, so swapping path and text changes the result and
    // a pair of two equal texts does not cancel to zero.
    return h ^ (std::hash<std::string_view>{}(p.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

}  // namespace

bool values_equal(const AstValue& a, const AstValue& b, bool strict) {
  if (a.is_block() != b.is_block()) return false;
  if (a.is_block()) return non_comment_lists_equal(a.items(), b.items(), strict);
  return scalars_equal(a.scalar(), b.scalar(), strict);
}

bool statement_equal_loose(const AstStatement& a, const AstStatement& b) {
  if (a.kind() != b.kind()) return false;
  if (a.is_comment()) return true;
  return a.key() == b.key() && values_equal(a.value(), b.value(), false);
}

bool statement_lists_equal(std::span<const AstStatement> a, std::span<const AstStatement> b) {
  return non_comment_lists_equal(a, b, false);
}

bool statement_equal_exact(const AstStatement& a, const AstStatement& b) {
  return game::eu4::script::parser::reads_the_same(a, b);
}

bool value_equal_exact(const AstValue& a, const AstValue& b) { return game::eu4::script::parser::reads_the_same(a, b); }

std::size_t loose_value_hash(const AstValue& value) {
  auto mix = [](std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); };
  if (value.is_scalar()) {
    const ScalarValue& s = value.scalar();
    // Booleans compare by flag alone, so their text must stay out of the hash.
    if (s.is_bool()) return s.flag() ? 0x59u : 0x4Eu;
    ScalarKind kind = s.kind();
    // This mirrors scalars_equal: without it foo and "foo" would be loosely equal yet land in
    // different buckets, and a search would miss the match.
    if (kind == ScalarKind::String && could_stand_unquoted(s.text())) kind = ScalarKind::Identifier;
    return mix(static_cast<std::size_t>(kind), std::hash<std::string_view>{}(s.text()));
  }
  std::size_t h = 0xB10C;
  for (const AstStatement& s : value.items()) {
    if (s.is_comment()) continue;
    h = mix(h, static_cast<std::size_t>(s.kind()));
    h = mix(h, std::hash<std::string_view>{}(s.key()));
    h = mix(h, loose_value_hash(s.value()));
  }
  return h;
}

// For example, { a = 1 b } gives "b[aa=s:1;is:b;]": the first a marks an assignment, the second is
// its key.
void item_signature(const AstValue& value, std::string& out) {
  if (value.is_scalar()) {
    out += "s:";
    out += value.scalar().text_view();
    return;
  }
  out += "b[";
  for (const AstStatement& s : value.items()) {
    if (s.is_comment()) continue;
    if (s.is_assignment()) {
      out += 'a';
      out += s.key();
      out += '=';
    } else {
      out += 'i';
    }
    item_signature(s.value(), out);
    out += ';';
  }
  out += ']';
}

void flatten_value_leaves(const AstValue& value, std::string_view prefix, std::vector<ValueLeaf>& out) {
  if (value.is_scalar()) {
    out.push_back(ValueLeaf{std::string(prefix), std::string(value.scalar().text_view())});
    return;
  }
  // { a = { b = 1 } c } gives the leaves "a::b" with text "1" and "__item__::s:c" with text "s:c".
  // An empty block adds no leaf.
  for (const AstStatement& s : value.items()) {
    if (s.is_assignment()) {
      std::string path(prefix);
      if (!path.empty()) path += "::";
      path += s.key();
      flatten_value_leaves(s.value(), path, out);
    } else if (s.is_item()) {
      std::string signature;
      item_signature(s.value(), signature);
      std::string path(prefix);
      path += prefix.empty() ? "__item__::" : "::__item__::";
      path += signature;
      out.push_back(ValueLeaf{std::move(path), std::move(signature)});
    }
  }
}

std::optional<float> value_similarity(const AstValue& a, const AstValue& b) {
  std::vector<ValueLeaf> leaves_a;
  std::vector<ValueLeaf> leaves_b;
  flatten_value_leaves(a, "", leaves_a);
  flatten_value_leaves(b, "", leaves_b);
  return leaves_similarity(leaves_a, leaves_b);
}

std::optional<float> leaves_similarity(std::span<const ValueLeaf> leaves_a, std::span<const ValueLeaf> leaves_b) {
  if (leaves_a.empty() || leaves_b.empty()) return std::nullopt;
  const float ratio = static_cast<float>(leaves_a.size()) / static_cast<float>(leaves_b.size());
  // A ratio of exactly 0.5 or 2 still passes.
  if (ratio < 0.5f || ratio > 2.0f) return std::nullopt;

  std::unordered_set<std::string_view> paths_a;
  std::unordered_set<std::pair<std::string_view, std::string_view>, LeafPairHash> pairs_a;
  for (const ValueLeaf& leaf : leaves_a) {
    paths_a.insert(leaf.path);
    pairs_a.emplace(leaf.path, leaf.text);
  }
  std::unordered_set<std::string_view> paths_b;
  for (const ValueLeaf& leaf : leaves_b) paths_b.insert(leaf.path);

  std::size_t shared = 0;
  for (std::string_view path : paths_b) shared += paths_a.count(path);
  const std::size_t united = paths_a.size() + paths_b.size() - shared;
  const float jaccard = static_cast<float>(shared) / static_cast<float>(united);
  // Passing this also proves that at least one path is shared, so the division by the shared count
  // below cannot be by zero.
  if (jaccard < 0.3f) return std::nullopt;

  std::size_t matching = 0;
  // Repeated leaves of b each count while those of a were merged, so the order of arguments
  // matters: x = 1 against x = 1 x = 1 scores 0.5 + 0.5 * 2 / 1 = 1.5, the reverse 1.
  for (const ValueLeaf& leaf : leaves_b) matching += pairs_a.count({leaf.path, leaf.text});
  return 0.5f * jaccard + 0.5f * static_cast<float>(matching) / static_cast<float>(shared);
}

}  // namespace kelm::merge::address_patch::patch
