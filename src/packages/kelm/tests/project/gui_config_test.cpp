/*
 * Pins what GuiConfig::validate() accepts, the exact message for what it refuses, and which fault
 * is reported when there are several. A single table holds configurations and expected verdicts,
 * and verdict() turns a result into a string so that success and failure compare alike.
 */
#include "kelm/project/gui/gui_config.h"

#include <gtest/gtest.h>

namespace kelm::project::gui {
namespace {

// Success becomes the string `ok`, so one comparison per row is enough and a failing row prints
// the message it got.
std::string verdict(const GuiConfig& config) {
  const auto ok = config.validate();
  return ok ? "ok" : ok.error();
}

TEST(GuiConfigValidate, ChecksModeTextsAndVisibilityInOrder) {
  // The mod name contains a space, which is allowed, while the button name shows that dots,
  // hyphens and digits are. A button called `a b` is refused below.
  const GuiVisibilityOverride good_button{"My Mod", "btn.open-1", "has_country_flag = x"};
  // A text override is identified by its key and language together. The key k may appear once for
  // `english`, once for `English`, since case counts, and once with no language. An empty language
  // is not the same as none and is refused. A trigger must hold script, so blank text and an
  // unclosed brace both fail.
  const struct {
    GuiConfig config;
    std::string_view message;
  } cases[] = {
      {GuiConfig{}, "ok"},
      {GuiConfig{GuiMode::Decisions, {}, {}}, "ok"},
      {GuiConfig{GuiMode::Window, {}, {}}, "gui mode `window` is not implemented yet; use `decisions`"},
      {GuiConfig{GuiMode::Mixed, {}, {}}, "gui mode `mixed` is not implemented yet; use `decisions`"},
      {GuiConfig{{}, {{"Key_1.a-b", std::nullopt, "x"}}, {}}, "ok"},
      {GuiConfig{{}, {{"a key", std::nullopt, "x"}}, {}}, "gui text override key `a key` is not a localisation key"},
      {GuiConfig{{}, {{"", std::nullopt, "x"}}, {}}, "gui text override key `` is not a localisation key"},
      {GuiConfig{{}, {{"k", "", "x"}}, {}}, "gui text override for `k` names invalid language ``"},
      {GuiConfig{{}, {{"k", "english", "x"}, {"k", std::nullopt, "y"}}, {}}, "ok"},
      {GuiConfig{{}, {{"k", "english", "x"}, {"k", "English", "y"}}, {}}, "ok"},
      {GuiConfig{{}, {{"k", std::nullopt, "x"}, {"k", std::nullopt, "y"}}, {}}, "gui text override for `k` is given twice"},
      {GuiConfig{{}, {{"k", "english", "x"}, {"k", "english", "y"}}, {}}, "gui text override for `k` is given twice"},
      {GuiConfig{{}, {}, {good_button}}, "ok"},
      {GuiConfig{{}, {}, {{"m", "a b", "t = yes"}}}, "gui visibility override needs a mod and a button name, got `m` / `a b`"},
      {GuiConfig{{}, {}, {{"", "b", "t = yes"}}}, "gui visibility override needs a mod and a button name, got `` / `b`"},
      {GuiConfig{{}, {}, {{"m", "b", ""}}}, "gui visibility override for `b` is not trigger script"},
      {GuiConfig{{}, {}, {{"m", "b", "  \n "}}}, "gui visibility override for `b` is not trigger script"},
      {GuiConfig{{}, {}, {{"m", "b", "a = { b = c"}}}, "gui visibility override for `b` is not trigger script"},
      {GuiConfig{{}, {}, {good_button, good_button}}, "gui visibility override for `btn.open-1` in mod `My Mod` is given twice"},
      // The first trigger is parsed before the repetition is found.
      {GuiConfig{{}, {}, {{"m", "b", "x = {"}, {"m", "b", "t = yes"}}}, "gui visibility override for `b` is not trigger script"},
      // A faulty text override is reported before a faulty visibility override.
      {GuiConfig{{}, {{"a b", std::nullopt, "x"}}, {{"m", "a b", ""}}}, "gui text override key `a b` is not a localisation key"},
  };
  // EXPECT lets the remaining rows run after a mismatch, so one run shows every verdict that
  // changed.
  for (const auto& c : cases) EXPECT_EQ(verdict(c.config), c.message);
}

}  // namespace
}  // namespace kelm::project::gui
