#pragma once
// Files that the game never reads because a later contributor (a mod loaded after the game or
// after another mod) ships a file at the same game path, or names a directory above them in its
// descriptor's replace_path: the game loads only the last file of a path and nothing of an
// earlier contributor below a replaced directory, so nothing those files define is in effect,
// and two of them never define one name twice.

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

// A directory a mod names in its descriptor's replace_path.
struct ReplacedDirectory {
  std::string_view directory;  // game path
  std::uint64_t rank = 0;      // load position of the mod that names it
};

// Whether `path` lies below `directory` (components compared without ASCII case).
bool lies_under(std::string_view path, std::string_view directory);

class ReplacedFiles {
 public:
  ReplacedFiles() = default;
  explicit ReplacedFiles(std::span<const ContributedFile> files, std::span<const ReplacedDirectory> directories = {}) {
    std::unordered_map<std::string, std::uint64_t> last;  // lower-cased path to the highest rank
    for (const ContributedFile& file : files) {
      auto [it, fresh] = last.try_emplace(util::ascii_lowercase(file.path), file.rank);
      if (!fresh && file.rank > it->second) it->second = file.rank;
    }
    const auto under_replaced_directory = [&](const ContributedFile& file) {
      for (const ReplacedDirectory& d : directories)
        if (d.rank > file.rank && lies_under(file.path, d.directory)) return true;
      return false;
    };
    for (const ContributedFile& file : files)
      if (last.at(util::ascii_lowercase(file.path)) > file.rank || under_replaced_directory(file))
        keys_.insert(key_of(file.contributor, file.path));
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

// Drops what the replaced files hold: their definitions, references, usages and localisation
// entries, and their parse issues, so that nothing calls into them, resolves to them or is
// reported in them. Their document records stay, since their order is the load order; so do their
// scopes, whose ids are positions that the kept records name.
void drop_replaced_file_records(model::semantic::SemanticIndex& index, const ReplacedFiles& replaced);
// The same for the files the index alone shows replaced (replaced_files_of_index).
void drop_replaced_file_records(model::semantic::SemanticIndex& index);

}  // namespace kelm::game::eu4::analysis
