/*
 * Selects widgets from a list by name and turns widgets or paths into lists of names for the
 * caller.
 */
#include "kelm/game/eu4/gui/widget/widget_selection.h"

namespace kelm::game::eu4::gui::widget {

// The results point into the caller's list, so they are valid only while it is alive and not
// reallocated. A scripted ancestor does not make a widget qualify.
std::vector<const WidgetPath*> scripted_widgets_named(std::span<const WidgetPath> widgets, std::string_view name) {
  std::vector<const WidgetPath*> out;
  for (const WidgetPath& widget : widgets)
    if (widget.widget().scripted && widget.widget().name == name) out.push_back(&widget);
  return out;
}

std::vector<std::string> widget_names(std::span<const WidgetPath* const> widgets) {
  std::vector<std::string> out;
  out.reserve(widgets.size());
  for (const WidgetPath* widget : widgets) out.push_back(widget->widget().name);
  return out;
}

std::vector<std::string> widget_path_names(std::span<const WidgetNode> path) {
  std::vector<std::string> out;
  out.reserve(path.size());
  for (const WidgetNode& node : path) out.push_back(node.name);
  return out;
}

}  // namespace kelm::game::eu4::gui::widget
