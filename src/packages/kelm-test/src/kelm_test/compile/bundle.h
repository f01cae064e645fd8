#pragma once
// A compiled test session: everything one game launch needs (the generated test mod, the start
// effects, the console commands, the launch arguments) and everything needed to read its results
// back (the checks the generated events report, the date window of every case). Every record
// compares field by field, so that a bundle can be checked against a fresh compilation.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kelm_test/model/names.h"
#include "kelm_test/model/test_case.h"
#include "kelm_annotation/source/source_span.h"
#include "kelm_annotation/value/game_scalars.h"

namespace kelm_test::compile {

// What a check tests; its label is the check's name in the game log.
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

  // "scope", "fixture.{name}.{clause}", "invoked.{step}" or "expect.{step}.{clause}".
  std::string label() const;

  friend bool operator==(const CheckKind&, const CheckKind&) = default;
};

struct BundleMarker {
  std::uint64_t case_ = 0;
  CheckKind kind;
  kelm_annotation::value::GameDate date;  // when the game reports the check
  kelm_annotation::source::SourceSpan span;

  friend bool operator==(const BundleMarker&, const BundleMarker&) = default;
};

struct CaseWindow {
  std::uint64_t case_ = 0;
  kelm_annotation::value::GameDate begin;
  kelm_annotation::value::GameDate end;  // the date after the case's last step

  friend bool operator==(const CaseWindow&, const CaseWindow&) = default;
};

struct LaunchSpec {
  std::vector<std::string> args;  // the game's command-line arguments
  model::AiMode ai = model::AiMode::on;
  kelm_annotation::value::Tag player;
  kelm_annotation::value::GameDate start_date;
  kelm_annotation::value::GameDate end_date;  // the latest end of the session's cases

  friend bool operator==(const LaunchSpec&, const LaunchSpec&) = default;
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
  std::vector<std::uint64_t> cases;  // plan-wide case indexes, in session order
  std::string marker_prefix;
  std::string namespace_;
  std::string test_mod_name;
  std::map<std::string, std::string> files;  // relative path to text
  LaunchSpec launch;
  std::vector<BundleMarker> checks;  // in generation order
  std::vector<CaseWindow> windows;   // in session order
  SessionRequirements requires_;

  // "{marker} c{index}": how every log line of that case begins.
  std::string case_prefix(std::uint64_t case_index) const;

  friend bool operator==(const Bundle&, const Bundle&) = default;
};

struct CompileContext {
  model::RunId run_id;
  std::string mod_name;
};

struct CompileError {
  std::string message;
  std::optional<kelm_annotation::source::SourceSpan> span;

  // "{span}: {message}", or the message alone.
  std::string display() const;

  friend bool operator==(const CompileError&, const CompileError&) = default;
};

// Why the runner cannot run a bundle; never empty.
struct Unsupported {
  std::vector<std::string> reasons;

  // "runner cannot run this session: " and the reasons joined by "; ".
  std::string display() const;

  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};

// The marker and " c" and the index: shared by the bundle and the generation of each case.
std::string case_prefix(std::string_view marker_prefix, std::uint64_t case_index);

}  // namespace kelm_test::compile
