#pragma once
// A compiled game session: the generated files of the test mod and the game's command files,
// how the game is started, the checks the generated events report and the date window of every
// case. The runner launches it; the judge compiles the session again and compares field by field.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "model/names.h"
#include "model/test_case.h"
#include "source/source_span.h"
#include "value/game_scalars.h"

namespace kelm_test::compile {

struct LaunchSpec {
  std::vector<std::string> args;  // the game's command-line arguments
  model::AiMode ai = model::AiMode::on;
  kelm_annotation::value::Tag player;
  kelm_annotation::value::GameDate start_date;
  kelm_annotation::value::GameDate end_date;  // the latest end of the session's cases

  friend bool operator==(const LaunchSpec&, const LaunchSpec&) = default;
};

struct CheckKind {
  struct Scope {
    friend bool operator==(const Scope&, const Scope&) = default;
  };
  struct Fixture {
    model::FixtureName fixture;
    std::uint32_t clause = 0;
    friend bool operator==(const Fixture&, const Fixture&) = default;
  };
  struct Invoked {
    std::uint32_t step = 0;
    friend bool operator==(const Invoked&, const Invoked&) = default;
  };
  struct Expect {
    std::uint32_t step = 0;
    std::uint32_t clause = 0;
    friend bool operator==(const Expect&, const Expect&) = default;
  };

  std::variant<Scope, Fixture, Invoked, Expect> value;

  friend bool operator==(const CheckKind&, const CheckKind&) = default;
};

struct BundleMarker {
  std::uint64_t case_ = 0;
  CheckKind kind;
  kelm_annotation::value::GameDate date;  // the game date on which the check runs
  kelm_annotation::source::SourceSpan span;

  friend bool operator==(const BundleMarker&, const BundleMarker&) = default;
};

struct CaseWindow {
  std::uint64_t case_ = 0;
  kelm_annotation::value::GameDate begin;
  kelm_annotation::value::GameDate end;

  friend bool operator==(const CaseWindow&, const CaseWindow&) = default;
};

struct SessionRequirements {
  kelm_annotation::value::GameDate start_date;
  bool ai_off = false;
  bool shared_session = false;

  friend bool operator==(const SessionRequirements&, const SessionRequirements&) = default;
};

struct Bundle {
  std::uint32_t protocol = 2;
  std::string run_id;
  std::string mod_name;
  std::uint64_t session = 0;
  std::vector<std::uint64_t> cases;  // plan-wide case indices, in session order
  std::string marker_prefix;         // "KELM_TEST_V2 {run id} {16 digest digits}"
  std::string namespace_;            // the generated events' namespace; the runtime layer's run id
  std::string test_mod_name;
  std::map<std::string, std::string> files;  // relative path to text, in byte order of the path
  LaunchSpec launch;
  std::vector<BundleMarker> checks;
  std::vector<CaseWindow> windows;
  SessionRequirements requires_;

  // "{marker_prefix} c{case index}": how every log line of that case begins.
  std::string case_prefix(std::uint64_t case_index) const;

  friend bool operator==(const Bundle&, const Bundle&) = default;
};

}  // namespace kelm_test::compile
