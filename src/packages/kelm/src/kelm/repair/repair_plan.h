#pragma once
// What syntax repair planning decides per file: the bytes to write, or why a file is left as it is.

#include <filesystem>
#include <string>
#include <vector>

#include "kelm/model/game_path/game_path.h"

namespace kelm::repair {

struct FileRepair {
  std::string mod_id;
  model::game_path::GamePathBuf path;
  std::filesystem::path source;
  std::vector<std::string> notes;  // one per change made
  std::string sha256_before;
  std::string sha256_after;
  std::string bytes_before;
  std::string bytes_after;
};

struct UnrepairedFile {
  std::string mod_id;
  model::game_path::GamePathBuf path;
  std::vector<std::string> reasons;
};

struct RepairPlan {
  std::vector<FileRepair> files;
  std::vector<UnrepairedFile> unrepaired;
};

class RepairError {
 public:
  explicit RepairError(std::string text) : text_(std::move(text)) {}
  const std::string& display() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kelm::repair
