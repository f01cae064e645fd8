#pragma once
// The questions a conflict handler puts to a user. Conflicts that look the same on screen (one
// place, the same base text, the same mods with the same texts, the same kind of clash) differ
// only inside the merge's own structures: the user cannot tell them apart, so they are one
// question and one answer settles them all. `QuestionCounter` numbers the questions across the
// whole run for the dialogs.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "kelm/merge/resolution/conflict_view.h"

namespace kelm::merge::resolution::questions {

// One question: indices into the views, the first of which is shown.
struct Question {
  std::vector<std::size_t> views;
  friend bool operator==(const Question&, const Question&) = default;
};

// In the order of each question's first view. The views of one definition (same file and
// definition address) are one question; the others are grouped by what a dialog shows.
std::vector<Question> group_questions(std::span<const conflict_view::ConflictView> views);

// The views of one definition as questions of their own, each asked once, the outermost
// places first: what is asked after the user chose to merge inside the definition.
std::vector<Question> group_inside(std::span<const conflict_view::ConflictView> views);

// Why the question is asked, in a modder's words, naming the candidates' mods.
std::string question_reason(const conflict_view::ConflictView& view);

// Where the conflict lies: the game's own files of its definition, else the unit's file.
std::string question_files(const conflict_view::ConflictView& view);

// The run's count of questions: those asked, the one being asked, and those known to follow.
class QuestionCounter {
 public:
  // The place of the question about to be asked within its unit's questions (from 1).
  void set_unit_position(std::size_t index, std::size_t total) {
    unit_index_ = index;
    unit_total_ = total;
  }
  // Questions of units analysed but not yet asked; `complete` once every unit is analysed.
  void set_later(std::size_t later, bool complete) {
    later_ = later;
    complete_ = complete;
  }
  // Called once per answer.
  void answered(bool deferred) {
    ++asked_;
    if (deferred) ++deferred_;
  }

  std::size_t position() const { return asked_ + 1; }
  std::size_t total() const;
  std::size_t deferred() const { return deferred_; }
  // False while some units are still being analysed: more questions may come.
  bool complete() const { return complete_; }

 private:
  std::size_t asked_ = 0;
  std::size_t deferred_ = 0;
  std::size_t unit_index_ = 1;
  std::size_t unit_total_ = 1;
  std::size_t later_ = 0;
  bool complete_ = true;
};

}  // namespace kelm::merge::resolution::questions
