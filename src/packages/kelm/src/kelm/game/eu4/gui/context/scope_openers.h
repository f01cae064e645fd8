#pragma once
// Keys whose block moves script into another scope: the catalogue's iterators and scope changers
// and the iterators of countries and provinces that GUI actions use most.

#include <string_view>

namespace kelm::game::eu4::gui::context {

bool enters_derived_scope(std::string_view key);

}  // namespace kelm::game::eu4::gui::context
