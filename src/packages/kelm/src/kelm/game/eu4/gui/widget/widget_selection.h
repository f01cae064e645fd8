#pragma once
// Picking widgets out of a catalogue's widget list and naming them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/gui/widget/named_widgets.h"

namespace kelm::game::eu4::gui::widget {

// The widgets whose own element is scripted and named exactly `name`, in list order.
std::vector<const WidgetPath*> scripted_widgets_named(std::span<const WidgetPath> widgets, std::string_view name);

// The name of each widget's own element.
std::vector<std::string> widget_names(std::span<const WidgetPath* const> widgets);

// The name of each element of a widget path, outermost first.
std::vector<std::string> widget_path_names(std::span<const WidgetNode> path);

}  // namespace kelm::game::eu4::gui::widget
