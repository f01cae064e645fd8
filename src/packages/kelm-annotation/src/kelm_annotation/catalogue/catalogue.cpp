/*
 * Defines, as constant data, the annotations that can be written as comments above EU4 events,
 * with their parameters, value types, help texts and examples. Small arrays of options and
 * parameters come first and are gathered into one table of specs, which the rest of the program
 * sees as the span ANNOTATIONS. "test" is the primary annotation and the others modify it. param()
 * looks up a parameter by name within one spec. Since the table is built at compile time, each
 * array must be defined before the entry that uses it.
 */
#include "kelm_annotation/catalogue/catalogue.h"

#include <array>

namespace kelm_annotation::catalogue {
namespace {

using value::ValueType;
using Kind = ValueType::Kind;

constexpr std::array<std::string_view, 2> kAiOptions = {"on", "off"};
constexpr std::array<std::string_view, 2> kSessionOptions = {"auto", "alone"};
// Shared by #test, which takes a single tag or date, and #parametrize, which wraps the same types
// in a list, so both accept the same form of value.
constexpr ValueType kTagType = ValueType::of(Kind::Tag);
constexpr ValueType kDateType = ValueType::of(Kind::Date);

// Fields that the event under a #test has to set to yes, as the help text of "test" spells out. A
// change here needs the same change there.
constexpr std::array<std::string_view, 2> kTestRequiredYes = {"hidden", "is_triggered_only"};

// The array's size is deduced, so a parameter can be added without updating a count. `time` and
// `tag` pass false in third place like the rest, although a case needs both: #parametrize may
// supply them instead, and that condition spans two annotations, so only their descriptions state
// it. The integer type of advance_days carries its range, 0 to 36500.
constexpr std::array kTestParams = {
    AnnotationParameter{"time", kDateType, false,
                        "Initial game date (YYYY.M.D), not a date-change effect. Required unless #parametrize provides "
                        "time. Runtime support is checked separately.",
                        "1444.11.11"},
    AnnotationParameter{"tag", kTagType, false,
                        "Initial country scope; three uppercase ASCII letters/digits, starting with a letter. Required "
                        "unless #parametrize provides tag.",
                        "SWE"},
    AnnotationParameter{"name", ValueType::of(Kind::Text), false,
                        "Stable case name, unique per target. Quote names containing spaces. Required in tests/ blocks.",
                        "\"reform grants flag\""},
    AnnotationParameter{"effect", ValueType::of(Kind::Effects), false,
                        "Native EU4 preparation effects executed in the chosen country before invoking the target "
                        "event.",
                        "{ set_country_flag = ready }"},
    AnnotationParameter{"advance_days", ValueType::integer(0, 36500), false,
                        "Advance actual game days after calling the event; zero means an immediate check. Does not "
                        "guarantee ordering against other same-day events.",
                        "2"},
    AnnotationParameter{"expect", ValueType::of(Kind::Conditions), false,
                        "Native EU4 conditions to assert; each top-level condition is reported separately. Without "
                        "expect, the case is a smoke test.",
                        "{ has_country_flag = reform_done }"},
    AnnotationParameter{"use", ValueType::of(Kind::Identifiers), false,
                        "Fixtures defined in tests/, run in dependency order before the case.",
                        "{ at_war_with_denmark }"},
    AnnotationParameter{"ai", ValueType::choice(kAiOptions), false,
                        "Whether computer-controlled countries act. Default off for deterministic results; write ai=on "
                        "only when the behavior under test needs AI decisions. A case with ai=on never shares a "
                        "session.",
                        "on"},
    AnnotationParameter{"session", ValueType::choice(kSessionOptions), false,
                        "auto lets Kelm share a game session with compatible cases; alone always uses a dedicated "
                        "session.",
                        "alone"},
    AnnotationParameter{"player", ValueType::of(Kind::Bool), false,
                        "yes requires the case's country to be the player, so it never shares a session.", "yes"},
};

// #skip, #ignore and #xfail share one reason parameter.
constexpr AnnotationParameter kReasonParam{"reason", ValueType::of(Kind::Text), false, "Why, shown in reports.",
                                           "\"needs a war fixture\""};
// An array of one, because a spec takes a sequence of parameters. #skip and #ignore use it as it
// stands.
constexpr std::array kReasonParams = {kReasonParam};
// Starts with the same reason parameter, so a change to its text reaches all three annotations,
// and adds `strict`, which the other two do not accept.
constexpr std::array kXfailParams = {
    kReasonParam,
    AnnotationParameter{"strict", ValueType::of(Kind::Bool), false, "yes turns an unexpected pass into a failure.",
                        "yes"},
};

// The names repeat those in the #test parameters, but each takes a list. Cases multiply: the
// example values, three tags and two dates, would give 3 × 2 = 6. A dimension belongs either here
// or in #test, not in both.
constexpr std::array kParametrizeParams = {
    AnnotationParameter{"tag", ValueType::list(kTagType), false, "Start countries to expand over; one case per tag.",
                        "{ SWE DAN NOR }"},
    AnnotationParameter{"time", ValueType::list(kDateType), false,
                        "Start dates to expand over; one case per date. Each must be a runtime-supported start.",
                        "{ 1444.11.11 1500.1.1 }"},
};

// The five modifiers refer to their primary by the string "test", so renaming it means changing
// each of them and the help texts that mention #test. Only "test" has a target, the country_event
// it attaches to; modifiers apply to the next #test instead. "mark" differs from the other
// modifiers: it has no named parameters and takes its labels as a positional argument.
constexpr std::array kAnnotations = {
    AnnotationSpec{
        "test",
        AnnotationKind::primary(),
        "#test(...) attaches to the next top-level country_event, which must declare hidden=yes and "
        "is_triggered_only=yes. Every annotation line must remain an EU4 comment. #skip, #ignore, #xfail and #mark "
        "apply to the next #test. AI is off unless ai=on is given. Without expect, a smoke test verifies invocation "
        "completion only, not event behavior.",
        kTestParams,
        std::nullopt,
        AnnotationTarget{"country_event", kTestRequiredYes},
    },
    AnnotationSpec{"skip", AnnotationKind::modifier("test"), "Do not run the next #test; reported as skipped.",
                   kReasonParams, std::nullopt, std::nullopt},
    AnnotationSpec{"ignore", AnnotationKind::modifier("test"),
                   "Run the next #test only with --include-ignored or --ignored, for slow cases.", kReasonParams,
                   std::nullopt, std::nullopt},
    AnnotationSpec{"xfail", AnnotationKind::modifier("test"),
                   "The next #test's expectation is known to fail. Only assertion failures are absorbed; crashes and "
                   "incomplete runs still fail.",
                   kXfailParams, std::nullopt, std::nullopt},
    AnnotationSpec{"mark", AnnotationKind::modifier("test"), "Labels the next #test for selection with -m.", {},
                   PositionalArgument{"labels", "war, slow"}, std::nullopt},
    AnnotationSpec{"parametrize", AnnotationKind::modifier("test"),
                   "Expands the next #test into one case per combination of the listed start dimensions (their "
                   "Cartesian product). A dimension listed here must not also be given in #test. Each instance is "
                   "addressed and selected as name[tag=DAN,time=1500.1.1].",
                   kParametrizeParams, std::nullopt, std::nullopt},
};

}  // namespace

// Finds a parameter by its exact, case-sensitive name. The result points at the element in
// `params`, not at a copy, and is null when this annotation has no such parameter: "strict" is
// found on "xfail" but not on "skip", and on "mark" every name gives null.
const AnnotationParameter* AnnotationSpec::param(std::string_view wanted) const {
  // A linear search is enough for lists this short; the longest has ten entries. If a name
  // appeared twice, the first entry would win.
  for (const AnnotationParameter& p : params)
    if (p.name == wanted) return &p;
  return nullptr;
}

// Constant-initialised, so it is usable from any other static initialiser.
constinit const std::span<const AnnotationSpec> ANNOTATIONS{kAnnotations};

}  // namespace kelm_annotation::catalogue
