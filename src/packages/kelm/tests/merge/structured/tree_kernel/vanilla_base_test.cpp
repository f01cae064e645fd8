/*
 * Checks that a requirement on the base game's file agrees with whether a parsed file was loaded.
 * Each of the three requirements is tried with a row that agrees and a row that contradicts it.
 * Agreement gives an outcome with its own number, contradiction an error text.
 */
#include "kelm/merge/structured/tree_kernel/vanilla_base.h"

#include <gtest/gtest.h>

namespace kelm::merge::structured::tree_kernel {
namespace {

struct BaseCase {
  VanillaBaseRequirement requirement;
  bool present;
  std::optional<std::uint8_t> mode;  // the outcome's stored number, or nothing for an error
  std::string error;
};

TEST(VanillaBase, RequirementAgainstLoadedFile) {
  const std::vector<BaseCase> cases = {
      {VanillaBaseRequirement::Required, true, 0, ""},
      {VanillaBaseRequirement::Required, false, std::nullopt, "required vanilla base is missing its parsed file"},
      {VanillaBaseRequirement::KnownAbsent, false, 1, ""},
      {VanillaBaseRequirement::KnownAbsent, true, std::nullopt,
       "known-absent vanilla base unexpectedly has a parsed file"},
      {VanillaBaseRequirement::ExplicitlyDisabled, false, 2, ""},
      {VanillaBaseRequirement::ExplicitlyDisabled, true, std::nullopt,
       "explicitly disabled vanilla base unexpectedly has a parsed file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.requirement) << (c.present ? " present" : " absent"));
    std::optional<game::eu4::script::ParsedScriptFile> vanilla;
    // An empty parsed file is enough, because only its presence is being tested.
    if (c.present) vanilla.emplace();
    auto base = check_vanilla_base(vanilla, c.requirement);
    if (!c.mode) {
      ASSERT_FALSE(base.has_value());
      EXPECT_EQ(base.error(), c.error);
      continue;
    }
    ASSERT_TRUE(base.has_value()) << base.error();
    EXPECT_EQ(base->mode(), *c.mode);
    if (c.present) {
      // The outcome points at the caller's file and holds no copy, so the file must outlive it.
      EXPECT_EQ(std::get<VanillaBase::Present>(base->outcome).file, &*vanilla);
    }
  }
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
