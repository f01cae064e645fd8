/*
 * Pins the rules for game paths: which texts are accepted, what each error says, how native paths
 * are converted, and how paths are queried, ordered and checked for names that differ only in
 * case. Parsing is strict and refuses text that is not already in normal form, whereas the native
 * conversions first tidy the path and then apply the remaining rules. Both report failure through
 * an error value with a tag and a display text, so the tests read either the tag or the full
 * message.
 */
#include "kelm/model/game_path/game_path.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kelm::model::game_path {
namespace {

using namespace std::string_literals;
using Tag = GamePathErrorKind::Tag;

TEST(GamePathTest, ValidationRulesInOrder) {
  struct Case {
    std::string text;
    std::optional<Tag> error;
  };
  // Some rows break two rules to pin which is reported: "/a//b" is NotRelative rather than
  // EmptyComponent, and "a/../b:" is ParentComponent rather than ReservedCharacter. Characters
  // such as ?, *, | and < are accepted, and "..." is an ordinary name.
  const Case cases[] = {
      {"", Tag::Empty},
      {"/common/x.txt", Tag::NotRelative},
      {"/a//b", Tag::NotRelative},
      {"common/", Tag::EmptyComponent},
      {"common//x.txt", Tag::EmptyComponent},
      {"./common/x.txt", Tag::CurrentComponent},
      {"common/../x.txt", Tag::ParentComponent},
      {"a/../b:", Tag::ParentComponent},
      {"X:/x.txt", Tag::ReservedCharacter},
      {"events\\x.txt", Tag::ReservedCharacter},
      {std::string("a\0b", 3), Tag::ReservedCharacter},
      {"a?b.txt", std::nullopt},
      {"a*b.txt", std::nullopt},
      {"a|b.txt", std::nullopt},
      {"Common/Événements/x <1>.txt", std::nullopt},
      {"...", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = validate(c.text);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().tag, *c.error) << c.text;
    } else {
      EXPECT_TRUE(r.has_value()) << c.text;
    }
  }
}

TEST(GamePathTest, ErrorTexts) {
  EXPECT_EQ(GamePath::parse("").error().display(), "invalid game path ``: the path is empty");
  EXPECT_EQ(GamePathBuf::parse("X:/x.txt").error().display(),
            "invalid game path `X:/x.txt`: component `X:` contains ':', which a supported host parses as path "
            "structure");
  // The component is shown as it stands, with one backslash, while the offending character is
  // printed escaped, as two.
  EXPECT_EQ(GamePathBuf::parse("events\\x.txt").error().kind.display(),
            "component `events\\x.txt` contains '\\\\', which a supported host parses as path structure");
  // The explicit length and the s suffix keep the zero byte; a plain C string would end at it, on
  // either side of the comparison.
  EXPECT_EQ(GamePathBuf::parse(std::string("a\0", 2)).error().kind.display(),
            "component `a\0` contains '\\0', which a supported host parses as path structure"s);
  EXPECT_EQ(GamePathBuf::parse("../x").error().display(), "invalid game path `../x`: the path has a `..` component");
  EXPECT_EQ(GamePathErrorKind::of(Tag::EmptyComponent).display(), "the path has a trailing or repeated `/`");
  EXPECT_EQ(GamePathErrorKind::of(Tag::NonUtf8).display(), "a component is not valid UTF-8");
  EXPECT_EQ(GamePathErrorKind::of(Tag::NotRelative).display(), "the path is absolute or has a platform prefix");
  EXPECT_EQ(GamePathErrorKind::of(Tag::OutsideRoot).display(), "the path is not under its root");
  EXPECT_EQ(GamePathErrorKind::of(Tag::CurrentComponent).display(), "the path has a `.` component");
}

TEST(GamePathTest, NativeConversions) {
  // Unlike parse, this drops "." components and repeated or trailing slashes. A ".." is still
  // refused rather than resolved.
  EXPECT_EQ(GamePathBuf::from_native_relative("./common/x.txt")->as_str(), "common/x.txt");
  EXPECT_EQ(GamePathBuf::from_native_relative("common//ideas/./x.txt/")->as_str(), "common/ideas/x.txt");
  EXPECT_EQ(GamePathBuf::from_native_relative("common/../x.txt").error().kind.tag, Tag::ParentComponent);
  EXPECT_EQ(GamePathBuf::from_native_relative("/abs").error().kind.tag, Tag::NotRelative);
  // Dropping the "." leaves nothing, so the error is Empty and not CurrentComponent.
  EXPECT_EQ(GamePathBuf::from_native_relative(".").error().kind.tag, Tag::Empty);
  EXPECT_EQ(GamePathBuf::from_native_relative("a\\b").error().kind.tag, Tag::ReservedCharacter);
  // In UTF-8, 0xE9 starts a three-byte sequence, but no continuation byte follows here. The error
  // shows each bad byte as U+FFFD (EF BF BD), so its text stays valid UTF-8.
  const auto bad = GamePathBuf::from_native_relative(std::string("ok/\xE9t\xE9.txt"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind.tag, Tag::NonUtf8);
  EXPECT_EQ(bad.error().input, "ok/\xEF\xBF\xBDt\xEF\xBF\xBD.txt");

  // The root itself has no path relative to it, which counts as Empty, not OutsideRoot.
  EXPECT_EQ(GamePathBuf::from_physical("/game", "/game").error().kind.tag, Tag::Empty);
  // "/gamex" begins with the text "/game" but is a different component, so a plain prefix test
  // would wrongly accept it.
  const auto outside = GamePathBuf::from_physical("/game", "/gamex/a.txt");
  EXPECT_EQ(outside.error().kind.tag, Tag::OutsideRoot);
  EXPECT_EQ(outside.error().input, "/gamex/a.txt");
  EXPECT_EQ(GamePathBuf::from_physical("/game", "/game/common//ideas/./x.txt")->as_str(), "common/ideas/x.txt");
  // A trailing slash on the root makes no difference.
  EXPECT_EQ(GamePathBuf::from_physical("/game/", "/game/a")->as_str(), "a");

  EXPECT_EQ(GamePath::parse("common/ideas/x.txt")->to_physical("/game"), std::filesystem::path("/game/common/ideas/x.txt"));
  EXPECT_FALSE(GamePathBuf::from_archived("../x"));
  EXPECT_EQ(GamePathBuf::from_archived("a/b")->as_str(), "a/b");
}

TEST(GamePathTest, ComponentQueries) {
  const auto p = *GamePath::parse("common/ideas/a.tar.gz");
  EXPECT_EQ(p.components(), (std::vector<std::string_view>{"common", "ideas", "a.tar.gz"}));
  EXPECT_EQ(p.file_name(), "a.tar.gz");
  EXPECT_EQ(p.parent(), "common/ideas");
  // Only the last dot splits the name: "a.tar.gz" gives stem "a.tar" and extension "gz".
  EXPECT_EQ(p.extension(), "gz");
  EXPECT_EQ(p.file_stem(), "a.tar");
  EXPECT_EQ(GamePath::parse("x.TXT")->extension(), "TXT");
  // A leading dot belongs to the name, so there is no extension at all.
  EXPECT_EQ(GamePath::parse(".gitignore")->extension(), std::nullopt);
  EXPECT_EQ(GamePath::parse(".gitignore")->file_stem(), ".gitignore");
  // A trailing dot gives an extension that is present but empty, which callers must tell apart
  // from nullopt.
  EXPECT_EQ(GamePath::parse("x.")->extension(), "");
  EXPECT_EQ(GamePath::parse("x.")->file_stem(), "x");
  EXPECT_EQ(GamePath::parse("x")->parent(), "");

  const auto q = *GamePath::parse("COMMON/ideas/x.txt");
  EXPECT_TRUE(q.is_under_components_ignore_case({"common", "ideas"}));
  // The path must have at least one component below the given ones, so an exact match is not
  // "under" them.
  EXPECT_FALSE(q.is_under_components_ignore_case({"common", "ideas", "x.txt"}));
  EXPECT_FALSE(GamePath::parse("common/cultures")->is_under_components_ignore_case({"common", "cultures"}));
  // Whole components are compared, so "culturesx" does not match "cultures".
  EXPECT_FALSE(GamePath::parse("common/culturesx/a")->is_under_components_ignore_case({"common", "cultures"}));
  EXPECT_TRUE(GamePath::parse("Common/Cultures/x.txt")->is_under_components_ignore_case({"common", "cultures"}));
}

TEST(GamePathTest, OrderingIsBytewiseAndMapsSearchWithBorrowedPaths) {
  // '/' (0x2F) is below '_' (0x5F), so the contents of folder "a" come before "a_b.txt".
  EXPECT_LT(*GamePathBuf::parse("common/a/b.txt"), *GamePathBuf::parse("common/a_b.txt"));
  EXPECT_LT(*GamePathBuf::parse("Common/x"), *GamePathBuf::parse("common/x"));
  EXPECT_LT(*GamePathBuf::parse("a"), *GamePathBuf::parse("a/b"));
  EXPECT_NE(*GamePathBuf::parse("Common/x.txt"), *GamePathBuf::parse("common/x.txt"));
  // std::less<> lets find take a GamePath directly, without building a GamePathBuf key. This needs
  // the two types to compare with each other in the same order as the keys do.
  std::map<GamePathBuf, int, std::less<>> m;
  m.emplace(*GamePathBuf::parse("events/a.txt"), 1);
  EXPECT_EQ(m.find(*GamePath::parse("events/a.txt"))->second, 1);
}

TEST(GamePathTest, CaseOnlyCollisions) {
  std::map<GamePathBuf, int> m;
  // Case folding reaches beyond ASCII, pairing É with é, but accents count: "x/e.txt" stays alone,
  // as does "events/b.txt", and neither forms a group.
  for (const char* k : {"events/A.txt", "events/a.txt", "events/b.txt", "X/É.txt", "x/é.txt", "x/e.txt"})
    m.emplace(*GamePathBuf::parse(k), 0);
  const auto groups = case_only_path_collisions_of(m);
  ASSERT_EQ(groups.size(), 2u);
  // Groups follow the original spelling, not the folded one: 'X' (0x58) is below 'e' (0x65),
  // though a folded "x/" would come after "events/".
  EXPECT_EQ(groups[0], (std::vector<std::string>{"X/É.txt", "x/é.txt"}));
  EXPECT_EQ(groups[1], (std::vector<std::string>{"events/A.txt", "events/a.txt"}));
}

}  // namespace
}  // namespace kelm::model::game_path
