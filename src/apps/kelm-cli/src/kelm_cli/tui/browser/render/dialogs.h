#pragma once
// The overlays painted over the browser screen after everything else: the analysis options, the
// "Leave mods out?" and base-data build confirmations, and the help with every key. Each clears
// the cells under it and only draws; the keys that open and close them are the App's.

#include "kelm_cli/tui/browser/app/app.h"
#include "kelm_cli/tui/term/buffer.h"

namespace kelm_cli::tui::browser::render {

void draw_options_dialog(const app::App& app, term::Buffer& buffer);
void draw_leave_out_confirmation(const app::App& app, term::Buffer& buffer);
// Draws nothing when the build arguments cannot be formed (no game directory).
void draw_build_confirmation(const app::App& app, term::Buffer& buffer);
void draw_help_overlay(term::Buffer& buffer);

}  // namespace kelm_cli::tui::browser::render
