/*
 * Compiles one planned session into its bundle. The inputs are checked first, then a digest of the
 * run, the session and its cases supplies the digits that tell its names apart. generate_session
 * writes the cases one after another into shared event text, with one event counter for the
 * session, and both generated scripts must pass validation before they become files of the bundle.
 * The first error ends the compilation and no partial bundle is returned. check_capabilities works
 * on the finished bundle and compares its requirements with what a runner offers.
 */
#include "kelm_test/compile/compile.h"

#include <algorithm>

#include <fmt/format.h>

#include "kelm_test/compile/event_writer.h"
#include "kelm_test/compile/native_script.h"
#include "kelm/playset/descriptor/descriptor_text.h"
#include "kelm/util/assert.h"

namespace kelm_test::compile {

namespace {

using kelm_annotation::value::GameDate;

constexpr std::size_t kMaxSlug = 24;

// Lower-case ASCII letters and digits; every run of anything else is one "_", never leading
// and never trailing.
std::string slug(std::string_view name) {
  // "My Mod: 2nd!" becomes "my_mod_2nd": the colon and the space after it share one "_", and the
  // one left by the "!" is trimmed.
  std::string out;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z')
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out.push_back(c);
    else if (!out.empty() && out.back() != '_')
      out.push_back('_');
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  // The cut can fall just after a "_", so the trim below is needed a second time. Cutting by bytes
  // splits no character, because only ASCII is left by now.
  if (out.size() > kMaxSlug) out.resize(kMaxSlug);
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// A mod event in the generated namespace would collide with the generated ones; the suffix is
// added once, without looking again.
std::string avoid_collision(std::string name, const std::vector<collect::EventDefinition>& events) {
  for (const collect::EventDefinition& event : events) {
    // The namespace of an event is the part of its id before the first dot. For an id without a
    // dot, find gives npos and the whole id is compared.
    const std::string_view id = event.id.display();
    if (id.substr(0, id.find('.')) == name) return name + "_checks";
  }
  return name;
}

// What the cases of one session add up to: the events and start effects they share, a window for
// each case, and the latest date that any of them reaches.
struct Generated {
  SessionEvents events;
  std::string start_effects;
  std::vector<CaseWindow> windows;
  GameDate end;
};

std::expected<Generated, CompileError> generate_session(const plan::Plan& plan, const plan::PlannedSession& session,
                                                        std::string namespace_, std::string_view marker) {
  // The end begins at the session's start and can only move later. When no case advances the date
  // the two stay equal, and compile then leaves out the command that lets time run.
  Generated out{.events = {.namespace_ = std::move(namespace_)}, .end = session.start};
  for (const std::uint64_t index : session.cases) {
    const plan::ExpandedCase& expanded = plan.cases[index];
    // Check dates and windows are counted from the session's start, so a case with another start
    // date would get wrong ones.
    if (expanded.case_.start.date != session.start)
      return std::unexpected(CompileError{"case start date differs from its session", expanded.case_.origin});
    // The case's first event takes the next free number, and its later events draw from the same
    // counter. A case that advances twice therefore uses three numbers in a row, and the next case
    // starts after them, which keeps ids unique within the session.
    const std::uint32_t first = out.events.counter++;
    // Fires the case's first event from within its start country. The number must be the one
    // handed to the writer below, or the start effect would call a different event.
    out.start_effects += fmt::format("{} = {{ country_event = {{ id = {}.{} }} }}\n", expanded.case_.start.tag,
                                     out.events.namespace_, first);
    EventWriter writer(out.events, case_prefix(marker, index), index, first, session.start);
    if (auto generated = generate_case(writer, expanded); !generated) return std::unexpected(generated.error());
    // The writer's date has moved with the advances written, so after generation it is the date on
    // which the case logs its end.
    out.windows.push_back(CaseWindow{index, session.start, writer.date()});
    out.end = std::max(out.end, writer.date());
  }
  return out;
}

}  // namespace

std::string flatten_helper_path(std::string_view path) {
  if (path.starts_with("tests/events/")) path.remove_prefix(std::string_view("tests/events/").size());
  std::string out(path);
  std::ranges::replace(out, '/', '_');
  return out;
}

std::string quote_descriptor_value(std::string_view value) {
  return fmt::format("\"{}\"", kelm::playset::descriptor::escape_descriptor_value(value));
}

std::string session_namespace(std::string_view mod_name, std::string_view digits) {
  // A name without ASCII letters or digits has an empty slug, and its separator is dropped too.
  // "My Mod" with the digits "0a1b2c" gives "kelm_test_my_mod_0a1b2c".
  const std::string s = slug(mod_name);
  return s.empty() ? fmt::format("kelm_test_{}", digits) : fmt::format("kelm_test_{}_{}", s, digits);
}

std::expected<Bundle, CompileError> compile(const plan::Plan& plan, std::uint64_t session_index,
                                            const CompileContext& context) {
  // The size test must come first, as it guards the access after it. A session must also stand at
  // the position its own index names, since that number goes into the digest and the bundle.
  if (session_index >= plan.sessions.size() || plan.sessions[session_index].index != session_index)
    return std::unexpected(CompileError{"unknown session", std::nullopt});
  const plan::PlannedSession& session = plan.sessions[session_index];
  if (auto valid = model::validate_mod_name(context.mod_name); !valid)
    return std::unexpected(CompileError{valid.error(), std::nullopt});
  if (session.cases.empty()) return std::unexpected(CompileError{"session has no cases", std::nullopt});

  // The content ids are gathered in session order, and the assertion here covers the unchecked
  // lookups in generate_session.
  std::vector<std::string> content_ids;
  for (const std::uint64_t index : session.cases) {
    KELM_ASSERT(index < plan.cases.size(), "session cases address cases of the plan");
    content_ids.push_back(plan.cases[index].case_.content_id);
  }
  const std::string digest = model::session_digest(context.run_id, session_index, content_ids);
  // A view into the digest, which has to stay alive and unchanged while names are cut from it: 16
  // digits for the marker, 12 for the namespace and 6 for the test mod.
  const std::string_view digits = digest;

  const auto player = kelm_annotation::value::Tag::parse(session.start_tag);
  KELM_ASSERT(player.has_value(), "planned sessions start as a valid country tag");
  Bundle bundle{.launch = {.player = *player}};
  bundle.run_id = context.run_id.display();
  bundle.mod_name = context.mod_name;
  bundle.session = session_index;
  bundle.cases = session.cases;
  bundle.marker_prefix = fmt::format("KELM_TEST_V2 {} {}", bundle.run_id, digits.substr(0, 16));
  // The namespace must be final before generation, because it is written into the event ids, the
  // start effects and the file names.
  bundle.namespace_ = avoid_collision(session_namespace(context.mod_name, digits.substr(0, 12)), plan.events);

  auto generated = generate_session(plan, session, bundle.namespace_, bundle.marker_prefix);
  if (!generated) return std::unexpected(std::move(generated.error()));
  // The generated text holds only events, so the namespace line is put in front before validation.
  // The text that validation returns is what goes into the file.
  auto events = validate_generated("generated test events",
                                   fmt::format("namespace = {}\n{}", bundle.namespace_, generated->events.text));
  if (!events) return std::unexpected(std::move(events.error()));
  auto start_effects = validate_generated("generated start effects", generated->start_effects);
  if (!start_effects) return std::unexpected(std::move(start_effects.error()));

  // The run command and the key in the file map both use this name and have to agree.
  const std::string start_file = fmt::format("{}_start.txt", bundle.namespace_);
  std::string commands = fmt::format("speed 0\nrun {}\n", start_file);
  // Game time only has to run when some case waits for a later date.
  if (generated->end != session.start) commands += "speed 5\n";
  bundle.test_mod_name = fmt::format("{} tests [{}]", context.mod_name, digits.substr(0, 6));

  bundle.files.emplace("commands.txt", std::move(commands));
  bundle.files.emplace(start_file, std::move(*start_effects));
  bundle.files.emplace(fmt::format("test_mod/events/{}.txt", bundle.namespace_), std::move(*events));
  bundle.files.emplace("test_mod/descriptor.mod", fmt::format("name = {}\n", quote_descriptor_value(bundle.test_mod_name)));
  // With its directories flattened, "tests/events/a/b.txt" ends in "_helper_a_b.txt", and the
  // namespace in front keeps it apart from the generated event file.
  for (const collect::HelperFile& helper : plan.helper_files)
    bundle.files.insert_or_assign(
        fmt::format("test_mod/events/{}_helper_{}", bundle.namespace_, flatten_helper_path(helper.path.str())),
        helper.text);

  // The -auto_run argument names the commands.txt entry added above, so the two must change
  // together.
  bundle.launch = LaunchSpec{
      .args = {fmt::format("-start_tag={}", session.start_tag), "-auto_run=commands.txt", "-seed=42", "-debug"},
      .ai = session.ai_off ? model::AiMode::off : model::AiMode::on,
      .player = *player,
      .start_date = session.start,
      .end_date = generated->end};
  bundle.checks = std::move(generated->events.checks);
  bundle.windows = std::move(generated->windows);
  bundle.requires_ = SessionRequirements{session.start, session.ai_off, session.shared};
  return bundle;
}

// Goes through all three requirements instead of stopping at the first, so that one message can
// name everything that is missing. A capability the session does not need is not held against the
// runner.
std::expected<void, Unsupported> check_capabilities(const Bundle& bundle,
                                                    const kelm_runner::RunnerCapabilities& capabilities) {
  Unsupported unsupported;
  if (std::ranges::find(capabilities.start_dates, bundle.requires_.start_date) == capabilities.start_dates.end())
    unsupported.reasons.push_back(fmt::format("start date {} is not provided", bundle.requires_.start_date.display()));
  if (bundle.requires_.ai_off && !capabilities.ai_off) unsupported.reasons.emplace_back("disabling AI is not supported");
  if (bundle.requires_.shared_session && !capabilities.shared_session)
    unsupported.reasons.emplace_back("several cases in one session are not supported");
  if (unsupported.reasons.empty()) return {};
  return std::unexpected(std::move(unsupported));
}

}  // namespace kelm_test::compile
