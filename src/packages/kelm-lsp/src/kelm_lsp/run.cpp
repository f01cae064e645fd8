/*
 * Starts the server on descriptors 0 and 1 with the real workspace build plugged in; the build
 * receives the address of the abandon flag, so it sees the flag change while it runs.
 */
#include "kelm_lsp/run.h"

#include "kelm_lsp/server/serve.h"
#include "kelm_lsp/workspace/workspace_build.h"

namespace kelm_lsp {

int run() {
  ServeOptions options;
  options.build = [](const std::vector<ScanTarget>& targets, const SchemaSlot& schema,
                     kelm::game::eu4::editor::position::PositionEncoding encoding, const std::atomic<bool>& abandoned) {
    return build_workspace_snapshot_with_schema(targets, schema ? &*schema : nullptr,
                                                SnapshotBuildOptions{encoding, &abandoned});
  };
  return serve(0, 1, std::move(options));
}

}  // namespace kelm_lsp
