#pragma once
// Analysed merges built by hand for the commit tests: a few files in an analysis directory
// beside the output, frozen as the analysis would freeze them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kelm/merge/analyze/analysis_guards.h"
#include "kelm/merge/analyze/analyzed_merge.h"
#include "kelm/merge/output/materialize/file_system_now.h"
#include "kelm/merge/output/materialize/tree_identity.h"
#include "kelm/platform/fs/rename.h"
#include "testing/temp_dir.h"

namespace kelm::merge::output::materialize::testing {

using Files = std::map<std::string, std::string>;

inline void write_tree(const std::filesystem::path& root, const Files& files) {
  std::filesystem::create_directories(root);
  for (const auto& [relative, content] : files) {
    const auto path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
}

// Every regular file below `root` by relative path; nothing when `root` is missing.
inline Files read_tree(const std::filesystem::path& root) {
  Files files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Waits until every file below `root` changed before the file system's clock, so that a freeze
// keeps their digests for the commit; false when the file system has no clock to read.
inline bool wait_until_settled(const std::filesystem::path& root) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    const auto now = file_system_now(root);
    if (!now) return false;
    bool settled = true;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const auto identity = platform::fs::file_identity(entry.path(), platform::fs::FollowLinks::No);
      if (identity && identity->kind == platform::fs::FileKind::Regular && identity->changed >= *now) settled = false;
    }
    if (settled) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Names in the output's parent that a commit may leave behind by mistake.
inline std::vector<std::string> leftovers(const std::filesystem::path& parent) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(parent)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".kelm-staging-") != std::string::npos || name.starts_with(".kelm-merge-analysis-")) {
      names.push_back(name);
    }
  }
  return names;
}

inline analyze::AnalyzedMerge analysed_merge(const std::filesystem::path& output, const Files& files) {
  auto directory = analyze::AnalysisDirectory::create_in(output.parent_path());
  EXPECT_TRUE(directory.has_value());
  write_tree(directory->path(), files);
  auto frozen = analyze::freeze_artifacts(std::move(*directory));
  EXPECT_TRUE(frozen.has_value());
  analyze::AnalyzedMerge merge;
  merge.output = output;
  merge.artifacts = std::move(*frozen);
  return merge;
}

// Tests of the switch need a file system that exchanges directories; they skip elsewhere.
inline bool exchange_supported(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "x1");
  std::filesystem::create_directories(dir / "x2");
  const bool ok = platform::fs::exchange_paths(dir / "x1", dir / "x2").has_value();
  std::filesystem::remove(dir / "x1");
  std::filesystem::remove(dir / "x2");
  return ok;
}

}  // namespace kelm::merge::output::materialize::testing
