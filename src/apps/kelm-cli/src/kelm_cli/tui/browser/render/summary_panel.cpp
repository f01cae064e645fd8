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

term::Line filter_tabs(const app::App& app, const app::AnalysisView& analysis) {
  std::vector<term::Span> spans;
  spans.push_back(filter_tab(fmt::format("0 all {}", analysis.counts.total), term::colors::white,
                             app.disposition_filter == app::kAllDispositions));
  for (std::size_t i = 0; i < kelm::merge::review::kReviewDispositionCount; ++i) {
    const auto disposition = static_cast<ReviewDisposition>(i);
    spans.push_back(term::Span{" ", {}});
    spans.push_back(filter_tab(fmt::format("{} {} {}", i + 1, disposition_label(disposition),
                                           disposition_count(analysis.counts, i)),
                               disposition_colour(disposition), app.disposition_filter == i));
  }
  return term::Line(std::move(spans));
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
  paragraph.text = {filter_tabs(app, analysis), search_line(app)};
  paragraph.block = popup(fmt::format(" Analysis · {} ", status.label), status.colour);
  paragraph.render(area, buffer);
  app.summary_area = area;
}

}  // namespace kelm_cli::tui::browser::render
