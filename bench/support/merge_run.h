#pragma once
// One whole merge as `kelm merge --confirm` runs it (analysis, then commit) over a project file,
// the installed base snapshot it reads, and the digest of the merged tree: shared by the merge
// benchmarks.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelm/merge/analyze/analyze_merge.h"
#include "kelm/platform/hash/blake3.h"
#include "installed_base.h"
#include "measure.h"

namespace kelm::bench {

struct MergeRun {
  kelm::merge::review::ReviewCounts counts;
  std::uint64_t conflicts = 0;
  double seconds = 0;
  long long commit_ms = 0;
  std::uint64_t module_ms = 0;  // the definition modules' merges, summed
};

inline std::optional<MergeRun> merge_once(const fs::path& project, const fs::path& out, std::size_t threads, bool provenance) {
  kelm::merge::analyze::MergeOptions options;
  options.output_dir = out;
  options.workers = threads;
  options.provenance = provenance;
  kelm::input::request::InputRequest request(kelm::input::request::InputSource::from_path(project), {});
  kelm::merge::analyze::IgnoreProgress progress;
  const kelm::merge::analyze::CancellationToken token;

  MergeRun run;
  const auto start = std::chrono::steady_clock::now();
  auto analyzed = kelm::merge::analyze::analyze_merge(std::move(request), std::move(options), progress, token);
  if (!analyzed) {
    std::fprintf(stderr, "analysis: %s\n", analyzed.error().display().c_str());
    return std::nullopt;
  }
  run.counts = analyzed->review.summary;
  run.module_ms = analyzed->report.definition_module_elapsed_ms;
  const auto commit_start = std::chrono::steady_clock::now();
  auto outcome = std::move(*analyzed).commit({});
  if (!outcome) {
    std::fprintf(stderr, "commit: %s\n", outcome.error().display().c_str());
    return std::nullopt;
  }
  run.commit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - commit_start).count();
  run.seconds = seconds_since(start);
  run.conflicts = outcome->report.manual_conflict_count;
  return run;
}

// The merged files (the .kelm sidecars left out) and one digest over their paths and bytes. The
// descriptor names the output folder and the project file, both in a fresh temporary folder each
// run (`work`), so that folder's name is taken out: equal digests then mean equal merges
// whatever folder they went to.
inline std::pair<std::size_t, std::string> output_tree(const fs::path& out, const fs::path& work) {
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == ".kelm") it.disable_recursion_pending();
    else if (it->is_regular_file()) files.push_back(fs::relative(it->path(), out));
  }
  std::sort(files.begin(), files.end());
  std::string listing;
  for (const fs::path& file : files) {
    std::ifstream in(out / file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at; (at = bytes.find(work.string())) != std::string::npos;) bytes.replace(at, work.string().size(), "WORK");
    listing += file.generic_string() + '\0' + kelm::platform::hash::blake3_hex(bytes) + '\n';
  }
  return {files.size(), kelm::platform::hash::blake3_hex(listing)};
}

}  // namespace kelm::bench
