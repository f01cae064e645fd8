/*
 * Builds a finished session by hand, so that runner tests need not run the session compiler. The
 * event ids, file names and log lines are all derived from kNamespace and kMarker, which tests can
 * use for their own expectations. The dates have to agree: the second event comes 7 days after
 * 1444.11.11, and 1444.11.18 is the end of both the window and the launch.
 */
#pragma once
// A one-case bundle shaped as the session compiler makes it, for the runner's tests: a start
// file that fires the case's first event, which logs BEGIN and chains to an event a week later
// that logs END.

#include <string>

#include "kelm_test/compile/bundle.h"

namespace kelm_runner::testing {

inline constexpr std::string_view kNamespace = "kelm_test_demo_0123456789ab";
inline constexpr std::string_view kMarker = "KELM_TEST_V2 run1 0123456789abcdef";

// The result is dereferenced unchecked, so the text must be a valid date.
inline kelm_annotation::value::GameDate date_of(std::string_view text) {
  return *kelm_annotation::value::GameDate::parse(text);
}

inline kelm_test::compile::Bundle one_case_bundle() {
  using kelm_test::compile::Bundle;
  const std::string ns(kNamespace);
  const std::string marker(kMarker);
  // The first line logged is the marker followed by " c0 BEGIN", the form Bundle::case_prefix(0)
  // gives.
  const std::string events = "namespace = " + ns + "\n" +
                             "country_event = {\n\tid = " + ns + ".1\n\thidden = yes\n\timmediate = {\n" +
                             "\t\tlog = \"" + marker + " c0 BEGIN\"\n\t\tcountry_event = { id = " + ns +
                             ".2 days = 7 }\n\t}\n}\n" +
                             "country_event = {\n\tid = " + ns + ".2\n\thidden = yes\n\timmediate = {\n" +
                             "\t\tlog = \"" + marker + " c0 END\"\n\t}\n}\n";
  // The initialisers must follow the order of Bundle's members; protocol keeps its default of 2.
  // The files form a chain: -auto_run names commands.txt, which runs the start file, which fires
  // event .1 for SWE, the player's tag.
  return Bundle{
      .run_id = "run1",
      .mod_name = "Demo",
      .session = 0,
      .cases = {0},
      .marker_prefix = marker,
      .namespace_ = ns,
      .test_mod_name = "Demo tests [012345]",
      .files = {{"commands.txt", "speed 0\nrun " + ns + "_start.txt\nspeed 5\n"},
                {ns + "_start.txt", "SWE = { country_event = { id = " + ns + ".1 } }\n"},
                {"test_mod/descriptor.mod", "name = \"Demo tests [012345]\"\n"},
                {"test_mod/events/" + ns + ".txt", events}},
      .launch = {.args = {"-start_tag=SWE", "-auto_run=commands.txt", "-seed=42", "-debug"},
                 .ai = kelm_test::model::AiMode::on,
                 .player = *kelm_annotation::value::Tag::parse("SWE"),
                 .start_date = date_of("1444.11.11"),
                 .end_date = date_of("1444.11.18")},
      .checks = {},
      .windows = {{.case_ = 0, .begin = date_of("1444.11.11"), .end = date_of("1444.11.18")}},
      .requires_ = {.start_date = date_of("1444.11.11"), .ai_off = false, .shared_session = false},
  };
}

}  // namespace kelm_runner::testing
