#pragma once
// The generated events of one test case: a chain of hidden country events that logs BEGIN, the
// result of every check, and END. Each advance of game time ends the open event with a delayed
// call of the next one, so a case's statements run on the dates its checks record.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/compile/bundle.h"
#include "kelm_test/plan/expand.h"
#include "kelm_annotation/source/source_span.h"
#include "kelm_annotation/value/game_scalars.h"

namespace kelm_test::compile {

// What the events of all cases of a session add to.
struct SessionEvents {
  std::string namespace_;
  std::uint32_t counter = 1;  // the next free event number
  std::string text;           // raw text of the closed events, in closing order
  std::vector<BundleMarker> checks;
};

class EventWriter {
 public:
  // Opens event `number` (already taken from the session's counter) at `date`.
  EventWriter(SessionEvents& session, std::string prefix, std::uint64_t case_index, std::uint32_t number,
              kelm_annotation::value::GameDate date);

  void log(std::string_view text);
  // Logs "PASS {label}" when the condition holds, else "FAIL {label}", and records the check.
  void check(const CheckKind& kind, std::string_view condition, const kelm_annotation::source::SourceSpan& span);
  // Calls the next event `days` later from the open one, closes it and opens the next.
  std::expected<void, CompileError> advance(std::uint32_t days);
  void close();
  void record_check(const CheckKind& kind, const kelm_annotation::source::SourceSpan& span);

  // Statements appended to the open event as they are.
  void append(std::string_view statements);
  const kelm_annotation::value::GameDate& date() const { return date_; }

 private:
  SessionEvents& session_;
  std::string prefix_;
  std::string body_;
  bool open_ = true;
  std::uint32_t number_;
  std::uint64_t case_;
  kelm_annotation::value::GameDate date_;
};

// Writes the events of one case, from BEGIN to END, leaving the writer closed.
std::expected<void, CompileError> generate_case(EventWriter& writer, const plan::ExpandedCase& expanded);

}  // namespace kelm_test::compile
