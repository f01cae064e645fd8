#pragma once
// Parses argument lists in-process for the grammar tests.

#include "kelm_cli/cli/arg/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm_cli::cli::arg::testing {

inline ParseOutcome parse_words(const std::vector<std::string>& words) {
  std::vector<std::string> args{"kelm"};
  args.insert(args.end(), words.begin(), words.end());
  return parse_kelm_cli(args);
}

inline std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A usage error, help or version: the exit record. Fails the test for a parsed command line.
inline ParseExit exit_of(const ParseOutcome& outcome) {
  if (const auto* exit = std::get_if<ParseExit>(&outcome)) return *exit;
  ADD_FAILURE() << "expected the parser to end the process";
  return ParseExit{-1, "", ""};
}

inline KelmCli cli_of(const ParseOutcome& outcome) {
  if (const auto* cli = std::get_if<KelmCli>(&outcome)) return *cli;
  const auto& exit = std::get<ParseExit>(outcome);
  ADD_FAILURE() << "unexpected parse exit " << exit.status << ": " << exit.err << exit.out;
  return KelmCli{};
}

}  // namespace kelm_cli::cli::arg::testing
