#pragma once
// A game root and two mod roots under one temporary directory, with the parse cache kept inside
// it: the workspace of the snapshot build's and update's tests.

#include "kelm_lsp/workspace/workspace_build.h"

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelm_lsp::testing {

struct WorkspaceRoots {
  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  std::vector<ScanTarget> targets{
      {dir / "game", TargetRole::Game}, {dir / "mod", TargetRole::Mod}, {dir / "mod2", TargetRole::Mod}};

  WorkspaceRoots() { env.set("KELM_CACHE_ROOT", (dir / "cache").string()); }
  void write(const std::vector<std::pair<std::string, std::string>>& files) const {
    for (const auto& [path, text] : files) dir.write(path, text);
  }
  std::shared_ptr<const WorkspaceSnapshot> build() const { return build_workspace_snapshot_with_schema(targets, nullptr); }
  // The indexed files relative to the temporary directory.
  std::vector<std::string> indexed(const WorkspaceSnapshot& snapshot) const {
    std::vector<std::string> out;
    for (const std::filesystem::path& p : snapshot.workspace->indexed_files)
      out.push_back(p.lexically_relative(dir.path()).string());
    return out;
  }
};

}  // namespace kelm_lsp::testing
