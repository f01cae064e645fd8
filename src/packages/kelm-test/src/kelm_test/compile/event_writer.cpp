/*
 * Writes the game events of one test case into the session's shared text. generate_case walks the
 * fixtures and then the steps, and EventWriter gathers their statements in the body of the open
 * event. An advance chains a new event from the end of that body, closes the old one and moves the
 * current date, so the log lines and recorded checks that follow belong to the later event. The
 * event counter, the text and the list of checks live in the session and carry on from case to
 * case, while the body, number and date belong to one writer.
 */
#include "kelm_test/compile/event_writer.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "kelm_test/compile/native_script.h"
#include "kelm/util/assert.h"

namespace kelm_test::compile {

EventWriter::EventWriter(SessionEvents& session, std::string prefix, std::uint64_t case_index, std::uint32_t number,
                         kelm_annotation::value::GameDate date)
    : session_(session), prefix_(std::move(prefix)), number_(number), case_(case_index), date_(date) {}

// Ends the fragment with a line feed if it lacks one, so that the next statement or closing brace
// starts on its own line. An empty fragment adds nothing.
void EventWriter::append(std::string_view statements) {
  body_.append(statements);
  if (!statements.empty() && statements.back() != '\n') body_.push_back('\n');
}

void EventWriter::log(std::string_view text) { body_.append(fmt::format("log = \"{} {}\"\n", prefix_, text)); }

// Both branches log, so a check that runs leaves either a PASS or a FAIL line. One that leaves
// neither was not reached.
void EventWriter::check(const CheckKind& kind, std::string_view condition,
                        const kelm_annotation::source::SourceSpan& span) {
  const std::string label = kind.label();
  body_.append("if = {\nlimit = {\n");
  append(condition);
  body_.append("}\n");
  log("PASS " + label);
  body_.append("}\nelse = {\n");
  log("FAIL " + label);
  body_.append("}\n");
  record_check(kind, span);
}

// The call to the next event goes into the body before close() wraps it, since that is what links
// the two events. Only then are the body and number reset for the new event.
std::expected<void, CompileError> EventWriter::advance(std::uint32_t days) {
  const std::uint32_t next = session_.counter;
  body_.append(fmt::format("country_event = {{\nid = {}.{}\n", session_.namespace_, next));
  // Zero days still chains a new event, only without a delay, and the date stays the same.
  if (days != 0) body_.append(fmt::format("days = {}\n", days));
  body_.append("}\n");
  close();
  body_.clear();
  open_ = true;
  number_ = next;
  session_.counter = next + 1;
  auto later = date_.add_days(days);
  if (!later) return std::unexpected(CompileError{"date would exceed year 9999", std::nullopt});
  date_ = *later;
  return {};
}

// Wraps the body as the event's immediate block and adds it to the session. The body is left as it
// is, so advance() clears it before opening the next event.
void EventWriter::close() {
  KELM_ASSERT(open_, "an event is open");
  session_.text.append(fmt::format(
      "country_event = {{\nid = {}.{}\nhidden = yes\nis_triggered_only = yes\ntitle = \"Kelm runtime test\"\n"
      "desc = \"Kelm runtime test\"\npicture = ADVISOR_eventPicture\nimmediate = {{\n{}}}\noption = {{\nname = OK\n}}\n}}\n",
      session_.namespace_, number_, body_));
  open_ = false;
}

// The check is stamped with the date of the open event, so it has to be recorded before the next
// advance.
void EventWriter::record_check(const CheckKind& kind, const kelm_annotation::source::SourceSpan& span) {
  session_.checks.push_back(BundleMarker{case_, kind, date_, span});
}

namespace {

// Consecutive advances add up, and the statements after a fired event must run in a chained
// event, so an advance is only written when the next step (or the end) needs it.
class PendingAdvance {
 public:
  void add(std::uint32_t days) {
    days_ += days;
    pending_ = true;
  }
  // Replaces the sum instead of adding to it. Nothing is lost, because generate_case has flushed
  // just before the step that leads here.
  void start(std::uint32_t days) {
    days_ = days;
    pending_ = true;
  }
  std::expected<void, CompileError> flush(EventWriter& writer) {
    if (!pending_) return {};
    // A sum past 32 bits lies far beyond the last date, and the advance says so.
    const auto days = static_cast<std::uint32_t>(std::min<std::uint64_t>(days_, UINT32_MAX));
    days_ = 0;
    pending_ = false;
    return writer.advance(days);
  }

 private:
  // A flag beside the sum rather than an optional: GCC 12 cannot see through the optional here
  // and warns that the sum may be read uninitialised.
  std::uint64_t days_ = 0;
  // The sum alone cannot tell whether an advance is due, since a fired event leaves one of zero
  // days pending.
  bool pending_ = false;
};

// A fixture's effect comes before its own check, and fixtures keep their given order, so a later
// one can build on an earlier one. No advance happens here, so these checks fall on the start
// date, in the case's first event.
std::expected<void, CompileError> write_fixtures(EventWriter& writer, const plan::ExpandedCase& expanded) {
  for (const collect::Fixture& fixture : expanded.fixtures) {
    if (fixture.effect) {
      auto native = compile_native(fixture.effect->text, fixture.effect->span);
      if (!native) return std::unexpected(std::move(native.error()));
      writer.append(*native);
    }
    if (!fixture.check) continue;
    for (std::uint32_t i = 0; i < fixture.check->size(); ++i) {
      const kelm_annotation::value::NativeBlock& clause = (*fixture.check)[i];
      auto native = compile_native(clause.text, clause.span);
      if (!native) return std::unexpected(std::move(native.error()));
      writer.check(CheckKind{CheckKind::Fixture{fixture.name, i}}, *native, clause.span);
    }
  }
  return {};
}

// The index counts all steps of the case, advances included. For advance, fire, advance, expect
// the labels are "invoked.1" and "expect.3.0".
std::expected<void, CompileError> write_step(EventWriter& writer, const model::Step& step, std::uint32_t index) {
  if (const auto* effect = std::get_if<model::Step::Effect>(&step.action)) {
    auto native = compile_native(effect->script, step.span);
    if (!native) return std::unexpected(std::move(native.error()));
    writer.append(*native);
  } else if (const auto* fire = std::get_if<model::Step::Fire>(&step.action)) {
    writer.append(fmt::format("country_event = {{\nid = {}\n}}\n", fire->event.display()));
    const CheckKind invoked{CheckKind::Invoked{index}};
    // There is no condition to test here: the line shows that the script got past the call, and
    // record_check lists it without the if and else that check() writes.
    writer.log("PASS " + invoked.label());
    writer.record_check(invoked, step.span);
  } else if (const auto* expect = std::get_if<model::Step::Expect>(&step.action)) {
    for (std::uint32_t j = 0; j < expect->conditions.size(); ++j) {
      const kelm_annotation::value::NativeBlock& clause = expect->conditions[j];
      auto native = compile_native(clause.text, clause.span);
      if (!native) return std::unexpected(std::move(native.error()));
      writer.check(CheckKind{CheckKind::Expect{index, j}}, *native, clause.span);
    }
  }
  return {};
}

}  // namespace

std::expected<void, CompileError> generate_case(EventWriter& writer, const plan::ExpandedCase& expanded) {
  const model::TestCase& test = expanded.case_;
  writer.log("BEGIN");
  // Comes before the fixtures so that the log shows whether the case runs in its start country
  // before anything changes the game.
  writer.check(CheckKind{CheckKind::Scope{}}, fmt::format("tag = {}\n", test.start.tag), test.origin);
  if (auto fixtures = write_fixtures(writer, expanded); !fixtures) return fixtures;
  PendingAdvance pending;
  for (std::uint32_t index = 0; index < test.steps.size(); ++index) {
    const model::Step& step = test.steps[index];
    if (const auto* advance = std::get_if<model::Step::Advance>(&step.action)) {
      pending.add(advance->days);
      continue;
    }
    // For fire, advance 5, expect, the fire leaves zero days pending, the advance raises that to
    // 5, and the expect flushes a single chained event 5 days later.
    if (auto flushed = pending.flush(writer); !flushed) return flushed;
    if (auto written = write_step(writer, step, index); !written) return written;
    if (std::holds_alternative<model::Step::Fire>(step.action)) pending.start(0);
  }
  // An advance or fire at the very end still needs its chained event, so that END is logged after
  // the wait and the writer's date includes it.
  if (auto flushed = pending.flush(writer); !flushed) return flushed;
  writer.log("END");
  writer.close();
  return {};
}

}  // namespace kelm_test::compile
