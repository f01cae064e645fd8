/*
 * Times the stages of a base-data build and gathers their records and totals into one profile. The
 * header's run_stage calls begin_stage, the stage body and end_stage in that order, and the
 * StageStart handed between them carries the starting clock readings. Wall-clock values say when
 * something happened, while durations come from the steady clock, so a system clock set during the
 * build cannot distort them. finish() moves the profile out and therefore has to be the last call.
 */
#include "kelm/game/eu4/base/snapshot/build_observer.h"

#include <fmt/format.h>

#include <cstdio>

#include "kelm/logging/progress.h"
#include "kelm/logging/progress_heartbeat.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

// A negative duration becomes 0 instead of wrapping to a huge unsigned number. Whole seconds and
// the rest are converted apart and fractions of a millisecond are cut off: 2.345678 s gives 2 *
// 1000 + 345 = 2345.
std::uint64_t millis_of(std::chrono::nanoseconds d) {
  if (d.count() < 0) return 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto sub_ns = (d - secs).count();
  return static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(sub_ns) / 1'000'000;
}

// By default one line per stage, when it ends; -v adds the start lines, -q leaves only the error.
void print_line(const std::string& line, logging::ProgressDetail level) {
  if (!logging::progress_shown(level)) return;
  logging::progress_activity();
  std::fwrite(line.data(), 1, line.size(), ::stderr);
}

}  // namespace

std::uint64_t unix_timestamp_millis() {
  return millis_of(std::chrono::system_clock::now().time_since_epoch());
}

std::string format_stage_counts(const StageCounts& counts) {
  std::string out;
  for (const auto& [key, value] : counts) {
    // The blank goes in front of a pair once something has been written, so {a: 1, b: 2} gives
    // "a=1 b=2" with none at either end.
    if (!out.empty()) out.push_back(' ');
    fmt::format_to(std::back_inserter(out), "{}={}", key, value);
  }
  return out;
}

std::string sanitize_counter_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') {
      out.push_back(static_cast<char>(b - 'A' + 'a'));
    } else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
      // The last branch skips UTF-8 continuation bytes (top bits 10), so a multi-byte character
      // leaves one '_' for its lead byte: "É1" is C3 89 31 and becomes "_1".
      out.push_back(c);
    } else if ((b & 0xC0) != 0x80) {
      out.push_back('_');  // one per character, not per byte
    }
  }
  return out;
}

// Both clocks are read here, so the total that finish() reports also covers the time before,
// between and after the stages.
BaseBuildObserver::BaseBuildObserver(std::string_view label, bool print_to_stderr)
    : start_instant_(std::chrono::steady_clock::now()),
      created_at_(unix_timestamp_millis()),
      print_to_stderr_(print_to_stderr) {
  profile_.game = std::string(label);
  profile_.started_at = created_at_;
}

BaseBuildObserver&& BaseBuildObserver::with_stage_listener(BaseBuildStageListener listener) && {
  listener_ = nullptr;  // the earlier listener is released before the new one is installed
  listener_ = std::move(listener);
  return std::move(*this);
}

BaseBuildObserver&& BaseBuildObserver::with_stop_request(std::function<bool()> stop_requested) && {
  stop_requested_ = std::move(stop_requested);
  return std::move(*this);
}

BaseBuildObserver::StageStart BaseBuildObserver::begin_stage(std::string_view name) {
  logging::progress_stage(name);
  if (print_to_stderr_) print_line(fmt::format("[data build] {}: start\n", name), logging::ProgressDetail::Detail);
  if (listener_) listener_(name, BaseBuildStageEvent::Started);
  // Read after the start line and the listener call, so the time those take is not charged to the
  // stage.
  const std::uint64_t started_at = unix_timestamp_millis();
  return StageStart{started_at, std::chrono::steady_clock::now()};
}

// `error` is null for a stage that succeeded. A failed stage is still recorded, with the counts
// its body had reached.
void BaseBuildObserver::end_stage(std::string_view name, const StageStart& start, StageCounts counts,
                                  const std::string* error) {
  // Taken first, so that formatting, the listener and the output below stay out of the stage's
  // time.
  const std::uint64_t elapsed_ms = millis_of(std::chrono::steady_clock::now() - start.instant);
  const std::uint64_t finished_at = unix_timestamp_millis();
  // Has to be formatted before `counts` is moved into the stage record on the next statement.
  std::string done_counts = print_to_stderr_ && !error ? format_stage_counts(counts) : std::string();
  profile_.stages.push_back(BaseBuildStage{std::string(name), start.started_at, finished_at, elapsed_ms,
                                           std::move(counts)});
  if (listener_) listener_(name, BaseBuildStageEvent::Finished);
  if (!print_to_stderr_) return;
  if (error) {
    print_line(fmt::format("[data build] {}: failed elapsed_ms={} error={}\n", name, elapsed_ms, *error),
               logging::ProgressDetail::Stage);
  } else if (done_counts.empty()) {
    print_line(fmt::format("[data build] {}: done elapsed_ms={}\n", name, elapsed_ms), logging::ProgressDetail::Stage);
  } else {
    print_line(fmt::format("[data build] {}: done elapsed_ms={} {}\n", name, elapsed_ms, done_counts),
               logging::ProgressDetail::Stage);
  }
}

void BaseBuildObserver::set_encoded_size_bytes(std::uint64_t n) {
  // The size is kept both as a field and as a build-wide counter; set it through this method so
  // that the two agree.
  profile_.encoded_size_bytes = n;
  profile_.counts.insert_or_assign("encoded_size_bytes", n);
}

void BaseBuildObserver::set_encoded_sections(std::vector<EncodedSectionStats> sections) {
  profile_.encoded_sections = std::move(sections);
}

BaseBuildProfile BaseBuildObserver::finish() && {
  profile_.finished_at = unix_timestamp_millis();
  profile_.total_elapsed_ms = millis_of(std::chrono::steady_clock::now() - start_instant_);
  // Stages can write to the profile through profile(), so the start time is set again from the
  // observer's own copy.
  profile_.started_at = created_at_;
  listener_ = nullptr;
  return std::move(profile_);
}

}  // namespace kelm::game::eu4::base::snapshot
