#pragma once
// Whether a block of a script file holds triggers or effects, read from its key and from the kind
// the schema gives its key path. The trigger-case rewrite and the predicate pass of the file merge
// both walk files with it.

#include <algorithm>
#include <cstdint>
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

  // Looks a key path up without copying it into a key first.
  struct PathLess {
    using is_transparent = void;
    bool operator()(std::span<const std::string> a, std::span<const std::string> b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
  };
  using Kinds = std::map<std::vector<std::string>, std::optional<model::semantic::ScopeKind>, PathLess>;

 private:
  std::string file_path_;
  game::eu4::content::ScriptFileKind file_kind_;
  std::shared_ptr<Kinds> kinds_;
};

}  // namespace kelm::merge::structured::trigger_cases
