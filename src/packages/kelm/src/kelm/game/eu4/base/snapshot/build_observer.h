#pragma once
// Accompanies one base-data build: times every named stage (wall clock and monotonic), keeps
// one record per stage with its counters, gathers build-wide totals, optionally prints a line
// per stage start and end on standard error and forwards start/end events to a listener.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/documents/text_document.h"

namespace kelm::game::eu4::base::snapshot {

using StageCounts = std::map<std::string, std::uint64_t>;  // byte-wise key order

enum class BaseBuildStageEvent : std::uint8_t { Started = 0, Finished = 1 };

struct BaseBuildStage {
  std::string name;
  std::uint64_t started_at = 0;   // ms since the Unix epoch
  std::uint64_t finished_at = 0;  // ms since the Unix epoch
  std::uint64_t elapsed_ms = 0;   // monotonic
  StageCounts counts;
};

struct EncodedSectionStats {
  std::string name;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t uncompressed_bytes = 0;
  std::uint64_t compressed_bytes = 0;
  std::string sha256;
  friend bool operator==(const EncodedSectionStats&, const EncodedSectionStats&) = default;
};

struct BaseBuildProfile {
  std::string game;
  std::string game_version;
  std::uint64_t started_at = 0;
  std::uint64_t finished_at = 0;
  std::uint64_t total_elapsed_ms = 0;
  std::vector<BaseBuildStage> stages;
  StageCounts counts;
  std::uint64_t encoded_size_bytes = 0;
  std::uint64_t inventory_file_count = 0;
  std::uint64_t document_count = 0;
  script::documents::DocumentParseStats parse_stats;
  std::vector<EncodedSectionStats> encoded_sections;
};

using BaseBuildStageListener = std::function<void(std::string_view stage, BaseBuildStageEvent event)>;

// Milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_timestamp_millis();

// "k=v" pairs in key order joined by single blanks; "" for an empty map.
std::string format_stage_counts(const StageCounts& counts);

// ASCII letters lower-cased, digits kept, every other character (one per code point) '_'.
std::string sanitize_counter_name(std::string_view name);

class BaseBuildObserver {
 public:
  BaseBuildObserver(std::string_view label, bool print_to_stderr);
  static BaseBuildObserver silent(std::string_view label) { return BaseBuildObserver(label, false); }
  static BaseBuildObserver stderr(std::string_view label) { return BaseBuildObserver(label, true); }

  // Installs `listener`, releasing an earlier one.
  BaseBuildObserver&& with_stage_listener(BaseBuildStageListener listener) &&;
  // Asked before every stage; once it answers true no further stage starts and the build ends
  // with the error "base data build cancelled".
  BaseBuildObserver&& with_stop_request(std::function<bool()> stop_requested) &&;

  // Runs `body(counts)` as the stage `name`; `body` returns std::expected<T, std::string>.
  template <typename Body>
  auto run_stage(std::string_view name, Body&& body) -> decltype(body(std::declval<StageCounts&>())) {
    if (stop_requested_ && stop_requested_()) return std::unexpected(std::string("base data build cancelled"));
    const StageStart start = begin_stage(name);
    StageCounts counts;
    auto result = body(counts);
    end_stage(name, start, std::move(counts), result ? nullptr : &result.error());
    return result;
  }

  void set_encoded_size_bytes(std::uint64_t n);
  void set_encoded_sections(std::vector<EncodedSectionStats> sections);

  // What stages write directly: game_version, the totals, parse_stats and counts.
  BaseBuildProfile& profile() { return profile_; }
  const BaseBuildProfile& profile() const { return profile_; }

  BaseBuildProfile finish() &&;

 private:
  struct StageStart {
    std::uint64_t started_at;
    std::chrono::steady_clock::time_point instant;
  };
  StageStart begin_stage(std::string_view name);
  void end_stage(std::string_view name, const StageStart& start, StageCounts counts, const std::string* error);

  BaseBuildProfile profile_;
  std::chrono::steady_clock::time_point start_instant_;
  std::uint64_t created_at_ = 0;
  BaseBuildStageListener listener_;
  std::function<bool()> stop_requested_;
  bool print_to_stderr_ = false;
};

}  // namespace kelm::game::eu4::base::snapshot
