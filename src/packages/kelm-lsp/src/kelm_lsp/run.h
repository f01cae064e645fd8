#pragma once
// The `lsp` command: the language server on standard input and output.

namespace kelm_lsp {

// The process exit code.
int run();

}  // namespace kelm_lsp
