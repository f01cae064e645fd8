#pragma once
// The settings shared by both ways of declaring a case (an annotation in an event file, a block
// in the tests directory): the seven setting keys, the advance budget, the two start dimensions
// and the parametrize expansion into finished cases.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_test/model/names.h"
#include "kelm_test/model/test_case.h"
#include "kelm_annotation/value/annotation_value.h"
#include "kelm_annotation/value/game_scalars.h"

namespace kelm_test::collect {

// The settings of one case while it is read; each field can be set once.
struct CaseSettings {
  std::optional<std::string> tag;
  std::optional<std::string> name;
  std::optional<std::vector<model::FixtureName>> uses;
  std::optional<kelm_annotation::value::GameDate> time;
  std::optional<model::AiMode> ai;
  std::optional<model::SessionPolicy> session;
  std::optional<bool> player;
};

// Sets the field of `key` from `parsed`. False when the key, or the key with a value of this
// kind, is none of the settings, so the caller can try its own keys.
std::expected<bool, std::string> apply_case_setting(CaseSettings& settings, std::string_view key,
                                                    const kelm_annotation::value::AnnotationValue& parsed);

// The template's settings: the fixtures (or none), AI on only when set to on, the session
// policy as written (unset stays unset) and the player flag.
void apply_to_template(const CaseSettings& settings, model::TestCase& template_case);

// What a reader gathers beside the settings: the steps and the marks.
struct CaseBody {
  std::vector<model::Step> steps;
  std::set<std::string> marks;
  std::optional<model::ReasonMark> skip;
  std::optional<model::ReasonMark> ignore;
  std::optional<model::ExpectedFailure> xfail;
};

// The case that `expand_parametrize` copies: its identity (without params) and origin, the body,
// and the settings as `apply_to_template` applies them. It has no start and no content id yet.
model::TestCase case_template(model::NodeId node, kelm_annotation::source::SourceSpan origin,
                              const CaseSettings& settings, CaseBody body);

inline constexpr std::uint64_t kMaxAdvanceDays = 36500;

// At most 36,500 days of advance steps in total.
std::expected<void, std::string> check_advance_budget(const std::vector<model::Step>& steps);

// The values of one start dimension, and whether a parametrize listed them.
template <typename T>
struct Resolved {
  std::vector<T> values;
  bool from_parametrize = false;
};

// The case's own tag, or the parametrize list; exactly one of them must be given.
std::expected<Resolved<std::string>, std::string> resolve_tags(const std::optional<std::string>& tag,
                                                               const std::optional<std::vector<std::string>>& listed);

std::expected<Resolved<kelm_annotation::value::GameDate>, std::string> resolve_times(
    const std::optional<kelm_annotation::value::GameDate>& time,
    const std::optional<std::vector<kelm_annotation::value::GameDate>>& listed);

inline constexpr std::size_t kMaxParametrizedCases = 256;

// One finished case per combination, all tags of the first date, then of the second and so on,
// each with its params and content id; or the first problem, and no case at all.
std::expected<std::vector<model::TestCase>, std::string> expand_parametrize(
    const model::TestCase& template_case, const Resolved<std::string>& tags,
    const Resolved<kelm_annotation::value::GameDate>& times);

}  // namespace kelm_test::collect
