/*
 * Sorts a merge's conflict views into the questions a user answers, and words them.
 * `group_questions` passes over the views once and files each under a key in one of two maps: the
 * file and definition address when the view has a definition, otherwise what the dialog shows.
 * `group_inside` blanks the definitions on a copy, which sends the same views through the second
 * key. Questions hold indices, so they mean something only beside the span they were built from.
 */
#include "kelm/merge/resolution/questions.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

namespace kelm::merge::resolution::questions {
namespace {

using conflict_view::ConflictView;

// Everything a dialog shows of a conflict, and nothing else.
auto shown(const ConflictView& view) {
  // The key borrows the candidates' strings, so the views have to outlive every map that holds it.
  std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> candidates;
  candidates.reserve(view.candidates.size());
  for (const auto& candidate : view.candidates) candidates.emplace_back(candidate.mod_id, candidate.label, candidate.text);
  // `view.reason` is not part of the key: two views that differ only there compare equal and
  // become one question.
  return std::tuple(std::string_view(view.file), view.address_path, std::string_view(view.address_key), view.vanilla,
                    view.vanilla_around, view.nature, view.source_files, std::move(candidates));
}

struct ModNames {
  std::string text;  // "A", "A and B", "A, B and C"; each mod once, in candidate order
  bool plural = false;
  // The verb for the names: "changes" after one name, "change" after several.
  std::string verb(std::string_view plain) const { return plural ? std::string(plain) : std::string(plain) + "s"; }
};

// Names are compared as displayed, so two candidates with the same label count once and the verb
// stays singular.
ModNames mod_names(const ConflictView& view) {
  std::vector<std::string_view> names;
  for (const auto& candidate : view.candidates) {
    const std::string_view name = candidate.label.empty() ? std::string_view(candidate.mod_id) : std::string_view(candidate.label);
    if (std::ranges::find(names, name) == names.end()) names.push_back(name);
  }
  ModNames out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // For three names, index 1 adds ", " and index 2, the last, adds " and ".
    if (i > 0) out.text += i + 1 == names.size() ? " and " : ", ";
    out.text += names[i];
  }
  out.plural = names.size() > 1;
  return out;
}

// Definitions by file and address, compared by value.
struct DefinitionOrder {
  // `std::span` has no ordering of its own, so the map needs this. An address sorts before a
  // longer one that begins with it.
  bool operator()(const std::pair<std::string_view, std::span<const std::string>>& a,
                  const std::pair<std::string_view, std::span<const std::string>>& b) const {
    if (a.first != b.first) return a.first < b.first;
    return std::ranges::lexicographical_compare(a.second, b.second);
  }
};

}  // namespace

std::string question_reason(const ConflictView& view) {
  using conflict_view::ConflictNature;
  // What the merge left of the mods' changes has no mod's version to take here.
  if (view.candidates.empty()) return "no mod's version can be taken here as it stands; defer it or use a file of your own";
  // This kind brings its own reason and leaves before any names are built; its label in the switch
  // below only completes the list of cases.
  if (view.nature == conflict_view::ConflictNature::Transformation) return view.reason;
  const ModNames mods = mod_names(view);
  const std::string& who = mods.text;
  if (view.whole_definition)
    return who + " " + mods.verb("change") + " this definition in ways that cannot be combined: take one mod's whole version" +
           (view.can_merge_inside ? ", or merge inside to answer each place" : "");
  // Whole-definition conflicts have returned by now, whatever their nature.
  switch (view.nature) {
    case ConflictNature::AmbiguousMatch:
      return "the merge cannot tell which entry of the base game " + who + " " + mods.verb("change") + " here";
    case ConflictNature::BothAdd: return who + " " + mods.verb("add") + " different content here";
    case ConflictNature::RemoveAndChange: return "one mod removes this while another changes it (" + who + ")";
    case ConflictNature::BothMove: return who + " " + mods.verb("move") + " this to different places";
    case ConflictNature::Order: return who + " " + mods.verb("put") + " these entries in different orders";
    case ConflictNature::Value: return who + " " + mods.verb("change") + " this differently";
    case ConflictNature::Duplicate: return who + " " + mods.verb("add") + " entries the game cannot tell apart";
    case ConflictNature::ChangeInRemoved:
      return who + " " + mods.verb("change") + " this, but another mod removes or rewrites what it sits in";
    case ConflictNature::Transformation:
    case ConflictNature::Unknown: break;
  }
  // Reached by `Unknown`; two mods give "A and B change this in ways that cannot be combined".
  return who + " " + mods.verb("change") + " this in ways that cannot be combined";
}

std::string question_files(const ConflictView& view) {
  if (view.source_files.empty()) return view.file;
  std::string out;
  for (const std::string& file : view.source_files) {
    if (!out.empty()) out += ", ";
    out += file;
  }
  return out;
}

std::vector<Question> group_questions(std::span<const ConflictView> views) {
  std::vector<Question> out;
  // A definition's conflicts are one question about the whole definition; the rest are grouped
  // by what the dialog shows of them.
  std::map<std::pair<std::string_view, std::span<const std::string>>, std::size_t, DefinitionOrder> definitions;
  // `decltype` does not evaluate `views.front()`, so an empty span is accepted and yields no
  // questions.
  std::map<decltype(shown(views.front())), std::size_t> seen;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const ConflictView& view = views[i];
    std::size_t at = 0;
    bool inserted = false;
    if (view.definition.empty()) {
      // `out.size()` is the index a new question will get; for a known key the stored index stays.
      // Views keyed X, Y, X give the questions {0, 2} and {1}.
      const auto found = seen.try_emplace(shown(view), out.size());
      at = found.first->second;
      inserted = found.second;
    } else {
      const auto found = definitions.try_emplace(
          std::pair(std::string_view(view.file), std::span<const std::string>(view.definition)), out.size());
      at = found.first->second;
      inserted = found.second;
    }
    // `out` must grow exactly when a map gained a key, or the indices stored in both maps would
    // point at the wrong question.
    if (inserted) out.emplace_back();
    out[at].views.push_back(i);
  }
  return out;
}

std::vector<Question> group_inside(std::span<const ConflictView> views) {
  // The copy keeps the order of `views`, so the indices in the result also fit the caller's span.
  std::vector<ConflictView> plain(views.begin(), views.end());
  for (ConflictView& view : plain) view.definition.clear();
  std::vector<Question> out = group_questions(plain);
  // Every question got a view when it was created, so `front()` exists. The address path is part
  // of the key, so the first view's depth is that of the whole group. Equal depths keep their
  // first-view order.
  std::ranges::stable_sort(out, {}, [&](const Question& q) { return views[q.views.front()].address_path.size(); });
  return out;
}

std::size_t QuestionCounter::total() const {
  // Counts the current question too: with 4 asked, position 2 of 3 and 5 later, the total is 4 + 2
  // + 5 = 11. The guard keeps the unsigned subtraction from wrapping. `answered` raises `asked_`
  // at once, so the unit position has to be set again before the next total is read.
  const std::size_t left_in_unit = unit_total_ >= unit_index_ ? unit_total_ - unit_index_ + 1 : 1;
  return asked_ + left_in_unit + later_;
}

}  // namespace kelm::merge::resolution::questions
