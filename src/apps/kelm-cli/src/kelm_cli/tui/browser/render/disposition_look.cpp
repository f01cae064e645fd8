/*
 * Maps each review disposition to the text and the colour that stand for it, taking the text from
 * the review library so that the names have one source.
 */
#include "kelm_cli/tui/browser/render/disposition_look.h"

namespace kelm_cli::tui::browser::render {

using kelm::merge::review::ReviewDisposition;

std::string_view disposition_label(ReviewDisposition disposition) {
  return kelm::merge::review::review_disposition_name(disposition);
}

term::Color disposition_colour(ReviewDisposition disposition) {
  switch (disposition) {
    case ReviewDisposition::Safe:
      return term::colors::green;
    case ReviewDisposition::Copy:
      return term::colors::blue;
    case ReviewDisposition::NeedsUserChoice:
      return term::colors::yellow;
    case ReviewDisposition::UnsupportedInput:
      return term::colors::magenta;
    case ReviewDisposition::EngineFailure:
      return term::colors::red;
    case ReviewDisposition::Deferred:
      // Deferred leaves the switch and shares the gray below with any value outside the
      // enumerators, so a colour is returned in all cases. With no default label, a compiler that
      // checks switches can warn about a new enumerator.
      break;
  }
  return term::colors::dark_gray;
}

}  // namespace kelm_cli::tui::browser::render
