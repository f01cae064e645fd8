/*
 * Turns one finished merge recording into a line of JSON and appends it to a history file. The
 * entry gathers the versions and the caller's texts, the serialiser lays them out, and the append
 * step prepares the directory, builds the whole line in memory and then writes it. Failures come
 * back as error values, with the JSON writer's exception caught on the way.
 */
#include "kelm/merge/timing/merge_timing_history.h"

#include <nlohmann/json.hpp>

#include <span>
#include <system_error>

#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/platform/cache_store/cache_root.h"
#include "kelm/platform/fs/file.h"

namespace kelm::merge::timing {

MergeTimingEntry merge_timing_entry(std::string input, std::string out_dir, std::string status,
                                    FinishedRecording recording) {
  namespace version = game::eu4::base::version;
  return {std::string(version::kProgramVersion), version::analysis_rules_version(), std::move(input),
          std::move(out_dir), std::move(status), std::move(recording)};
}

std::filesystem::path merge_timing_history_path() {
  return platform::cache_store::default_kelm_cache_dir() / "timings" / "merge-timings.jsonl";
}

std::expected<std::string, std::string> merge_timing_history_line(const MergeTimingEntry& entry) {
  using Json = nlohmann::ordered_json;
  // The ordered JSON type writes members in the order they are added here, so moving a line below
  // changes the layout of the output.
  Json line = Json::object();
  line["kelm_version"] = entry.kelm_version;
  line["analysis_rules_version"] = entry.analysis_rules_version;
  line["input"] = entry.input;
  line["out_dir"] = entry.out_dir;
  line["status"] = entry.status;
  line["started_at_unix_ms"] = entry.recording.started_at_unix_ms;
  line["total_ms"] = entry.recording.total_ms;
  // An ordered object keeps its members in a vector, so adding another key can move them. This
  // reference must be done with before `kernel_cpu_ms` is added.
  auto& stages = line["stages"] = Json::array();
  for (const auto& stage : entry.recording.stages)
    stages.push_back(Json{{"name", stage.name}, {"start_ms", stage.start_ms}, {"elapsed_ms", stage.elapsed_ms}});
  auto& kernel = line["kernel_cpu_ms"] = Json::object();
  for (const auto& [phase, ms] : entry.recording.kernel_cpu_ms) kernel[phase] = ms;
  try {
    // Indent -1 keeps everything on one line, and line feeds inside texts are escaped, so the one
    // added here is the only one. The strict handler throws on invalid UTF-8 instead of replacing
    // it.
    return line.dump(-1, ' ', false, Json::error_handler_t::strict) + '\n';
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, platform::fs::IoError> append_merge_timing(const std::filesystem::path& history,
                                                               const MergeTimingEntry& entry) {
  using platform::fs::IoError;
  if (history.has_parent_path()) {
    // With an error code the call does not throw for filesystem errors, and a directory that
    // already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(history.parent_path(), ec);
    if (ec) {
      return std::unexpected(
          IoError::os(platform::fs::fs_error(platform::fs::FsOp::Create, history.parent_path(), ec.value())));
    }
  }
  auto line = merge_timing_history_line(entry);
  // Returning before the write means an entry that cannot be serialised adds nothing to the
  // history.
  if (!line) return std::unexpected(IoError::other(std::move(line).error()));
  auto appended = platform::fs::append_in_one_write(
      history, std::span(reinterpret_cast<const std::uint8_t*>(line->data()), line->size()));
  if (!appended) return std::unexpected(IoError::os(std::move(appended).error()));
  return {};
}

}  // namespace kelm::merge::timing
