#pragma once
// The language server's table from a definition's mod id and game path back to the file on
// disk, filled while the workspace is indexed and read by the location requests.

#include "kelm/model/game_path/game_path.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelm::game::eu4::editor::workspace {

// An insertion that would map one mod id and game path to two different files.
struct WorkspaceFileConflict {
  std::string mod_id;
  model::game_path::GamePathBuf relative_path;  // as stored
  std::filesystem::path existing_path;
  std::filesystem::path new_path;

  // "{relative_path} of {mod_id} is both {existing_path} and {new_path}"
  std::string display() const;
};

class WorkspaceFiles {
 public:
  // A second insertion of the same file (paths equal component by component) is kept silent;
  // one of a different file is refused and the first stays.
  std::expected<void, WorkspaceFileConflict> insert(std::string_view mod_id, model::game_path::GamePathBuf relative_path,
                                                    std::filesystem::path path);

  // Keys compare exactly, byte by byte.
  const std::filesystem::path* get(std::string_view mod_id, std::string_view relative_path) const;

  friend bool operator==(const WorkspaceFiles&, const WorkspaceFiles&) = default;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct Entry {
    model::game_path::GamePathBuf relative_path;
    std::filesystem::path path;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  using Inner = std::unordered_map<std::string, Entry, TextHash, std::equal_to<>>;
  std::unordered_map<std::string, Inner, TextHash, std::equal_to<>> mods_;
};

}  // namespace kelm::game::eu4::editor::workspace
