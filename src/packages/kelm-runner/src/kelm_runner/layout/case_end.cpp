/*
 * Decides whether the cases of a bundle have logged their end records, either in a whole log text
 * or in a log file that is still growing. Both ways build the same list of end records and pass
 * lines to one matcher, which sets flags in a vector parallel to that list. The watcher keeps its
 * flags and a byte offset between calls, so a call resumes after the last complete line and judges
 * the unfinished tail on a copy of the flags.
 */
#include "kelm_runner/layout/case_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "kelm/platform/fs/file.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/white_space.h"

namespace kelm_runner::layout {
namespace {

std::vector<std::string> end_records_of(const kelm_test::compile::Bundle& bundle) {
  std::vector<std::string> out;
  for (const std::uint64_t index : bundle.cases) out.push_back(bundle.case_prefix(index) + " END");
  return out;
}

// Marks in `seen` the cases whose end record closes `line` (its line feed already cut off).
void mark_ends(std::string_view line, std::string_view marker_prefix, const std::vector<std::string>& records,
               std::vector<bool>& seen) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A cheap filter: a line without the marker prefix is dropped before it is compared with the
  // records.
  if (line.find(marker_prefix) == std::string_view::npos) return;
  line = kelm::util::trim_unicode_white_space_end(line);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (line.ends_with(records[i])) seen[i] = true;
  }
}

bool all_seen(const std::vector<bool>& seen) { return std::ranges::all_of(seen, [](bool s) { return s; }); }

}  // namespace

bool all_cases_ended(std::string_view log, const kelm_test::compile::Bundle& bundle) {
  const std::vector<std::string> records = end_records_of(bundle);
  std::vector<bool> seen(records.size(), false);
  while (!log.empty()) {
    const auto end = log.find('\n');
    // Without a line feed `end` is npos, and substr then takes the rest, so an unterminated last
    // line counts too.
    mark_ends(log.substr(0, end), bundle.marker_prefix, records, seen);
    log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
  }
  return all_seen(seen);
}

CaseEndWatcher::CaseEndWatcher(const kelm_test::compile::Bundle& bundle, std::filesystem::path log)
    : log_(std::move(log)),
      marker_prefix_(bundle.marker_prefix),
      end_records_(end_records_of(bundle)),
      seen_(end_records_.size(), false) {}

bool CaseEndWatcher::all_ended() {
  namespace fs = kelm::platform::fs;
  auto fd = fs::open_read(log_);
  if (!fd) return false;
  struct stat st{};
  if (::fstat(fd->get(), &st) != 0) return false;
  if (static_cast<std::uint64_t>(st.st_size) < offset_) {
    // A new log in place of the old one: start over.
    offset_ = 0;
    invalid_ = false;
    std::fill(seen_.begin(), seen_.end(), false);
  }
  if (::lseek(fd->get(), static_cast<off_t>(offset_), SEEK_SET) < 0) return false;
  auto added = fs::read_all(*fd, log_);
  if (!added) return false;
  std::string_view rest(reinterpret_cast<const char*>(added->data()), added->size());
  for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    const std::string_view line = rest.substr(0, end);
    // Set by complete lines only: a character cut off at the end of the tail fails this look but
    // not a later one.
    invalid_ = invalid_ || !kelm::util::is_valid_utf8(line);
    mark_ends(line, marker_prefix_, end_records_, seen_);
    // With offset 100 and "ab\ncd" read, `end` is 2, the offset becomes 103 and "cd" remains in
    // `rest`.
    offset_ += end + 1;
    rest.remove_prefix(end + 1);
  }
  // The unfinished last line stays unread (the offset ends before it), so it is tested as it
  // stands now and again, whole, once its line feed arrives.
  if (invalid_ || !kelm::util::is_valid_utf8(rest)) return false;
  if (all_seen(seen_)) return true;
  // A copy, because a tail reading "... END" may still grow into "... ENDED" and must not leave a
  // lasting flag.
  std::vector<bool> with_partial = seen_;
  mark_ends(rest, marker_prefix_, end_records_, with_partial);
  return all_seen(with_partial);
}

}  // namespace kelm_runner::layout
