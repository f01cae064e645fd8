#pragma once
// The merge timing history: one compact JSON line per merge run, appended to
// "timings/merge-timings.jsonl" below the cache root. The file only grows.

#include <expected>
#include <filesystem>
#include <string>

#include "kelm/logging/timing/stage_timing.h"
#include "kelm/platform/fs/io_error.h"

namespace kelm::merge::timing {

struct MergeTimingEntry {
  std::string kelm_version;
  std::string analysis_rules_version;
  std::string input;    // the caller's text naming the merge input
  std::string out_dir;  // the output directory as displayed
  std::string status;   // the caller's outcome text
  FinishedRecording recording;
};

// An entry of this process: the program's version and its analysis rules version (which loads
// the rule pack on first use) with the caller's texts.
MergeTimingEntry merge_timing_entry(std::string input, std::string out_dir, std::string status,
                                    FinishedRecording recording);

std::filesystem::path merge_timing_history_path();

// The entry's line: compact JSON with a line feed; the JSON writer's error on text that is not
// valid UTF-8.
std::expected<std::string, std::string> merge_timing_history_line(const MergeTimingEntry& entry);

// Creates the parent directory when missing and appends the line in one write, so lines of
// concurrent merges never interleave. A serialisation failure is an error of kind Other.
std::expected<void, platform::fs::IoError> append_merge_timing(const std::filesystem::path& history,
                                                               const MergeTimingEntry& entry);

}  // namespace kelm::merge::timing
