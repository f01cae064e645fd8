/*
 * Puts a conflict to the user as text and turns the typed line into a resolution. A question
 * passes from `on_conflict` to `ask`, which shows it once and then calls `attempt` up to three
 * times; each attempt prints the choices and reads a line through `answer_line` and `read_line`.
 * The flag `woken_` links the two ends: reading sets it on an interrupt, and from then on the
 * handler answers with an abort without asking.
 */
#include "kelm/merge/resolution/interactive_cli_handler.h"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "kelm/platform/fs/error.h"
#include "kelm/merge/resolution/terminal_text.h"
#include "kelm/util/ascii.h"

namespace kelm::merge::resolution::interactive_cli_handler {
namespace {

using conflict_view::ConflictResolution;
using terminal_text::terminal_safe;

// The limit applies to each text by itself: the base game's text and each candidate's.
constexpr std::size_t kShownLines = 20;
constexpr std::size_t kAttempts = 3;

// The result points into `text`, so it must not outlive it; blank input gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

// The lines are views into `text`. "a\r\nb\n" gives "a" and "b": a final newline adds no empty
// line, while an empty line in the middle is kept.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "+"? digits, no overflow; 1-based.
std::optional<std::size_t> candidate_number(std::string_view answer, std::size_t count) {
  // `from_chars` does not accept a leading plus, so it is taken off first. The digit check below
  // then refuses "+", "++1" and "-1".
  if (answer.starts_with('+')) answer.remove_prefix(1);
  if (answer.empty() || answer.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(answer.data(), answer.data() + answer.size(), value);
  if (ec != std::errc() || end != answer.data() + answer.size()) return std::nullopt;
  // Refusing 0 matters to the caller, which subtracts one to get an index.
  if (value < 1 || value > count) return std::nullopt;
  return value;
}

}  // namespace

// The prompt goes to standard error, so standard output may be redirected without losing the
// interactive mode.
InteractiveCliHandler InteractiveCliHandler::for_terminal() {
  return InteractiveCliHandler(platform::process::standard_input_lines(), STDERR_FILENO,
                               ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1);
}

void InteractiveCliHandler::write(std::string_view text) const {
  while (!text.empty()) {
    // A write may take just part of the text; the loop goes on with the rest, and repeats a call
    // that a signal interrupted.
    const ssize_t n = ::write(output_fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the prompt cannot report its own output failing
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::expected<std::string, std::string>> InteractiveCliHandler::read_line() {
  auto read = input_->read_line();
  if (!read) return std::unexpected(std::move(read).error());
  // Both a wake-up and the end of input return nothing below; this flag is what lets `ask` tell
  // them apart.
  if (read->status == platform::process::LineRead::Status::Woken) woken_ = true;
  if (read->status != platform::process::LineRead::Status::Line) return std::nullopt;
  return std::move(read->line);
}

// The trimmed line; nothing for end of input or a read error (which is reported).
std::optional<std::string> InteractiveCliHandler::answer_line() {
  auto line = read_line();
  if (!line) return std::nullopt;
  if (!*line) {
    write(fmt::format("[kelm] failed to read interactive choice: {}\n", line->error()));
    return std::nullopt;
  }
  // The first dereference opens the optional, the second the expected, both checked above.
  return std::string(trimmed(**line));
}

void InteractiveCliHandler::show(const conflict_view::ConflictView& view) const {
  write(fmt::format("[kelm] merge question {} of {}{} ({} deferred)\n", counter_.position(), counter_.total(),
                    counter_.complete() ? "" : " so far", counter_.deferred()));
  write(fmt::format("  in: {}\n", terminal_safe(questions::question_files(view))));
  write(fmt::format("  at: {}\n", terminal_safe(conflict_view::address_text(view))));
  write(fmt::format("  why: {}\n", terminal_safe(questions::question_reason(view))));
  // A text of 25 lines shows the first 20, then "... (5 more lines)".
  const auto show_text = [&](std::string_view text) {
    const auto lines = text_lines(text);
    for (std::size_t i = 0; i < lines.size() && i < kShownLines; ++i) write(fmt::format("      {}\n", terminal_safe(lines[i])));
    if (lines.size() > kShownLines) write(fmt::format("      ... ({} more lines)\n", lines.size() - kShownLines));
  };
  if (view.vanilla) {
    write("  base game:\n");
    show_text(*view.vanilla);
  } else if (view.vanilla_around) {
    write("  base game (nothing here; around it):\n");
    show_text(*view.vanilla_around);
  } else {
    write("  base game: (not in the base game)\n");
  }
  write("  candidates:\n");
  for (std::size_t n = 0; n < view.candidates.size(); ++n) {
    const conflict_view::ConflictCandidate& candidate = view.candidates[n];
    write(fmt::format("    [{}] {}\n", n + 1, terminal_safe(candidate.label.empty() ? candidate.mod_id : candidate.label)));
    show_text(candidate.text);
  }
}

// Nothing means that the attempt failed: an unknown answer, an empty path, the end of input or a
// read error. The caller decides whether to ask again.
std::optional<ConflictResolution> InteractiveCliHandler::attempt(const conflict_view::ConflictView& view) {
  std::string options;
  for (std::size_t n = 0; n < view.candidates.size(); ++n)
    options += fmt::format("[{}] {} / ", n + 1,
                           terminal_safe(view.candidates[n].label.empty() ? view.candidates[n].mod_id : view.candidates[n].label));
  if (conflict_view::offers_merge_inside(view)) options += "[m] merge inside / ";
  options += "[d] defer / [s] use file path / [k] keep existing / [q] abort\nchoice> ";
  write(options);
  const auto line = answer_line();
  if (!line) return std::nullopt;
  // Lowercasing lets "Q" or "Defer" match. The path below is read as a line of its own, so its
  // case is kept.
  const std::string answer = util::ascii_lowercase(*line);
  if (answer == "d" || answer == "defer") return conflict_view::Defer{};
  if (answer == "k" || answer == "keep") return conflict_view::KeepExisting{};
  // The same test as for the menu: where merging inside is not offered, "m" falls through and
  // counts as invalid.
  if (conflict_view::offers_merge_inside(view) && (answer == "m" || answer == "merge inside"))
    return conflict_view::MergeInside{};
  if (answer == "q" || answer == "quit" || answer == "abort") return conflict_view::Abort{};
  if (answer == "s" || answer == "file" || answer == "use-file") {
    write("path> ");
    const auto path = answer_line();
    if (!path || path->empty()) return std::nullopt;
    return conflict_view::UseLiveFile{*path};
  }
  // The menu counts from 1 and the resolution from 0, so "2" gives index 1.
  if (const auto number = candidate_number(answer, view.candidates.size()))
    return conflict_view::PreferCandidate{*number - 1, std::nullopt};
  return std::nullopt;
}

ConflictResolution InteractiveCliHandler::ask(const conflict_view::ConflictView& view) {
  show(view);
  for (std::size_t n = 1; n <= kAttempts; ++n) {
    // The end of input uses up attempts like a wrong answer, so a closed input ends in a deferral
    // and not in an endless loop.
    if (auto answer = attempt(view)) return std::move(*answer);
    // An interrupt stops the merge: nothing more is asked.
    if (woken_) return conflict_view::Abort{};
    write(n < kAttempts ? "[kelm] invalid choice; please try again\n"
                        : "[kelm] invalid choice limit reached; deferring conflict\n");
  }
  return conflict_view::Defer{};
}

ConflictResolution InteractiveCliHandler::on_conflict(const conflict_view::ConflictView& view) {
  if (!terminals_) {
    write("[kelm] interactive mode could not be entered because stdin/stderr is not a TTY; downgrading to defer\n");
    return conflict_view::Defer{};
  }
  if (woken_) return conflict_view::Abort{};
  ConflictResolution answer = ask(view);
  // An abort is not counted as an answer. Running out of attempts counts as deferred, just like a
  // typed "d".
  if (!std::holds_alternative<conflict_view::Abort>(answer))
    counter_.answered(std::holds_alternative<conflict_view::Defer>(answer));
  return answer;
}

}  // namespace kelm::merge::resolution::interactive_cli_handler
