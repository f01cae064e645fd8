/*
 * Serves on descriptors 0 and 1, standard input and output.
 */
#include "run.h"

#include "server/serve.h"

namespace kelm_lsp {

int run() { return serve(0, 1); }

}  // namespace kelm_lsp
