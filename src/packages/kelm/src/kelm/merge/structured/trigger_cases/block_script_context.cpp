/*
 * Decides whether a block holds triggers or effects: by its key where the key is a known one, else
 * by the schema kind of its key path, else by the parent's context. `BlockKindMemo` supplies that
 * kind by walking a tree of keys and asking the schema at a node not asked before. The trees sit
 * in a thread-local list by file path, so a later memo for the same path can start with the
 * answers already found. Nodes change without a lock.
 */
#include "kelm/merge/structured/trigger_cases/block_script_context.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/reference/scope_resolution.h"

namespace kelm::merge::structured::trigger_cases {
namespace {

using model::semantic::ScopeKind;

// The lookup lowers the block's key first, so an entry with a capital letter in these lists would
// not match.
constexpr std::array<std::string_view, 11> kTriggerKeys{"limit", "allow", "trigger", "potential", "condition",
                                                        "hidden_trigger", "and", "or", "not", "nor", "nand"};
constexpr std::array<std::string_view, 12> kEffectKeys{"after",  "effect",    "on_add",         "on_end",
                                                       "option", "on_start",  "immediate",      "on_remove",
                                                       "on_monthly", "hidden_effect", "country_event", "province_event"};
constexpr std::array<std::string_view, 3> kBranchKeys{"if", "else", "else_if"};

bool among(std::span<const std::string_view> keys, std::string_view key) {
  return std::ranges::find(keys, key) != keys.end();
}

// A kind depends on nothing but the file's path and the key path, and the inputs of one merge
// unit, lowered one after another on one thread, ask the same ones: the thread keeps the kinds of
// the last few paths it saw.
constexpr std::size_t kRecentPaths = 4;

std::shared_ptr<BlockKindMemo::KeyNode> recent_kinds(const std::string& path) {
  thread_local std::vector<std::pair<std::string, std::shared_ptr<BlockKindMemo::KeyNode>>> recent;
  const auto hit = std::ranges::find(recent, path, [](const auto& entry) -> const std::string& { return entry.first; });
  if (hit != recent.end()) {
    // Moves the hit to the back, which keeps the least recently used path in front: a hit on b
    // turns a, b, c, d into a, c, d, b.
    std::rotate(hit, hit + 1, recent.end());
    return recent.back().second;
  }
  // Dropping the front entry releases just the list's share; a memo that still holds the tree
  // keeps it alive.
  if (recent.size() == kRecentPaths) recent.erase(recent.begin());
  recent.emplace_back(path, std::make_shared<BlockKindMemo::KeyNode>());
  return recent.back().second;
}

}  // namespace

ScriptContext block_script_context(ScriptContext parent, std::string_view key, std::optional<ScopeKind> block_kind) {
  std::string lower(key);
  std::ranges::transform(lower, lower.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  if (among(kTriggerKeys, lower)) return ScriptContext::Trigger;
  // A branch takes its meaning from where it stands: inside triggers it stays a trigger block,
  // while under an effect or undetermined parent it counts as effects.
  if (among(kBranchKeys, lower)) return parent == ScriptContext::Trigger ? ScriptContext::Trigger : ScriptContext::Effect;
  if (among(kEffectKeys, lower)) return ScriptContext::Effect;
  if (!block_kind) return parent;
  switch (*block_kind) {
    case ScopeKind::Trigger: return ScriptContext::Trigger;
    case ScopeKind::Event:
    case ScopeKind::EffectBody:
    case ScopeKind::Effect: return ScriptContext::Effect;
    default: return parent;
  }
}

// `file_kind_` and `kinds_` are computed from `file_path_`, so that field has to stay declared
// first.
BlockKindMemo::BlockKindMemo(std::string file_path)
    : file_path_(std::move(file_path)),
      file_kind_(game::eu4::script::classify_script_file(file_path_)),
      kinds_(recent_kinds(file_path_)) {}

std::optional<ScopeKind> BlockKindMemo::kind(std::span<const std::string> key_path) {
  KeyNode* node = kinds_.get();
  for (const std::string& key : key_path) {
    auto at = node->next.find(std::string_view(key));
    if (at == node->next.end()) at = node->next.emplace(key, std::make_unique<KeyNode>()).first;
    node = at->second.get();
  }
  // `asked` is kept apart from `kind` because the schema may answer with no kind, and that answer
  // is remembered too.
  if (!node->asked) {
    const std::vector<std::string_view> chain(key_path.begin(), key_path.end());
    node->kind = game::eu4::script::reference::script_container_scope_kind(file_kind_, file_path_, chain);
    node->asked = true;
  }
  return node->kind;
}

}  // namespace kelm::merge::structured::trigger_cases
