#include "kelm/game/eu4/cultures/culture_fold.h"

#include <fmt/format.h>

#include <unordered_map>
#include <utility>

#include "kelm/game/eu4/cultures/culture_hierarchy.h"

namespace kelm::game::eu4::cultures {
namespace {

using script::parser::AstStatement;
using script::parser::AstValue;

bool is_group_block(const AstStatement& statement) {
  return statement.is_assignment() && statement.value().is_block();
}

// What the fold knows of the module before it changes anything. Entries point into the file's
// group blocks, which stay in place until the rebuild.
struct FoldIndex {
  std::vector<std::string> group_order;                        // groups by first occurrence
  std::unordered_map<std::string, std::size_t> first_position;  // group -> its first top-level position
  std::vector<std::pair<const AstStatement*, std::size_t>> entries;  // (statement, group's place in group_order)
  std::map<std::pair<std::size_t, std::string>, std::size_t> group_fields;  // (group, key) -> last entry
  std::unordered_map<std::string, std::size_t> cultures;                    // culture -> last entry
  std::map<std::string, std::vector<std::string>> groups_of;                // culture -> groups, in file order
  std::vector<std::size_t> blocks_of_slot;  // top-level blocks of each group
  std::size_t group_blocks = 0;
  std::size_t culture_entries = 0;

  explicit FoldIndex(const std::vector<AstStatement>& statements) {
    for (std::size_t i = 0; i < statements.size(); ++i) {
      if (!is_group_block(statements[i])) continue;
      ++group_blocks;
      const std::string group(statements[i].key());
      const auto [found, first] = first_position.try_emplace(group, i);
      if (first) group_order.push_back(group);
      const std::size_t slot = group_slot(group);
      if (slot == blocks_of_slot.size()) blocks_of_slot.push_back(0);
      ++blocks_of_slot[slot];
      for (const AstStatement& member : statements[i].value().items()) add_entry(member, slot, group);
    }
  }

  bool nothing_to_fold() const {
    if (group_order.size() != group_blocks || cultures.size() != culture_entries) return false;
    for (const auto& [culture, groups] : groups_of)
      if (groups.size() != 1) return false;
    return true;
  }

 private:
  std::unordered_map<std::string, std::size_t> slots_;

  std::size_t group_slot(const std::string& group) {
    return slots_.try_emplace(group, slots_.size()).first->second;
  }

  void add_entry(const AstStatement& member, std::size_t slot, const std::string& group) {
    const std::size_t entry = entries.size();
    entries.emplace_back(&member, slot);
    if (!member.is_assignment()) return;
    std::string key(member.key());
    if (is_culture_metadata_key(key) || member.value().is_scalar()) {
      group_fields.insert_or_assign(std::pair{slot, std::move(key)}, entry);
      return;
    }
    ++culture_entries;
    cultures.insert_or_assign(key, entry);
    auto& groups = groups_of[std::move(key)];
    if (groups.empty() || groups.back() != group) groups.push_back(group);
  }
};

// Whether an entry survives: group fields and cultures only at their last place.
bool survives(const FoldIndex& index, std::size_t entry) {
  const auto& [statement, slot] = index.entries[entry];
  if (!statement->is_assignment()) return true;
  const std::string key(statement->key());
  if (const auto field = index.group_fields.find(std::pair{slot, key}); field != index.group_fields.end())
    return field->second == entry;
  if (const auto culture = index.cultures.find(key); culture != index.cultures.end()) return culture->second == entry;
  return true;
}

}  // namespace

std::vector<std::string> culture_redefinition_warnings(const std::map<std::string, std::vector<std::string>>& groups_of) {
  std::vector<std::string> warnings;
  for (const auto& [culture, groups] : groups_of) {
    if (groups.size() < 2) continue;
    std::string earlier;
    for (std::size_t i = 0; i + 1 < groups.size(); ++i) {
      if (i > 0) earlier += ", ";
      earlier += fmt::format("`{}`", groups[i]);
    }
    warnings.push_back(fmt::format("culture `{}` is redefined by a later file in group `{}`; it overrides the earlier "
                                   "definition in {}",
                                   culture, groups.back(), earlier));
  }
  return warnings;
}

std::vector<std::string> fold_culture_redefinitions(script::parser::AstFile& file) {
  const FoldIndex index(file.statements);
  if (index.nothing_to_fold()) return {};
  auto warnings = culture_redefinition_warnings(index.groups_of);

  // Only a group that had several blocks or lost an entry is rebuilt; copying every culture of a
  // large module would cost more than the fold itself.
  std::vector<bool> rebuilt(index.group_order.size());
  std::vector<bool> kept(index.entries.size());
  for (std::size_t entry = 0; entry < index.entries.size(); ++entry) {
    kept[entry] = survives(index, entry);
    const std::size_t slot = index.entries[entry].second;
    if (!kept[entry] || index.blocks_of_slot[slot] > 1) rebuilt[slot] = true;
  }
  std::vector<std::vector<AstStatement>> survivors(index.group_order.size());
  for (std::size_t entry = 0; entry < index.entries.size(); ++entry) {
    const auto& [statement, slot] = index.entries[entry];
    if (kept[entry] && rebuilt[slot]) survivors[slot].push_back(*statement);
  }

  std::vector<AstStatement> statements = std::move(file.statements);
  file.statements.clear();
  file.statements.reserve(statements.size());
  std::size_t slot = 0;  // groups reach their first position in the order they were first seen
  for (std::size_t i = 0; i < statements.size(); ++i) {
    AstStatement& statement = statements[i];
    if (!is_group_block(statement)) {
      file.statements.push_back(std::move(statement));
      continue;
    }
    if (index.first_position.at(std::string(statement.key())) != i) continue;
    if (!rebuilt[slot]) {
      ++slot;
      file.statements.push_back(std::move(statement));
      continue;
    }
    AstValue block = AstValue::block(std::move(survivors[slot++]), statement.value().span());
    file.statements.push_back(AstStatement::assignment(statement.key(), statement.key_span(), std::move(block), statement.span()));
  }
  return warnings;
}

}  // namespace kelm::game::eu4::cultures
