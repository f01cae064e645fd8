/*
 * Decides whether a key opens a derived scope by asking the builtin catalogue and then searching a
 * short extra list.
 */
#include "kelm/game/eu4/gui/context/scope_openers.h"

#include <algorithm>
#include <array>

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"

namespace kelm::game::eu4::gui::context {
namespace {

// Compared exactly as written, so `Every_Country` does not match here; callers that want any case
// must lowercase first.
constexpr std::array<std::string_view, 8> kGuiExtraIterators{
    "every_country",      "every_province",         "random_country",       "random_province",
    "every_known_country", "every_subject_country", "random_owned_province", "every_owned_province"};

}  // namespace

bool enters_derived_scope(std::string_view key) {
  return base::builtin::is_builtin_iterator(key) || base::builtin::is_builtin_scope_changer(key) ||
         std::ranges::find(kGuiExtraIterators, key) != kGuiExtraIterators.end();
}

}  // namespace kelm::game::eu4::gui::context
