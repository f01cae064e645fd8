#pragma once
// Serving one editor over a pair of file descriptors until `exit` or the end of input.

#include "kelm_lsp/server/backend.h"

namespace kelm_lsp {

struct ServeOptions {
  WorkspaceBuild build;  // the workspace refresh's build; none builds nothing
  int error_fd = 2;      // where a broken connection is reported
  DiagnosticsComputedHook diagnostics_computed;  // for tests
  HoverComputedHook hover_computed;              // for tests
};

// 0 after `exit` or at the end of input; 1 when the server's threads cannot start.
int serve(int in_fd, int out_fd, ServeOptions options = {});

}  // namespace kelm_lsp
