#include "kelm/platform/diff/unified_diff.h"

#include <dtl/dtl.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace kelm::platform::diff {
namespace {

// Lines with their line feeds, so that a last line without one differs from the same line with one.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t feed = text.find('\n', at);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    lines.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

struct Step {
  char mark;  // ' ', '-' or '+'
  const std::string* line;
  std::size_t before;  // lines of `before` consumed ahead of this step
  std::size_t after;
};

std::string range_text(std::size_t first, std::size_t count) {
  // An empty range names the line before it, as diff does.
  if (count == 0) return fmt::format("{},0", first == 0 ? 0 : first - 1);
  if (count == 1) return fmt::format("{}", first);
  return fmt::format("{},{}", first, count);
}

void append_line(std::string& out, char mark, const std::string& line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unified_diff(std::string_view before, std::string_view after, std::string_view before_label,
                         std::string_view after_label, std::size_t context) {
  const std::vector<std::string> a = split_lines(before);
  const std::vector<std::string> b = split_lines(after);
  dtl::Diff<std::string> diff(a, b);
  diff.compose();
  std::vector<Step> steps;
  std::size_t ai = 0;
  std::size_t bi = 0;
  for (const auto& [line, info] : diff.getSes().getSequence()) {
    if (info.type == dtl::SES_COMMON) {
      steps.push_back({' ', &a[ai++], 0, 0});
      ++bi;
    } else if (info.type == dtl::SES_DELETE) {
      steps.push_back({'-', &a[ai++], 0, 0});
    } else {
      steps.push_back({'+', &b[bi++], 0, 0});
    }
  }
  // A run of one kind of change that a common line with the run's last text precedes can move up
  // by one line; moving runs up joins them with the changes before them, as diff does.
  for (std::size_t start = 0; start < steps.size();) {
    if (steps[start].mark == ' ') {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < steps.size() && steps[end].mark == steps[start].mark) ++end;
    while (start > 0 && steps[start - 1].mark == ' ' && *steps[start - 1].line == *steps[end - 1].line) {
      steps[start - 1].mark = steps[end - 1].mark;
      steps[end - 1].mark = ' ';
      --start;
      --end;
    }
    start = end;
  }
  // Within a run of changes the removed lines come first, as diff writes them.
  for (auto run = steps.begin(); run != steps.end();) {
    const auto run_end = std::find_if(run, steps.end(), [](const Step& s) { return s.mark == ' '; });
    std::stable_partition(run, run_end, [](const Step& s) { return s.mark == '-'; });
    run = run_end == steps.end() ? run_end : run_end + 1;
  }
  ai = 0;
  bi = 0;
  for (Step& step : steps) {
    step.before = ai;
    step.after = bi;
    if (step.mark != '+') ++ai;
    if (step.mark != '-') ++bi;
  }
  std::string out;
  std::size_t i = 0;
  while (i < steps.size()) {
    while (i < steps.size() && steps[i].mark == ' ') ++i;
    if (i == steps.size()) break;
    const std::size_t start = i > context ? i - context : 0;
    // Extend the hunk while the next change is within two contexts of the last one.
    std::size_t end = i;
    std::size_t last_change = i;
    while (end < steps.size()) {
      if (steps[end].mark != ' ') last_change = end;
      if (end - last_change > 2 * context) break;
      ++end;
    }
    end = std::min(steps.size(), last_change + context + 1);
    std::size_t before_count = 0;
    std::size_t after_count = 0;
    for (std::size_t k = start; k < end; ++k) {
      if (steps[k].mark != '+') ++before_count;
      if (steps[k].mark != '-') ++after_count;
    }
    if (out.empty()) out = fmt::format("--- {}\n+++ {}\n", before_label, after_label);
    out += fmt::format("@@ -{} +{} @@\n", range_text(steps[start].before + 1, before_count),
                       range_text(steps[start].after + 1, after_count));
    for (std::size_t k = start; k < end; ++k) append_line(out, steps[k].mark, *steps[k].line);
    i = end;
  }
  return out;
}

}  // namespace kelm::platform::diff
