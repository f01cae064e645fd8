#include "kelm_lsp/run.h"

#include "kelm_lsp/server/serve.h"
#include "kelm_lsp/workspace/workspace_build.h"
#include "kelm/platform/allocator/release_free_memory.h"

namespace kelm_lsp {

int run() {
  // Each refresh builds a whole snapshot beside the one that still answers: what a build frees
  // goes back at once. Kept for the delay, it held the server at about 490 MB between refreshes
  // instead of about 310 (base game and a large mod), and each refresh peaked that much higher.
  kelm::platform::return_freed_memory_at_once();
  ServeOptions options;
  options.build = [](const std::vector<ScanTarget>& targets, const SchemaSlot& schema,
                     kelm::game::eu4::editor::position::PositionEncoding encoding, const std::atomic<bool>& abandoned) {
    return build_workspace_snapshot_with_schema(targets, schema ? &*schema : nullptr,
                                                SnapshotBuildOptions{encoding, &abandoned});
  };
  return serve(0, 1, std::move(options));
}

}  // namespace kelm_lsp
