/*
 * Checks how merge conflicts are turned into questions for a person: which conflicts count as the
 * same question, how the reason and the place are worded, and how the running count is made. The
 * text tests start from base_view() and change one part at a time, so a different result can be
 * traced to that part. The counter test stands apart and walks one QuestionCounter through two
 * units.
 */
#include "kelm/merge/resolution/questions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelm::merge::resolution::questions {
namespace {

using conflict_view::ConflictNature;
using conflict_view::ConflictView;

ConflictView base_view() {
  ConflictView v;
  v.file = "common/ideas/zzz_kelm_ideas.txt";
  v.address_path = {"my_ideas"};
  v.address_key = "category";
  v.conflict_id = "c1";
  // Internal wording of the merge, which must not show up in question_reason; that text is built
  // from the nature and the candidates instead.
  v.reason = "policy: definition `my_ideas`: 2 revisions changed class 4 differently";
  v.candidates = {{"a", "Mod A", {"select semantic subtree my_ideas/category"}, "category = DIP", 1},
                  {"b", "Mod B", {}, "category = MIL", 2}};
  v.vanilla = "category = ADM";
  v.nature = ConflictNature::Value;
  return v;
}

// Conflicts that look alike on screen are asked once. The id, the internal reason, the description
// lines and the precedence are not shown, so a difference there must not split a question, while
// place, text, mod, base text and nature must.
TEST(Questions, OnlyWhatTheUserSeesTellsQuestionsApart) {
  struct Case {
    const char* name;
    std::function<void(ConflictView&)> change;
    bool same_question;
  };
  const std::vector<Case> cases = {
      {"another conflict id", [](ConflictView& v) { v.conflict_id = "c2"; }, true},
      {"another internal reason", [](ConflictView& v) { v.reason = "policy: live class 23 is unreachable"; }, true},
      {"other description lines", [](ConflictView& v) { v.candidates[0].lines.clear(); }, true},
      {"another precedence", [](ConflictView& v) { v.candidates[1].precedence = 7; }, true},
      {"another place", [](ConflictView& v) { v.address_key = "start"; }, false},
      {"another candidate text", [](ConflictView& v) { v.candidates[1].text = "category = ADM"; }, false},
      {"another candidate mod", [](ConflictView& v) { v.candidates[1].mod_id = "c"; }, false},
      {"one candidate fewer", [](ConflictView& v) { v.candidates.pop_back(); }, false},
      {"another base text", [](ConflictView& v) { v.vanilla.reset(); }, false},
      {"another kind of clash", [](ConflictView& v) { v.nature = ConflictNature::BothAdd; }, false},
  };
  for (const Case& c : cases) {
    ConflictView other = base_view();
    c.change(other);
    // The changed view stands between two equal ones, so grouping has to join views that are not
    // neighbours. A visible change gives {0, 2} and {1}, ordered by first member; an invisible one
    // gives {0, 1, 2}.
    const std::vector<ConflictView> views{base_view(), other, base_view()};
    const auto asked = group_questions(views);
    if (c.same_question) {
      EXPECT_EQ(asked, (std::vector<Question>{{{0, 1, 2}}})) << c.name;
    } else {
      EXPECT_EQ(asked, (std::vector<Question>{{{0, 2}}, {{1}}})) << c.name;
    }
  }
  EXPECT_TRUE(group_questions({}).empty());
}

TEST(Questions, TheReasonNamesTheModsInAModdersWords) {
  ConflictView v = base_view();
  EXPECT_EQ(question_reason(v), "Mod A and Mod B change this differently");
  v.candidates.push_back({"c", "", {}, "category = ADM", 3});
  EXPECT_EQ(question_reason(v), "Mod A, Mod B and c change this differently") << "a mod without a name by its id";
  // The same mod with two candidates is named once, and the verb becomes singular: "Mod A
  // changes", not "Mod A and Mod A change".
  v.candidates = {{"a", "Mod A", {}, "x = 1", 1}, {"a", "Mod A", {}, "x = 2", 1}};
  v.nature = ConflictNature::ChangeInRemoved;
  EXPECT_EQ(question_reason(v), "Mod A changes this, but another mod removes or rewrites what it sits in");
  v.nature = ConflictNature::Unknown;
  EXPECT_EQ(question_reason(v), "Mod A changes this in ways that cannot be combined");
  // With no candidate there is no mod to name, so the sentence says what the user can still do,
  // whatever the nature is.
  v.candidates.clear();
  EXPECT_EQ(question_reason(v), "no mod's version can be taken here as it stands; defer it or use a file of your own");
}

TEST(Questions, TheGamesOwnFilesNameTheQuestionsPlace) {
  ConflictView v = base_view();
  EXPECT_EQ(question_files(v), "common/ideas/zzz_kelm_ideas.txt");
  // Source files, when present, replace the generated output file in the text instead of being
  // added to it.
  v.source_files = {"common/ideas/00_country_ideas.txt", "common/ideas/zz_more.txt"};
  EXPECT_EQ(question_files(v), "common/ideas/00_country_ideas.txt, common/ideas/zz_more.txt");
}

// The total is answered + the rest of this unit, current one included, + later. At first that is 0
// + 3 + 4 = 7; after one answer it is 1 + 2 + 4, again 7, so the total does not move while a unit
// is worked through.
TEST(Questions, TheCountCoversAskedCurrentAndKnownLaterQuestions) {
  QuestionCounter counter;
  counter.set_later(4, false);
  counter.set_unit_position(1, 3);
  EXPECT_EQ(counter.position(), 1u);
  EXPECT_EQ(counter.total(), 7u);
  EXPECT_FALSE(counter.complete());
  counter.answered(true);
  counter.set_unit_position(2, 3);
  EXPECT_EQ(counter.position(), 2u);
  EXPECT_EQ(counter.total(), 7u);
  EXPECT_EQ(counter.deferred(), 1u);
  counter.answered(false);
  counter.answered(false);
  // Three questions are answered by now, which makes the position 4 and the total 3 + 2 + 2 = 7.
  // The new values replace the old ones, while the answered and deferred counts carry on across
  // units.
  counter.set_later(2, true);  // the next unit, with more known than before
  counter.set_unit_position(1, 2);
  EXPECT_EQ(counter.position(), 4u);
  EXPECT_EQ(counter.total(), 7u);
  EXPECT_TRUE(counter.complete());
  EXPECT_EQ(counter.deferred(), 1u);
}

}  // namespace
}  // namespace kelm::merge::resolution::questions
