/*
 * Answers the walker's schema questions by calling the `cwt` functions and converting their
 * results to scope kinds and registry scope types. Block kinds of key chains take a longer path:
 * the game path is parsed, a binary key is built from what the answer depends on, and a per-thread
 * memo is asked before the rules are. The memo and the key buffer are thread-local, so lookups
 * need no lock.
 */
#include "kelm/game/eu4/script/walker/schema_seam.h"

#include <cstdint>
#include <string>
#include <vector>

#include "kelm/game/eu4/cwt/block_kind.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/cwt/scope_keys.h"
#include "kelm/game/eu4/script/walker/chain_kind_memo.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/model/scope/base_scope.h"

namespace kelm::game::eu4::script::walker {

namespace {

using model::semantic::ScopeKind;

// The schema side numbers its kinds as the scope kinds do; 9 is its "undecided".
BlockKind from_schema(cwt::BlockKind kind) {
  switch (kind) {
    case cwt::BlockKind::Trigger: return ScopeKind::Trigger;
    case cwt::BlockKind::Effect: return ScopeKind::Effect;
    // Modifier blocks come back as plain `Block`, so callers cannot tell them apart by kind.
    case cwt::BlockKind::Modifier: return ScopeKind::Block;
    case cwt::BlockKind::Undecided: break;
  }
  // Undecided ends here, as would a value outside the enumerators.
  return std::nullopt;
}

std::optional<model::scope::ScopeType> from_schema(std::optional<cwt::BaseScope> scope) {
  if (!scope) return std::nullopt;
  const auto base = model::scope::base_scopes();
  return *scope == cwt::BaseScope::Country ? base.country : base.province;
}

// Enough for the distinct chains of the largest folders of a playset; a few hundred kilobytes.
constexpr std::size_t kChainKindMemoCapacity = 4096;

// The length takes four bytes, so `option` adds ten. Without it the chains `ab`, `c` and `a`, `bc`
// would both append `abc` and share an answer.
void append_sized(std::string& out, std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out.append(text);
}

// Everything the kind of a chain depends on: the query, the file kind, the root types of the path
// (the path itself matters only through them, so files of one folder share answers) and the keys.
// Texts are length-prefixed, so no two questions share a key.
void chain_kind_key(std::string& out, const SchemaQuery& query, std::string_view file_kind,
                    model::game_path::GamePath path, std::span<const std::string_view> chain) {
  out.clear();
  // The serial keeps answers of different queries apart, since one thread's memo serves whichever
  // query is passed in.
  const std::uint64_t serial = query.serial();
  out.append(reinterpret_cast<const char*>(&serial), sizeof serial);
  const std::vector<std::size_t> roots = query.roots_for_path(path);
  // The count marks where the root positions end and the file kind begins. With one root, file
  // kind `events` and the chain `option`, the key has 8 + 4 + 4 + 10 + 10 = 36 bytes.
  const auto root_count = static_cast<std::uint32_t>(roots.size());
  out.append(reinterpret_cast<const char*>(&root_count), sizeof root_count);
  for (const std::size_t root : roots) {
    const auto position = static_cast<std::uint32_t>(root);
    out.append(reinterpret_cast<const char*>(&position), sizeof position);
  }
  append_sized(out, file_kind);
  for (const std::string_view key : chain) append_sized(out, key);
}

// Runs only on a memo miss, so the key strings are copied just for questions not currently
// remembered.
BlockKind uncached_chain_block_kind(const SchemaQuery& query, std::string_view file_kind,
                                    model::game_path::GamePath path, std::span<const std::string_view> chain) {
  const std::vector<std::string> keys(chain.begin(), chain.end());
  return from_schema(cwt::chain_block_kind(query, file_kind, path, keys));
}

}  // namespace

// The pointer is the address of a shared query, so callers must not delete it.
const SchemaQuery* embedded_schema_query() { return &cwt::cwt_query(); }

BlockKind chain_block_kind(const SchemaQuery& query, std::string_view file_kind, std::string_view path,
                           std::span<const std::string_view> chain) {
  if (chain.empty()) return std::nullopt;
  const auto game_path = model::game_path::GamePath::parse(path);
  if (!game_path) return std::nullopt;
  // Both objects outlive the call: `memo` keeps its answers, including "no kind", and `key` keeps
  // its buffer for the next question.
  thread_local ChainKindMemo memo(kChainKindMemoCapacity);
  thread_local std::string key;
  chain_kind_key(key, query, file_kind, *game_path, chain);
  // `find_or_add` calls the lambda before it returns, so capturing the arguments by reference is
  // sound.
  return memo.find_or_add(key, [&] { return uncached_chain_block_kind(query, file_kind, *game_path, chain); });
}

// Not memoized: each call parses the path and copies the chain. An empty chain is passed on,
// unlike in `chain_block_kind`.
bool is_rule_field_key(const SchemaQuery& query, std::string_view path, std::span<const std::string_view> chain) {
  const auto game_path = model::game_path::GamePath::parse(path);
  if (!game_path) return false;
  const std::vector<std::string> keys(chain.begin(), chain.end());
  return cwt::is_rule_field_key(query, *game_path, keys);
}

BlockKind root_field_block_kind(const SchemaQuery& query, std::string_view file_kind, std::string_view key) {
  return from_schema(cwt::root_field_block_kind(query, file_kind, key));
}

// Takes no query, so the answer depends on the file kind and key alone.
BlockKind known_block_kind(std::string_view file_kind, std::string_view key) {
  return from_schema(cwt::known_block_kind(file_kind, key));
}

// The optional scope selects the second `from_schema` overload, which keeps an unknown key as
// none.
std::optional<model::scope::ScopeType> iterator_scope_type(std::string_view key) {
  return from_schema(cwt::iterator_scope_type(key));
}

std::optional<model::scope::ScopeType> scope_changer_target_type(std::string_view key) {
  return from_schema(cwt::scope_changer_target_type(key));
}

bool is_country_tag(std::string_view text) { return cwt::is_country_tag(text); }

bool is_geographic_group_name(std::string_view key) { return cwt::is_geographic_group_name(key); }

}  // namespace kelm::game::eu4::script::walker
