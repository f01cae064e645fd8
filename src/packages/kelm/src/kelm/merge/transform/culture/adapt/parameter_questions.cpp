/*
 * Puts renamed cultures that reach a culture field through a parameter to the user, one at a time,
 * and turns the answers into parameter decisions. A question and the mapping become a conflict
 * view with two candidates, the handler returns an answer, and the index of the preferred
 * candidate sets the decision: 0 follows the rename, 1 keeps the value. The order in which the
 * view lists its candidates and the reading of that index therefore have to change together. A
 * decision joins the result after it has been written to the project file.
 */
#include "kelm/merge/transform/culture/adapt/parameter_questions.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <variant>

#include "kelm/merge/resolution/conflict_view.h"
#include "kelm/merge/resolution/persisted_resolution.h"
#include "kelm/merge/transform/culture/adapt/culture_validation_error.h"

namespace kelm::merge::transform::culture::adapt {
namespace {

namespace view = resolution::conflict_view;
using parameters::ParameterQuestion;
using project::cultures::CultureParameterDecision;

// Falls back to the value itself when the mapping has no entry for it. The result is a view into
// the question or the mapping, so both must outlive it.
std::string_view target_of(const ParameterQuestion& question, const game::eu4::cultures::CultureMapping& mapping) {
  const auto found = mapping.find(question.entry.value);
  return found == mapping.end() ? std::string_view(question.entry.value) : std::string_view(found->second);
}

// The written text with the culture given its new name: the whole value or a token's default.
std::string followed_text(const ParameterQuestion& question, std::string_view target) {
  std::string text = question.written;
  const std::string& culture = question.entry.value;
  // The last occurrence is the one replaced, so a parameter name that contains the culture stays
  // whole: with `abc` renamed to `xyz`, `abc_type = abc` becomes `abc_type = xyz`. A text without
  // the culture comes back unchanged.
  const std::size_t at = text.rfind(culture);
  if (at != std::string::npos) text.replace(at, culture.size(), target);
  return text;
}

// The text a candidate shows: the call with its argument, or the token as the callee's body has it.
std::string candidate_text(const ParameterQuestion& question, std::string_view written) {
  if (question.is_default) return std::string(written);
  return fmt::format("{} = {{\n\t{}\n}}", question.entry.callee, written);
}

std::string question_text(const ParameterQuestion& question, std::string_view target) {
  const CultureParameterDecision& entry = question.entry;
  if (question.is_default)
    return fmt::format(
        "`{}` defaults its parameter `{}` to `{}`, which reaches a culture field, and the merge renames `{}` to `{}` "
        "({}): should the default follow the rename?",
        entry.callee, entry.parameter, entry.value, entry.value, target, question.location);
  return fmt::format(
      "`{}` hands `{}` to `{}`, which puts it in a culture field, and the merge renames `{}` to `{}` ({}): should the "
      "call follow the rename?",
      question.written, entry.value, entry.callee, entry.value, target, question.location);
}

// The comment above the saved entry: the place, the call or default, and the answer.
std::string saved_comment(const ParameterQuestion& question, std::string_view target, bool follow) {
  const CultureParameterDecision& entry = question.entry;
  const std::string what = question.is_default
                               ? fmt::format("default `{}` of `{}`", question.written, entry.callee)
                               : fmt::format("`{}` handed to `{}`", question.written, entry.callee);
  return fmt::format("{}: {} -> {}", question.location, what,
                     follow ? fmt::format("follows the rename to `{}`", target)
                            : fmt::format("keeps `{}`", entry.value));
}

// The question as the dialog shows it: the first candidate follows the rename, the second keeps
// the value.
view::ConflictView parameter_question_view(const ParameterQuestion& question,
                                           const game::eu4::cultures::CultureMapping& mapping) {
  const std::string_view target = target_of(question, mapping);
  const CultureParameterDecision& entry = question.entry;
  view::ConflictView v;
  v.file = entry.file;
  v.address_key = question.is_default ? fmt::format("{}: {}", entry.callee, question.written)
                                      : fmt::format("{} = {{ {} }}", entry.callee, question.written);
  // The parameter is part of the id so that questions about two parameters at one location stay
  // distinct.
  v.conflict_id = fmt::format("culture-parameter:{}:{}", question.location, entry.parameter);
  v.reason = question_text(question, target);
  v.nature = view::ConflictNature::Transformation;
  const std::string followed = followed_text(question, target);
  v.candidates.push_back({entry.mod, fmt::format("follow the rename: `{}`", followed), {}, candidate_text(question, followed), 1});
  v.candidates.push_back(
      {entry.mod, fmt::format("keep `{}`", question.written), {}, candidate_text(question, question.written), 0});
  return v;
}

}  // namespace

// A deferred question adds nothing to the result, so the list can be shorter than the questions,
// and it is empty without being an error when all of them are deferred.
std::expected<std::vector<CultureParameterDecision>, error::MergeError> ask_parameter_questions(
    std::span<const ParameterQuestion> questions, const game::eu4::cultures::CultureMapping& mapping,
    const TransformQuestions& ask) {
  std::vector<CultureParameterDecision> decided;
  std::size_t deferred = 0;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const ParameterQuestion& question = questions[i];
    // The position counts from one, so the first of three questions is shown as 1 of 3, while the
    // deferred count covers the questions before this one.
    ask.handler.set_position(i + 1, questions.size());
    ask.handler.set_deferred_count(deferred);
    const view::ConflictResolution answer = ask.handler.on_conflict(parameter_question_view(question, mapping));
    // Answers saved in earlier rounds stay in the project file after an abort, although the list
    // of them is dropped here.
    if (std::holds_alternative<view::Abort>(answer)) return std::unexpected(error::MergeError::cancelled());
    const auto* prefer = std::get_if<view::PreferCandidate>(&answer);
    // An index above 1 matches neither candidate, so it counts as a deferral, as does an answer
    // that prefers no candidate.
    if (prefer == nullptr || prefer->index > 1) {
      ++deferred;
      continue;
    }
    // The decision is a copy of the suggested entry, and its rename flag is overwritten by the
    // answer whatever it held before.
    CultureParameterDecision decision = question.entry;
    decision.follow_rename = prefer->index == 0;
    const auto saved = resolution::persisted_resolution::persist_culture_parameter_decision(
        ask.project_file, decision, saved_comment(question, target_of(question, mapping), decision.follow_rename));
    if (!saved) return std::unexpected(culture_validation_error(fmt::format("cannot save the answer: {}", saved.error())));
    decided.push_back(std::move(decision));
  }
  return decided;
}

}  // namespace kelm::merge::transform::culture::adapt
