// The Review view's summary: the review status, the counts per disposition that are also the
// filter tabs, and the search line (or the message of the last key).
#include <array>

#include <fmt/format.h>

#include "kelm_cli/tui/browser/render/disposition_look.h"
#include "kelm_cli/tui/browser/render/key_hint.h"
#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/review_view.h"
#include "kelm_cli/tui/browser/render/text_display.h"
#include "kelm_cli/tui/browser/render/theme.h"
#include "kelm_cli/tui/term/glyphs.h"
#include "kelm_cli/tui/term/paragraph.h"

namespace kelm_cli::tui::browser::render {
namespace {

using kelm::merge::analyze::ReviewStatus;
using kelm::merge::review::ReviewDisposition;

struct StatusLook {
  std::string_view label;
  term::Color colour;
};

StatusLook status_look(ReviewStatus status, const kelm::merge::review::ReviewCounts& counts) {
  switch (status) {
    case ReviewStatus::ReadyToCommit:
      return {"ready to commit", term::colors::green};
    case ReviewStatus::CommittableWithDeferrals:
      // Nothing held back: what is open are conflicts whose playset version the merge kept.
      if (counts.needs_user_choice + counts.unsupported_input + counts.engine_failure + counts.deferred == 0)
        return {"committable with open conflicts", term::colors::yellow};
      return {"committable with deferrals", term::colors::yellow};
    case ReviewStatus::Blocked:
      break;
  }
  return {"blocked", term::colors::red};
}

std::uint64_t disposition_count(const kelm::merge::review::ReviewCounts& counts, std::size_t index) {
  const std::array<std::uint64_t, 6> per_disposition{counts.safe,           counts.copy,           counts.needs_user_choice,
                                                     counts.unsupported_input, counts.engine_failure, counts.deferred};
  return per_disposition[index];
}

term::Span filter_tab(std::string text, term::Color colour, bool active) {
  const term::Style style = active ? term::Style{}.with_fg(term::colors::black).with_bg(colour).with(term::modifier::bold)
                                   : term::fg(colour);
  return term::Span{fmt::format(" {} ", text), style};
}

// How much a tab says, from most to least: a narrow screen gets the first form whose tabs fit.
// The names stay in every form: a bare number does not say which filter it is.
enum class TabForm : std::uint8_t { Full, Short, Named };

constexpr std::array<std::string_view, 6> kShortLabels = {"safe", "copy", "choose", "unsup", "fail", "defer"};

std::string tab_text(std::size_t key, std::string_view label, std::string_view short_label, std::uint64_t count,
                     TabForm form) {
  switch (form) {
    case TabForm::Full:
      return fmt::format("{} {} {}", key, label, count);
    case TabForm::Short:
      return fmt::format("{} {} {}", key, short_label, count);
    case TabForm::Named:
      break;
  }
  return fmt::format("{} {}", key, short_label);
}

term::Line filter_tabs(const app::App& app, const app::AnalysisView& analysis, TabForm form) {
  std::vector<term::Span> spans;
  spans.push_back(filter_tab(tab_text(0, "all", "all", analysis.counts.total, form), term::colors::white,
                             app.disposition_filter == app::kAllDispositions));
  for (std::size_t i = 0; i < kelm::merge::review::kReviewDispositionCount; ++i) {
    const auto disposition = static_cast<ReviewDisposition>(i);
    spans.push_back(term::Span{" ", {}});
    spans.push_back(filter_tab(tab_text(i + 1, disposition_label(disposition), kShortLabels[i],
                                        disposition_count(analysis.counts, i), form),
                               disposition_colour(disposition), app.disposition_filter == i));
  }
  return term::Line(std::move(spans));
}

std::size_t line_width(const term::Line& line) {
  std::size_t width = 0;
  for (const term::Span& span : line.spans) width += term::display_width(span.text);
  return width;
}

// The tabs in the first form that fits `width` cells, else in the shortest.
term::Line fitting_filter_tabs(const app::App& app, const app::AnalysisView& analysis, std::size_t width) {
  for (const TabForm form : {TabForm::Full, TabForm::Short}) {
    term::Line tabs = filter_tabs(app, analysis, form);
    if (line_width(tabs) <= width) return tabs;
  }
  return filter_tabs(app, analysis, TabForm::Named);
}

term::Line search_line(const app::App& app) {
  const term::Style cyan = term::fg(term::colors::cyan);
  std::vector<term::Span> spans;
  if (app.error_line) {
    spans.push_back({fmt::format("✖ {}", message_display(*app.error_line)), term::fg(term::colors::red).with(term::modifier::bold)});
  } else if (app.info_line) {
    spans.push_back({fmt::format("✔ {}", message_display(*app.info_line)), cyan.with(term::modifier::bold)});
  } else if (app.review_focus == app::ReviewFocus::Search) {
    spans.push_back({"search ", cyan});
    spans.push_back({fmt::format("{}▏", app.search_query), {}});
  } else if (!app.search_query.empty()) {
    spans.push_back({"search ", cyan});
    spans.push_back({app.search_query, {}});
  } else {
    spans.push_back(hint_text("press / to search paths"));
  }
  if (app.settings_changed())
    spans.push_back({"   Options changed: press r to re-analyze.", term::fg(term::colors::yellow)});
  return term::Line(std::move(spans));
}

}  // namespace

void draw_review_summary(const term::Rect& area, app::App& app, const app::AnalysisView& analysis,
                         term::Buffer& buffer) {
  const StatusLook status = status_look(analysis.status, analysis.counts);
  term::Paragraph paragraph;
  paragraph.text = {fitting_filter_tabs(app, analysis, area.intersection(buffer.area()).inner(1).width),
                    search_line(app)};
  // The tabs count units; what is left to answer is counted as the dialog and the review count it.
  const std::uint64_t decisions = analysis.counts.open_decisions;
  const std::string open = decisions == 0 ? std::string()
                                          : fmt::format(" · {} open decision{}", decisions, decisions == 1 ? "" : "s");
  paragraph.block = popup(fmt::format(" Analysis · {}{} ", status.label, open), status.colour);
  paragraph.render(area, buffer);
  app.summary_area = area;
}

}  // namespace kelm_cli::tui::browser::render
