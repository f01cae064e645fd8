#pragma once
// Files that the game never reads because a later contributor (a mod loaded after the game or
// after another mod) ships a file at the same game path: the game loads only the last of them,
// so nothing the others define there is in effect, and two of them never define one name twice.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kelm/model/semantic/semantic_index.h"
#include "kelm/util/ascii.h"

namespace kelm::game::eu4::analysis {

struct ContributedFile {
  std::string_view contributor;
  std::string_view path;  // game path; compared without ASCII case, as the game finds files
  std::uint64_t rank = 0;  // load position of the contributor: a higher rank loads later
};

class ReplacedFiles {
 public:
  ReplacedFiles() = default;
  explicit ReplacedFiles(std::span<const ContributedFile> files) {
    std::unordered_map<std::string, std::uint64_t> last;  // lower-cased path to the highest rank
    for (const ContributedFile& file : files) {
      auto [it, fresh] = last.try_emplace(util::ascii_lowercase(file.path), file.rank);
      if (!fresh && file.rank > it->second) it->second = file.rank;
    }
    for (const ContributedFile& file : files)
      if (last.at(util::ascii_lowercase(file.path)) > file.rank) keys_.insert(key_of(file.contributor, file.path));
  }

  bool contains(std::string_view contributor, std::string_view path) const {
    return !keys_.empty() && keys_.contains(key_of(contributor, path));
  }
  bool empty() const { return keys_.empty(); }

 private:
  static std::string key_of(std::string_view contributor, std::string_view path) {
    std::string key(contributor);
    key.push_back('\0');
    key += util::ascii_lowercase(path);
    return key;
  }
  std::unordered_set<std::string> keys_;  // contributor, a NUL byte and the lower-cased path
};

// The index's files in the order they were added to it, which is the load order of their mods.
inline ReplacedFiles replaced_files_of_index(const model::semantic::SemanticIndex& index) {
  std::unordered_map<std::string_view, std::uint64_t> ranks;
  std::vector<ContributedFile> files;
  files.reserve(index.documents.size());
  for (const auto& document : index.documents) {
    const auto [it, fresh] = ranks.try_emplace(document.mod_id.view(), ranks.size());
    files.push_back(ContributedFile{document.mod_id.view(), document.path.view(), it->second});
  }
  return ReplacedFiles(files);
}

// Drops what the index's replaced files hold (replaced_files_of_index): their definitions,
// references, usages and localisation entries, and their parse issues, so that nothing calls into
// them, resolves to them or is reported in them. Their document records stay, since their order
// is the load order; so do their scopes, whose ids are positions that the kept records name.
void drop_replaced_file_records(model::semantic::SemanticIndex& index);

}  // namespace kelm::game::eu4::analysis
