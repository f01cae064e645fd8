/*
 * Turns the `#test` annotations of one script source into test cases. collect_annotation_cases
 * extracts the annotations, passes the extractor's diagnostics and the source's events on to the
 * Collection, and gives each `#test` to an AnnotationCaseBuilder of its own. The builder reads the
 * arguments, puts the steps in order, applies the modifiers and expands the parametrize lists. It
 * stops at its first problem and returns it as text, which becomes a diagnostic at the
 * annotation's span, while the remaining annotations are still processed.
 */
#include "kelm_test/collect/annotation_cases.h"

#include <fmt/format.h>

#include <expected>

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm_test/collect/case_settings.h"
#include "kelm_annotation/extract/extraction.h"

namespace kelm_test::collect {
namespace {

namespace extract = kelm_annotation::extract;
namespace value = kelm_annotation::value;
using diagnostic::DiagnosticCode;
using Code = extract::AnnotationDiagnosticCode;

// There is no default label, so a compiler can warn when a new code is not handled. The return
// after the switch covers values outside the enumeration. The problems with parameters, values and
// modifiers share one code, so only the message tells them apart.
DiagnosticCode mapped_code(Code code) {
  switch (code) {
    case Code::Parse: return DiagnosticCode::parse;
    case Code::UnknownAnnotation: return DiagnosticCode::unknown_annotation;
    case Code::Orphan: return DiagnosticCode::orphan_annotation;
    case Code::Nested: return DiagnosticCode::nested_annotation;
    case Code::UnsupportedTarget: return DiagnosticCode::unsupported_target;
    case Code::Malformed:
    case Code::UnknownParameter:
    case Code::MissingParameter:
    case Code::DuplicateParameter:
    case Code::InvalidValue:
    case Code::DuplicateModifier: return DiagnosticCode::annotation;
  }
  return DiagnosticCode::annotation;
}

diagnostic::Diagnostic mapped(const extract::AnnotationDiagnostic& found) {
  return diagnostic::Diagnostic{
      mapped_code(found.code),
      found.severity == extract::AnnotationSeverity::Warning ? diagnostic::DiagnosticSeverity::warning
                                                             : diagnostic::DiagnosticSeverity::error,
      found.span, found.message, false};
}

// A missing reason and one that is not text both give nullopt; the callers still set their mark,
// only without a reason.
std::optional<std::string> reason_of(const extract::Annotation& modifier) {
  if (const auto* reason = modifier.get("reason"))
    if (const auto* text = reason->get_if<value::Text>()) return text->text;
  return std::nullopt;
}

// The elements of a parametrize list argument, each of kind T; none when the argument is absent.
template <typename T>
std::optional<std::vector<T>> listed(const extract::Annotation* parametrize, std::string_view key) {
  if (parametrize == nullptr) return std::nullopt;
  const auto* argument = parametrize->get(key);
  if (argument == nullptr) return std::nullopt;
  // From here on the result is a list, if perhaps an empty one: a value that is not a list adds
  // nothing, and elements of another type are passed over. The caller can thus tell an absent
  // argument from an empty list.
  std::vector<T> out;
  if (const auto* list = argument->get_if<value::List>())
    for (const value::AnnotationValue& element : *list)
      if (const auto* item = element.get_if<T>()) out.push_back(*item);
  return out;
}

// Keeps the difference between absent and empty that listed makes, and turns the tags into the
// text form handed to resolve_tags.
std::optional<std::vector<std::string>> listed_tags(const extract::Annotation* parametrize) {
  auto tags = listed<value::Tag>(parametrize, "tag");
  if (!tags) return std::nullopt;
  std::vector<std::string> texts;
  for (const value::Tag& tag : *tags) texts.push_back(tag.display());
  return texts;
}

// The cases of one `#test` annotation numbered `ordinal` among its definition's, or the one
// problem that drops them all.
class AnnotationCaseBuilder {
 public:
  // Keeps references only, so the source, the definition and the annotation must outlive the
  // builder.
  AnnotationCaseBuilder(const TestSource& source, const extract::AnnotatedDefinition& definition,
                        const extract::PrimaryAnnotation& primary, std::uint32_t ordinal)
      : source_(source), definition_(definition), primary_(primary), ordinal_(ordinal) {}

  // Call it once, since it moves body_ out at the end. The order matters: the steps need the
  // arguments already read, and the parametrize lists are known only after apply_modifiers. It
  // also decides which problem is reported when there are several.
  std::expected<std::vector<model::TestCase>, std::string> build() {
    if (!definition_.id) return std::unexpected("target event requires exactly one id");
    auto target = value::EventId::parse(*definition_.id);
    if (!target) return std::unexpected(std::move(target.error()));
    if (auto read = read_arguments(); !read) return std::unexpected(std::move(read.error()));
    body_.steps = ordered_steps(*target);
    if (auto budget = check_advance_budget(body_.steps); !budget) return std::unexpected(std::move(budget.error()));
    if (auto applied = apply_modifiers(); !applied) return std::unexpected(std::move(applied.error()));
    if (body_.skip && body_.ignore) return std::unexpected("a #test cannot be both #skip and #ignore");

    // parametrize_ is still null when the annotation has no such modifier; listed then gives
    // nullopt and only the annotation's own setting is passed on.
    auto tags = resolve_tags(settings_.tag, listed_tags(parametrize_));
    if (!tags) return std::unexpected(std::move(tags.error()));
    auto times = resolve_times(settings_.time, listed<value::GameDate>(parametrize_, "time"));
    if (!times) return std::unexpected(std::move(times.error()));
    if (body_.xfail && !expect_) return std::unexpected("#xfail requires an expect block; a smoke test has nothing to fail");

    model::NodeId node{source_.mod_name, source_.path, target->display(),
                       settings_.name ? model::CaseName::named(*settings_.name) : model::CaseName::index(ordinal_), {}};
    return expand_parametrize(case_template(std::move(node), primary_.annotation.span, settings_, std::move(body_)),
                              *tags, *times);
  }

 private:
  std::expected<void, std::string> read_arguments() {
    for (const extract::AnnotationArgument& argument : primary_.annotation.arguments) {
      // There are three outcomes: an error, true when the key was a shared case setting and is
      // done with, and false when it is left for the branches below.
      auto handled = apply_case_setting(settings_, argument.key, argument.value);
      if (!handled) return std::unexpected(std::move(handled.error()));
      if (*handled) continue;
      // Both the key and the type of the value must match. A known key with another type, such as
      // advance_days with a text, therefore falls through to the last branch and is reported as
      // unsupported.
      if (const auto* effect = argument.value.get_if<value::Effects>(); effect && argument.key == "effect") {
        // Points into the annotation and copies nothing, which holds because primary_ outlives the
        // builder.
        effect_ = effect;
      } else if (const auto* days = argument.value.get_if<std::uint32_t>(); days && argument.key == "advance_days") {
        advance_ = model::Step{model::Step::Advance{*days}, argument.span};
      } else if (const auto* conditions = argument.value.get_if<value::Conditions>();
                 conditions && argument.key == "expect") {
        expect_ = model::Step{model::Step::Expect{*conditions}, argument.span};
      } else {
        return std::unexpected(fmt::format("#test parameter {} is not supported here", argument.key));
      }
    }
    return {};
  }

  // Effect, fire, advance and expect, whatever order the arguments were written in; a zero
  // advance is no step.
  std::vector<model::Step> ordered_steps(const value::EventId& target) const {
    std::vector<model::Step> steps;
    if (effect_) steps.push_back(model::Step{model::Step::Effect{effect_->text}, effect_->span});
    // The fire step is not written as an argument, so it takes the span of the whole definition.
    steps.push_back(model::Step{model::Step::Fire{target}, definition_.span});
    // std::get cannot throw here, since read_arguments stores nothing but an Advance in advance_.
    if (advance_ && std::get<model::Step::Advance>(advance_->action).days != 0) steps.push_back(*advance_);
    if (expect_) steps.push_back(*expect_);
    return steps;
  }

  std::expected<void, std::string> apply_modifiers() {
    for (const extract::Annotation& modifier : primary_.modifiers) {
      const std::string_view name = modifier.spec->name;
      if (name == "mark") {
        for (const extract::PositionalValue& label : modifier.positional) body_.marks.insert(label.text);
      } else if (name == "skip") {
        body_.skip = model::ReasonMark{reason_of(modifier)};
      } else if (name == "ignore") {
        body_.ignore = model::ReasonMark{reason_of(modifier)};
      } else if (name == "xfail") {
        const auto* strict = modifier.get("strict");
        const bool* flag = strict ? strict->get_if<bool>() : nullptr;
        // The failure is strict only when the argument is present, is a bool and is true;
        // otherwise it is not strict.
        body_.xfail = model::ExpectedFailure{reason_of(modifier), flag != nullptr && *flag};
      } else if (name == "parametrize") {
        // Only remembered here; build reads the tag and time lists from it later.
        parametrize_ = &modifier;
      } else {
        return std::unexpected(fmt::format("#{} has no test meaning", name));
      }
    }
    return {};
  }

  const TestSource& source_;
  const extract::AnnotatedDefinition& definition_;
  const extract::PrimaryAnnotation& primary_;
  std::uint32_t ordinal_;

  CaseSettings settings_;
  const value::NativeBlock* effect_ = nullptr;
  std::optional<model::Step> advance_;
  std::optional<model::Step> expect_;
  CaseBody body_;
  const extract::Annotation* parametrize_ = nullptr;
};

}  // namespace

void collect_annotation_cases(const TestSource& source,
                              std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
                              Collection& collection) {
  // Owns the definitions that the builders refer to, so it has to live until the loop below has
  // finished.
  const extract::Extraction extraction =
      extract::extract_parsed(source.path, source.text, statements, kelm_annotation::catalogue::ANNOTATIONS);
  for (const extract::AnnotationDiagnostic& found : extraction.diagnostics) collection.diagnostics.push_back(mapped(found));
  // Events are gathered from the statements themselves, whether or not they carry an annotation.
  for (const auto& statement : statements)
    if (auto event = event_definition(source, statement, false)) collection.events.push_back(std::move(*event));

  for (const extract::AnnotatedDefinition& definition : extraction.definitions) {
    // A failing annotation keeps its place, so the unnamed ones after it keep their indexes.
    std::uint32_t ordinal = 0;
    for (const extract::PrimaryAnnotation& primary : definition.annotations) {
      // Other annotations are skipped before the count goes up, so they do not use an index.
      if (primary.annotation.spec->name != "test") continue;
      auto cases = AnnotationCaseBuilder(source, definition, primary, ordinal).build();
      // Raised before the result is checked: of three unnamed tests whose second one fails, the
      // others keep the indexes 0 and 2. A named test uses up an index as well.
      ++ordinal;
      if (!cases) {
        collection.diagnostics.push_back(
            collection_error(DiagnosticCode::annotation, primary.annotation.span, std::move(cases.error())));
        continue;
      }
      for (model::TestCase& built : *cases) collection.cases.push_back(std::move(built));
    }
  }
}

}  // namespace kelm_test::collect
