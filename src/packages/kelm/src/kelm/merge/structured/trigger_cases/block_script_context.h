#pragma once
// Whether a block of a script file holds triggers or effects, read from its key and from the kind
// the schema gives its key path. The trigger-case rewrite and the predicate pass of the file merge
// both walk files with it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::merge::structured::trigger_cases {

enum class ScriptContext : std::uint8_t { Undetermined, Trigger, Effect };

ScriptContext block_script_context(ScriptContext parent, std::string_view key,
                                   std::optional<model::semantic::ScopeKind> block_kind);

// The schema's block kinds of the key paths of one file, each asked once. The memos a thread makes
// for one path share what they learnt; a memo stays on the thread that made it.
class BlockKindMemo {
 public:
  explicit BlockKindMemo(std::string file_path);
  std::optional<model::semantic::ScopeKind> kind(std::span<const std::string> key_path);

  // The key paths asked so far as a tree of keys: a lookup walks the path one key at a time and
  // allocates nothing.
  struct KeyNode {
    bool asked = false;
    std::optional<model::semantic::ScopeKind> kind;
    std::map<std::string, std::unique_ptr<KeyNode>, std::less<>> next;
  };

 private:
  std::string file_path_;
  game::eu4::content::ScriptFileKind file_kind_;
  std::shared_ptr<KeyNode> kinds_;
};

}  // namespace kelm::merge::structured::trigger_cases
