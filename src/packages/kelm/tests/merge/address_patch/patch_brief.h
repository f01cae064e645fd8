/*
 * Turns patches into short strings so that tests can compare whole patch lists as text. The brief
 * function picks the format by patch kind and builds on small helpers for values, statements and
 * addresses, which print through one_line. Layout differences in the source text therefore do not
 * reach the result.
 */
#pragma once
// A patch on one short line, for tables of expected patch lists.

#include <string>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "merge/address_patch/script_fixture.h"

namespace kelm::merge::address_patch::testing {

// one_line prints statements, not values, so the value is wrapped in a keyless list item first.
inline std::string value_text(const AstValue& value) {
  std::vector<AstStatement> one;
  one.push_back(AstStatement::item(value, {}));
  return one_line(one);
}

inline std::string statement_text(const AstStatement& statement) { return one_line({statement}); }

// Path {"a", "b"} with key "k" gives "a/b/k". An empty key leaves the trailing slash, so a block
// item patch at {"x"} shows "x/".
inline std::string at(const patch::PatchPath& path, const std::string& key) {
  std::string out;
  for (const std::string& segment : path) out += segment + "/";
  return out + key;
}

// "set p/k 1 -> 2", "remove p/k", "insert p/k = {...}", "append p/k v #id slot:ordinal",
// "drop p/k v #id @position", "replace p/k: old -> new", "+item p v", "-item p v",
// "rename p/old -> new".
inline std::string brief(const patch::ClausewitzPatch& patch) {
  using namespace patch;
  if (const auto* p = std::get_if<SetValue>(&patch))
    return "set " + at(p->path, p->key) + " " + value_text(p->old_value) + " -> " + value_text(p->new_value);
  if (const auto* p = std::get_if<RemoveNode>(&patch)) return "remove " + at(p->path, p->key);
  // The statement prints its own key as well, so the key appears twice, as in "insert y y = { a =
  // 1 b = 2 }".
  if (const auto* p = std::get_if<InsertNode>(&patch)) return "insert " + at(p->path, p->key) + " " + statement_text(p->statement);
  // Value c with identity ordinal 0, slot 2 and target ordinal 1 under a top-level k reads "append
  // k c #0 2:1".
  if (const auto* p = std::get_if<AppendListItem>(&patch))
    return "append " + at(p->path, p->key) + " " + value_text(p->value) + " #" +
           std::to_string(p->target_occurrence.identity_ordinal) + " " +
           std::to_string(p->target_occurrence.insertion.source_slot) + ":" +
           std::to_string(p->target_occurrence.insertion.target_ordinal);
  if (const auto* p = std::get_if<RemoveListItem>(&patch))
    return "drop " + at(p->path, p->key) + " " + value_text(p->value) + " #" +
           std::to_string(p->source_occurrence.identity_ordinal) + " @" +
           std::to_string(p->source_occurrence.source_ordinal);
  if (const auto* p = std::get_if<ReplaceBlock>(&patch))
    return "replace " + at(p->path, p->key) + ": " + statement_text(p->old_statement) + " -> " +
           statement_text(p->new_statement);
  if (const auto* p = std::get_if<AppendBlockItem>(&patch)) return "+item " + at(p->path, "") + " " + value_text(p->value);
  if (const auto* p = std::get_if<RemoveBlockItem>(&patch)) return "-item " + at(p->path, "") + " " + value_text(p->value);
  // Rename is what remains after the checks above. std::get throws std::bad_variant_access for
  // another kind, so a new patch kind needs its own branch before this line.
  const auto& r = std::get<Rename>(patch);
  return "rename " + at(r.path, r.old_key) + " -> " + r.new_key;
}

// Keeps the order of the patches, so comparing two results also checks their order.
inline std::vector<std::string> briefs(const std::vector<patch::ClausewitzPatch>& patches) {
  std::vector<std::string> out;
  for (const auto& p : patches) out.push_back(brief(p));
  return out;
}

}  // namespace kelm::merge::address_patch::testing
