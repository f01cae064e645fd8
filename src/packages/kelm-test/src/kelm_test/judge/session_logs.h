#pragma once
// Reading what the game wrote during a session: error.log entries that concern the generated
// test layer, and the test records of game.log. Nothing the game wrote is trusted: a single test
// line that breaks the protocol voids the whole game.log for the session.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/compile/bundle.h"
#include "kelm_annotation/value/game_scalars.h"

namespace kelm_test::judge {

struct LogRecord {
  enum class Kind : std::uint8_t { begin, end, pass, fail };
  Kind kind = Kind::begin;
  std::string check;  // the check id of PASS and FAIL
  kelm_annotation::value::GameDate date;

  friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

// Each case's records in log order, by plan index.
using CaseRecords = std::map<std::uint64_t, std::vector<LogRecord>>;

// What the session's game exit and logs say about every case of it.
struct SessionFindings {
  std::vector<std::string> errors;  // any makes every case a runtime error
  std::vector<std::string> notes;
};

// Line-feed separated lines, a carriage return before the feed dropped, no empty last line.
std::vector<std::string_view> log_lines(std::string_view text);

// Adds the error for entries of the test layer (by namespace or test mod name) and the note for
// the others.
void read_error_log(std::string_view text, const compile::Bundle& bundle, SessionFindings& findings);

// The records of every case, or "game.log line {n}: {reason}" for the first bad test line.
std::expected<CaseRecords, std::string> parse_game_log(std::string_view text, const compile::Bundle& bundle);

}  // namespace kelm_test::judge
