/*
 * Reads `test` and `fixture` blocks into cases and fixtures. A block is walked entry by entry: the
 * key selects a value type, for many test keys from the annotation catalogue, and the parsed value
 * goes into the fields being gathered. Rules that span several entries are checked once the whole
 * block has been read. The first error ends its block and becomes one diagnostic, while later
 * blocks are still read. Errors travel as text, and the span of the current entry is remembered
 * beside them so that the diagnostic can point there.
 */
#include "kelm_test/collect/tests_dir.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm_test/collect/case_settings.h"
#include "kelm/util/assert.h"
#include "kelm_annotation/value/parse_value.h"

namespace kelm_test::collect {
namespace {

namespace value = kelm_annotation::value;
using kelm::game::eu4::script::parser::AstStatement;
using kelm::game::eu4::script::parser::AstValue;
using kelm_annotation::source::SourceSpan;
using value::ValueType;

template <typename T>
using Result = std::expected<T, std::string>;

// The names asked for are fixed in this code, `test` and `parametrize`, so a miss means the
// catalogue has changed. That is asserted and not reported as a mistake in the test file.
const kelm_annotation::catalogue::AnnotationSpec& annotation_spec(std::string_view name) {
  const auto& annotations = kelm_annotation::catalogue::ANNOTATIONS;
  const auto found = std::ranges::find(annotations, name, &kelm_annotation::catalogue::AnnotationSpec::name);
  KELM_ASSERT(found != annotations.end(), "the catalogue has the annotations tests-directory keys borrow");
  return *found;
}

// The type of a key of an annotation in the catalogue; null when it has no such parameter.
const ValueType* parameter_type(std::string_view annotation, std::string_view key) {
  // Null is an ordinary answer here: parse_test_value turns it into an unknown key error.
  const auto* param = annotation_spec(annotation).param(key);
  return param ? &param->value_type : nullptr;
}

// Must agree with the branches of apply_case_setting. A setting missing from this list is never
// offered to that function and ends as an unknown test key.
constexpr std::array<std::string_view, 7> kSettingKeys = {"name", "tag", "time", "use", "ai", "session", "player"};

SourceSpan span_of(const TestSource& source, const kelm::game::eu4::script::parser::SpanRange& range) {
  return SourceSpan::from_parser(source.path, range);
}

// The value of `key` read by `type`, its message prefixed with `label`.
Result<value::AnnotationValue> parse_as(const TestSource& source, std::string_view label, const AstValue& node,
                                        const ValueType& type) {
  // The label says what was being read, as in "parametrize tag: ..." for a bad tag list.
  auto parsed = value::parse_value(source.path, source.text, node, type);
  if (!parsed) return std::unexpected(fmt::format("{}: {}", label, parsed.error()));
  return parsed;
}

// The start dimensions a parametrize block lists.
struct Parametrize {
  // Unset means the dimension was not listed, so the test must give its own value; a set list
  // rules an own value out.
  std::optional<std::vector<std::string>> tags;
  std::optional<std::vector<value::GameDate>> times;
};

// Reads one `test` block. The statement's value must be a block, which collect_tests_dir checks
// first. The reader keeps references, so source and statement must outlive it, and read() may run
// only once because it moves the gathered body out.
class TestBlockReader {
 public:
  TestBlockReader(const TestSource& source, const AstStatement& statement) : source_(source), statement_(statement) {}

  // The entry whose reading failed, when one did: the error points at its line.
  const std::optional<kelm::game::eu4::script::parser::SpanRange>& failed_at() const { return failed_at_; }

  // The entries may come in any order: they are all gathered first, and only then are the rules
  // between them checked. A block with two listed tags and one time gives two cases.
  Result<std::vector<model::TestCase>> read() {
    for (const AstStatement& entry : statement_.value().items()) {
      if (entry.is_comment()) continue;
      // Set before the entry is read, so each error return inside the loop leaves it at the entry
      // at fault.
      failed_at_ = entry.span();
      // A bare item has no key, so it is refused before key() is called.
      if (entry.is_item()) return std::unexpected("test blocks contain key = value entries");
      if (auto read = read_entry(entry.key(), entry.value()); !read) return std::unexpected(std::move(read.error()));
    }
    failed_at_.reset();  // what fails from here is the block as a whole
    if (body_.skip && body_.ignore) return std::unexpected("a test cannot be both skip and ignore");
    // The order of these checks decides which message comes first: a block with neither steps nor
    // a tag hears about the steps.
    if (body_.steps.empty()) return std::unexpected("a test needs at least one effect, fire, advance_days or expect step");
    if (auto budget = check_advance_budget(body_.steps); !budget) return std::unexpected(std::move(budget.error()));
    auto tags = resolve_tags(settings_.tag, parametrize_.tags);
    if (!tags) return std::unexpected(std::move(tags.error()));
    auto times = resolve_times(settings_.time, parametrize_.times);
    if (!times) return std::unexpected(std::move(times.error()));
    if (!settings_.name) return std::unexpected("a test block requires name");
    // Looked up here and not in read_xfail, because the expect step may be written after `xfail`.
    const bool has_expect = std::ranges::any_of(
        body_.steps, [](const model::Step& step) { return std::holds_alternative<model::Step::Expect>(step.action); });
    if (body_.xfail && !has_expect) return std::unexpected("xfail requires an expect step; a smoke test has nothing to fail");

    // The params start empty; expand_parametrize adds the listed values to each copy.
    model::NodeId node{source_.mod_name, source_.path, std::nullopt, model::CaseName::named(*settings_.name), {}};
    // The body is given away here, so every check that reads it has to come earlier.
    return expand_parametrize(
        case_template(std::move(node), span_of(source_, statement_.span()), settings_, std::move(body_)), *tags, *times);
  }

 private:
  // Tries the settings, then the steps, then the marks and parametrize. A key that none of them
  // takes is an error, so a misspelt key cannot go unnoticed.
  Result<void> read_entry(std::string_view key, const AstValue& node) {
    if (std::ranges::find(kSettingKeys, key) != kSettingKeys.end()) {
      auto parsed = parse_test_value(source_, key, node);
      if (!parsed) return std::unexpected(std::move(parsed.error()));
      if (auto applied = apply_case_setting(settings_, key, *parsed); !applied)
        return std::unexpected(std::move(applied.error()));
      return {};
    }
    // Three outcomes: an error for a bad value, an empty optional when the key is no step, or the
    // step itself. Hence the two dereferences below, one for the result and one for the optional.
    auto step = parse_step(source_, key, node);
    if (!step) return std::unexpected(std::move(step.error()));
    if (*step) {
      // Steps may repeat and keep their written order: two `advance_days` entries are two steps,
      // not a duplicate key.
      body_.steps.push_back(std::move(**step));
      return {};
    }
    if (key == "mark") return read_marks(node);
    if (key == "skip") return read_flag(key, node, body_.skip);
    if (key == "ignore") return read_flag(key, node, body_.ignore);
    if (key == "xfail") return read_xfail(node);
    if (key == "parametrize") return read_parametrize(node);
    return std::unexpected(fmt::format("unknown test key {}", key));
  }

  // Marks add up over several `mark` entries, and a name given twice is kept once.
  Result<void> read_marks(const AstValue& node) {
    auto names = parse_as(source_, "mark", node, ValueType::of(ValueType::Kind::Identifiers));
    if (!names) return std::unexpected(std::move(names.error()));
    for (const std::string& name : *names->get_if<value::Identifiers>()) body_.marks.insert(name);
    return {};
  }

  // Serves both `skip` and `ignore`, with `field` as the target. The value is parsed before the
  // duplicate test, so a malformed second entry is reported as malformed.
  Result<void> read_flag(std::string_view key, const AstValue& node, std::optional<model::ReasonMark>& field) {
    auto flag = parse_mark_flag(node);
    if (!flag) return std::unexpected(std::move(flag.error()));
    if (field) return std::unexpected(fmt::format("duplicate test key {}", key));
    field = std::move(*flag);
    return {};
  }

  // Takes `yes`, a reason text, or a block with `reason` and `strict`. An empty block is accepted
  // and leaves both at their defaults, the same as `yes`.
  Result<void> read_xfail(const AstValue& node) {
    model::ExpectedFailure xfail;
    if (!node.is_block()) {
      auto flag = parse_mark_flag(node);
      if (!flag) return std::unexpected(std::move(flag.error()));
      xfail.reason = std::move(flag->reason);
    } else {
      for (const AstStatement& entry : node.items()) {
        if (entry.is_comment()) continue;
        if (entry.is_assignment() && entry.key() == "reason") {
          auto reason = value::scalar(entry.value());
          if (!reason) return std::unexpected(std::move(reason.error()));
          xfail.reason = std::move(*reason);
        } else if (entry.is_assignment() && entry.key() == "strict") {
          auto strict = value::boolean(entry.value());
          if (!strict) return std::unexpected(std::move(strict.error()));
          xfail.strict = *strict;
        } else {
          // Bare items end here too, since both branches above ask for an assignment.
          return std::unexpected("xfail accepts reason and strict");
        }
      }
    }
    // Tested once the whole value has been read, so an error inside a second xfail is reported
    // before the duplicate.
    if (body_.xfail) return std::unexpected("duplicate test key xfail");
    body_.xfail = std::move(xfail);
    return {};
  }

  Result<void> read_parametrize(const AstValue& node) {
    if (parametrize_.tags || parametrize_.times) return std::unexpected("duplicate test key parametrize");
    if (!node.is_block()) return std::unexpected("parametrize must be a block of tag and time lists");
    for (const AstStatement& entry : node.items()) {
      if (entry.is_comment()) continue;
      if (entry.is_item()) return std::unexpected("parametrize contains tag and time lists");
      const std::string_view key = entry.key();
      // Lets only the two known dimensions through, so the type lookup below needs no null check
      // as long as the catalogue's parametrize has both.
      if (key != "tag" && key != "time") return std::unexpected(fmt::format("parametrize has no {} dimension", key));
      auto listed = parse_as(source_, fmt::format("parametrize {}", key), entry.value(),
                             *parameter_type("parametrize", key));
      if (!listed) return std::unexpected(std::move(listed.error()));
      const bool repeated = key == "tag" ? parametrize_.tags.has_value() : parametrize_.times.has_value();
      if (repeated) return std::unexpected(fmt::format("duplicate parametrize dimension {}", key));
      if (key == "tag") {
        // The dereferences rely on the catalogue typing this dimension as a list of tags, and
        // `time` below as a list of dates. If a type changes there, the loop here must change with
        // it. Tags are stored as displayed text, the same form apply_case_setting gives an own
        // tag.
        auto& tags = parametrize_.tags.emplace();
        for (const value::AnnotationValue& tag : *listed->get_if<value::List>())
          tags.push_back(tag.get_if<value::Tag>()->display());
      } else {
        auto& times = parametrize_.times.emplace();
        for (const value::AnnotationValue& time : *listed->get_if<value::List>())
          times.push_back(*time.get_if<value::GameDate>());
      }
    }
    return {};
  }

  const TestSource& source_;
  const AstStatement& statement_;
  CaseSettings settings_;
  CaseBody body_;
  Parametrize parametrize_;
  // Empty before the first entry and again once all entries are read; the caller then points at
  // the whole statement.
  std::optional<kelm::game::eu4::script::parser::SpanRange> failed_at_;
};

// The fields of a fixture block, each set at most once.
struct FixtureFields {
  // All optional, so that a missing key can be told from one that was given and a repeat can be
  // refused.
  std::optional<model::FixtureName> name;
  std::optional<std::vector<model::FixtureName>> uses;
  std::optional<value::NativeBlock> effect;
  std::optional<std::vector<value::NativeBlock>> check;
};

// The fixture twin of set_once: the first value stays and the message names a fixture key.
template <typename T>
Result<void> set_fixture_field(std::optional<T>& field, std::string_view key, T converted) {
  if (field) return std::unexpected(fmt::format("duplicate fixture key {}", key));
  field = std::move(converted);
  return {};
}

// These types are set here and not looked up in the catalogue, as most test keys are.
Result<void> read_fixture_entry(const TestSource& source, std::string_view key, const AstValue& node,
                                FixtureFields& fields) {
  static constexpr ValueType kNameType = ValueType::of(ValueType::Kind::Text);
  static constexpr ValueType kUseType = ValueType::of(ValueType::Kind::Identifiers);
  static constexpr ValueType kCheckType = ValueType::of(ValueType::Kind::Conditions);
  static constexpr ValueType kEffectType = ValueType::of(ValueType::Kind::Effects);
  // Null marks an unknown key. The types are static, so the pointer stays valid after the choice.
  const ValueType* type = key == "name"    ? &kNameType
                          : key == "use"   ? &kUseType
                          : key == "check" ? &kCheckType
                          : key == "effect" ? &kEffectType
                                            : nullptr;
  if (type == nullptr) return std::unexpected(fmt::format("unknown fixture key {}", key));
  auto parsed = parse_as(source, key, node, *type);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (key == "name") {
    // The text may parse and still be no valid fixture name; make then gives the message.
    auto name = model::FixtureName::make(parsed->get_if<value::Text>()->text);
    if (!name) return std::unexpected(std::move(name.error()));
    return set_fixture_field(fields.name, key, std::move(*name));
  }
  if (key == "use") {
    auto names = model::make_fixture_names(*parsed->get_if<value::Identifiers>());
    if (!names) return std::unexpected(std::move(names.error()));
    return set_fixture_field(fields.uses, key, std::move(*names));
  }
  if (key == "check") return set_fixture_field(fields.check, key, *parsed->get_if<value::Conditions>());
  // Only `effect` is left: the other known keys have returned and an unknown one was refused
  // above.
  return set_fixture_field(fields.effect, key, *parsed->get_if<value::Effects>());
}

// Reports its position through `failed_at` in the same way as TestBlockReader: set at each entry
// and cleared after the loop, so a missing key is blamed on the whole block.
Result<Fixture> read_fixture(const TestSource& source, const AstStatement& statement,
                             std::optional<kelm::game::eu4::script::parser::SpanRange>& failed_at) {
  FixtureFields fields;
  for (const AstStatement& entry : statement.value().items()) {
    if (entry.is_comment()) continue;
    failed_at = entry.span();
    if (entry.is_item()) return std::unexpected("fixture blocks contain key = value entries");
    if (auto read = read_fixture_entry(source, entry.key(), entry.value(), fields); !read)
      return std::unexpected(std::move(read.error()));
  }
  failed_at.reset();
  // Checked before the name, so an empty block asks for content first.
  if (!fields.effect && !fields.check) return std::unexpected("a fixture needs an effect, a check, or both");
  if (!fields.name) return std::unexpected("a fixture requires name");
  // A missing `use` becomes an empty list, while effect and check stay optional, so a fixture with
  // only a check can be told apart.
  return Fixture{std::move(*fields.name), span_of(source, statement.span()),
                 std::move(fields.uses).value_or(std::vector<model::FixtureName>{}), std::move(fields.effect),
                 std::move(fields.check)};
}

}  // namespace

// The type comes from the catalogue's `test` annotation, so a key it does not define is refused
// before its value is looked at.
Result<value::AnnotationValue> parse_test_value(const TestSource& source, std::string_view key, const AstValue& node) {
  const ValueType* type = parameter_type("test", key);
  if (type == nullptr) return std::unexpected(fmt::format("unknown test key {}", key));
  return parse_as(source, key, node, *type);
}

// An empty optional says that the key is no step, which is not an error: read_entry then tries its
// other keys.
Result<std::optional<model::Step>> parse_step(const TestSource& source, std::string_view key, const AstValue& node) {
  if (key == "fire") {
    // The type of `fire` is named here, while the other steps take theirs from the catalogue.
    auto event = parse_as(source, key, node, ValueType::of(ValueType::Kind::EventId));
    if (!event) return std::unexpected(std::move(event.error()));
    return model::Step{model::Step::Fire{*event->get_if<value::EventId>()}, span_of(source, node.span())};
  }
  // Must come before the parse, so that a key such as `mark` is handed back to the caller and not
  // parsed as a test parameter.
  if (key != "effect" && key != "advance_days" && key != "expect") return std::nullopt;
  auto parsed = parse_test_value(source, key, node);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // From here the kind of the parsed value picks the step, not the key. What is neither effects
  // nor a day count is taken as conditions, so the catalogue types of these three keys must stay
  // distinct. An effect carries its own span; the other steps use the span of the value.
  if (const auto* effect = parsed->get_if<value::Effects>())
    return model::Step{model::Step::Effect{effect->text}, effect->span};
  if (const auto* days = parsed->get_if<std::uint32_t>())
    return model::Step{model::Step::Advance{*days}, span_of(source, node.span())};
  return model::Step{model::Step::Expect{*parsed->get_if<value::Conditions>()}, span_of(source, node.span())};
}

Result<model::ReasonMark> parse_mark_flag(const AstValue& node) {
  // Booleans are settled first, so `yes` gives a mark without a reason and never the reason text
  // "yes". `no` is an error, and other values are read as the reason, as in `skip = "needs a
  // war"`.
  if (node.is_scalar() && node.scalar().is_bool()) {
    if (!node.scalar().flag()) return std::unexpected("use yes or a reason string; omit the key to not skip");
    return model::ReasonMark{};
  }
  auto reason = value::scalar(node);
  if (!reason) return std::unexpected(std::move(reason.error()));
  return model::ReasonMark{std::move(*reason)};
}

// Adds one diagnostic for each statement it cannot use and goes on with the next, so one bad block
// does not hide the rest of the file.
void collect_tests_dir(const TestSource& source, std::span<const AstStatement> statements, Collection& collection) {
  const auto fail = [&](const kelm::game::eu4::script::parser::SpanRange& range, std::string message) {
    collection.diagnostics.push_back(
        collection_error(diagnostic::DiagnosticCode::annotation, span_of(source, range), std::move(message)));
  };
  for (const AstStatement& statement : statements) {
    if (statement.is_comment()) continue;
    // Tested before anything that needs a key, since the later messages name the key.
    if (statement.is_item()) {
      fail(statement.value().span(), "expected test = { ... } or fixture = { ... }");
    } else if (!statement.value().is_block()) {
      // Applies to every key, known or not. Both readers go through the items of the value without
      // asking whether it is a block, so this must come before them.
      fail(statement.span(), fmt::format("{} must be a block", statement.key()));
    } else if (statement.key() == "test") {
      TestBlockReader reader(source, statement);
      auto cases = reader.read();
      if (!cases) {
        // Points at the entry that failed, or at the whole statement when the block as a whole
        // broke a rule.
        fail(reader.failed_at().value_or(statement.span()), std::move(cases.error()));
        continue;
      }
      // Reached only when the whole block was read and expanded, so a block adds all its cases or
      // none.
      for (model::TestCase& built : *cases) collection.cases.push_back(std::move(built));
    } else if (statement.key() == "fixture") {
      std::optional<kelm::game::eu4::script::parser::SpanRange> failed_at;
      auto fixture = read_fixture(source, statement, failed_at);
      if (!fixture) {
        fail(failed_at.value_or(statement.span()), std::move(fixture.error()));
        continue;
      }
      collection.fixtures.push_back(std::move(*fixture));
    } else {
      // A `country_event` in a file such as tests/a.txt ends here, which is why the message says
      // where helper events belong.
      fail(statement.span(),
           fmt::format("unexpected {}; files below tests/ contain test and fixture blocks, helper events belong "
                       "below tests/events/",
                       statement.key()));
    }
  }
}

}  // namespace kelm_test::collect
