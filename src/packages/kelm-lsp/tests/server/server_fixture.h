#pragma once
// What the server tests share: an environment that keeps the server away from the user's
// configuration and from workspace variables, and a short initialize.

#include "support/scripted_client.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm_lsp::testing {

// Unsets the variables `initialize` reads and points the configuration at a throwaway folder.
struct IsolatedEnvironment {
  kelm::testing::TempDir config_dir;
  kelm::testing::ScopedEnv env;
  IsolatedEnvironment() {
    // HOME too: no Steam library or game install of the machine is discovered.
    env.set("KELM_CONFIG_DIR", config_dir.path().string())
        .set("HOME", config_dir.path().string())
        .unset("KELM_LSP_PROJECT_MANIFEST")
        .unset("KELM_LSP_TARGETS_JSON")
        .unset("KELM_CWTOOLS_SCHEMA_DIR");
  }
};

inline Json initialize_params(Json extra = Json::object()) {
  Json params = {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", Json::object()}};
  params.update(extra);
  return params;
}

}  // namespace kelm_lsp::testing
