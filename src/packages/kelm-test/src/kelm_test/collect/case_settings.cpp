/*
 * Turns the settings gathered for one case into finished test cases. Parsed values come in through
 * apply_case_setting, which fills a CaseSettings field by field, and case_template then joins
 * those settings with the steps and marks. Tag and time stay out of the template: resolve_tags and
 * resolve_times settle each of them as a list, and expand_parametrize crosses the two lists.
 * Errors are message text without a position, so a caller has to supply the place itself.
 */
#include "kelm_test/collect/case_settings.h"

#include <fmt/format.h>

#include <set>


namespace kelm_test::collect {
namespace {

namespace value = kelm_annotation::value;

// Stores `converted` unless the field is set already; the earlier value then stays.
template <typename T>
std::expected<bool, std::string> set_once(std::optional<T>& field, std::string_view key, T converted) {
  // Tested before the assignment, so a second `tag` is refused even when it repeats the same
  // value.
  if (field) return std::unexpected(fmt::format("duplicate test parameter {}", key));
  field = std::move(converted);
  return true;
}

// Both refusals come first, so exactly one source is left below them. An own tag FRA gives the
// list {FRA} with false; a listed FRA and ENG give both with true. expand_parametrize reads that
// flag to decide whether the value becomes a node id parameter.
template <typename T>
std::expected<Resolved<T>, std::string> resolve_dimension(std::string_view key, const std::optional<T>& own,
                                                          const std::optional<std::vector<T>>& listed) {
  if (!own && !listed) return std::unexpected(fmt::format("missing required test parameter {}", key));
  if (own && listed)
    return std::unexpected(fmt::format("{} is given by both the test and parametrize; give it in only one", key));
  if (own) return Resolved<T>{{*own}, false};
  return Resolved<T>{*listed, true};
}

// The first text that appears a second time, if any.
std::optional<std::string> first_repeated(const std::vector<std::string>& texts) {
  // insert reports false for a text already in the set, so A, B, B, A gives B: the first to recur,
  // not the first that has a twin.
  std::set<std::string> seen;
  for (const std::string& text : texts)
    if (!seen.insert(text).second) return text;
  return std::nullopt;
}

}  // namespace

// Each branch tests the kind of the value before using it. A mismatch is no error here; it falls
// through to the final return.
std::expected<bool, std::string> apply_case_setting(CaseSettings& settings, std::string_view key,
                                                    const value::AnnotationValue& parsed) {
  if (key == "tag") {
    if (const auto* tag = parsed.get_if<value::Tag>()) return set_once(settings.tag, key, tag->display());
  } else if (key == "use") {
    if (const auto* names = parsed.get_if<value::Identifiers>()) {
      // The names are checked before set_once looks at the field, so a second `use` with an
      // invalid name is reported as invalid, not as a duplicate.
      auto fixtures = model::make_fixture_names(*names);
      if (!fixtures) return std::unexpected(std::move(fixtures.error()));
      return set_once(settings.uses, key, std::move(*fixtures));
    }
  } else if (key == "time") {
    if (const auto* date = parsed.get_if<value::GameDate>()) return set_once(settings.time, key, *date);
  } else if (key == "name") {
    if (const auto* text = parsed.get_if<value::Text>()) {
      if (auto valid = model::validate_test_name(text->text); !valid) return std::unexpected(std::move(valid.error()));
      return set_once(settings.name, key, text->text);
    }
  } else if (key == "player") {
    if (const auto* flag = parsed.get_if<bool>()) return set_once(settings.player, key, *flag);
  } else if (key == "session") {
    // Only the exact option `alone` selects that policy; every other option counts as automatic.
    // `ai` below works the same way, with `on` as the exact option.
    if (const auto* choice = parsed.get_if<value::Choice>())
      return set_once(settings.session, key,
                      choice->option == "alone" ? model::SessionPolicy::alone : model::SessionPolicy::auto_);
  } else if (key == "ai") {
    if (const auto* choice = parsed.get_if<value::Choice>())
      return set_once(settings.ai, key, choice->option == "on" ? model::AiMode::on : model::AiMode::off);
  }
  return false;
}

// Tag, time and name are not copied. The first two reach a case as its start point in
// expand_parametrize, and a name belongs in the node id handed to case_template.
void apply_to_template(const CaseSettings& settings, model::TestCase& template_case) {
  template_case.uses = settings.uses.value_or(std::vector<model::FixtureName>{});
  template_case.ai = settings.ai.value_or(model::AiMode::off);
  template_case.session = settings.session;
  template_case.player = settings.player.value_or(false);
}

model::TestCase case_template(model::NodeId node, kelm_annotation::source::SourceSpan origin,
                              const CaseSettings& settings, CaseBody body) {
  model::TestCase made{std::move(node), {}, std::move(origin), {}};
  // Each field of the body is moved over by hand, so a field added to CaseBody is lost from the
  // cases until it gets a line here.
  made.steps = std::move(body.steps);
  made.marks = std::move(body.marks);
  made.skip = std::move(body.skip);
  made.ignore = std::move(body.ignore);
  made.xfail = std::move(body.xfail);
  apply_to_template(settings, made);
  return made;
}

std::expected<void, std::string> check_advance_budget(const std::vector<model::Step>& steps) {
  // Summed in 64 bits so that large counts cannot wrap to a small total: two steps of
  // 3,000,000,000 days make 6,000,000,000, more than 32 bits hold.
  std::uint64_t total = 0;
  for (const model::Step& step : steps)
    if (const auto* advance = std::get_if<model::Step::Advance>(&step.action)) total += advance->days;
  // Exactly 36,500 days pass and 36,501 fail; a case without advance steps sums to 0.
  if (total > kMaxAdvanceDays)
    return std::unexpected(fmt::format("a case may advance at most {} days in total", kMaxAdvanceDays));
  return {};
}

std::expected<Resolved<std::string>, std::string> resolve_tags(const std::optional<std::string>& tag,
                                                               const std::optional<std::vector<std::string>>& listed) {
  return resolve_dimension("tag", tag, listed);
}

std::expected<Resolved<value::GameDate>, std::string> resolve_times(
    const std::optional<value::GameDate>& time, const std::optional<std::vector<value::GameDate>>& listed) {
  return resolve_dimension("time", time, listed);
}

std::expected<std::vector<model::TestCase>, std::string> expand_parametrize(const model::TestCase& template_case,
                                                                            const Resolved<std::string>& tags,
                                                                            const Resolved<value::GameDate>& times) {
  // A repeated value would give two cases the same params and so the same node id.
  if (auto tag = first_repeated(tags.values)) return std::unexpected(fmt::format("parametrize lists tag {} twice", *tag));
  // Dates are compared by their displayed text, and the same texts serve as the params below.
  std::vector<std::string> time_texts;
  time_texts.reserve(times.values.size());
  for (const value::GameDate& date : times.values) time_texts.push_back(date.display());
  if (auto time = first_repeated(time_texts))
    return std::unexpected(fmt::format("parametrize lists time {} twice", *time));

  // Checked before anything is reserved or copied. 16 tags and 16 times make 256 cases and pass;
  // 16 and 17 make 272 and are refused.
  const std::size_t count = tags.values.size() * times.values.size();
  if (count > kMaxParametrizedCases)
    return std::unexpected(fmt::format("parametrize expands to {} cases, more than the limit of {}; shorten the lists",
                                       count, kMaxParametrizedCases));

  std::vector<model::TestCase> cases;
  cases.reserve(count);
  for (std::size_t t = 0; t < times.values.size(); ++t) {
    for (const std::string& tag : tags.values) {
      model::TestCase& expanded = cases.emplace_back(template_case);
      expanded.start = model::StartPoint{times.values[t], tag};
      // Values the case gave itself add no param, so one own tag and one own time yield a single
      // case whose node id is that of the template. When both are listed, tag comes before time.
      if (tags.from_parametrize) expanded.node.params.emplace_back("tag", tag);
      if (times.from_parametrize) expanded.node.params.emplace_back("time", time_texts[t]);
      // Comes last, when the start and the params of this case are in place.
      expanded.assign_content_id();
    }
  }
  return cases;
}

}  // namespace kelm_test::collect
