#pragma once
// The build of `kelm data build`: the base snapshot built from a game installation, then the
// "write_outputs" stage that installs it, writes release artifacts or a bundle, and the
// optional build profile. The terminal browser's build job runs it too.

#include "kelm_cli/cli/arg/data_args.h"
#include "kelm_cli/cli/dispatch/config_loading.h"
#include "kelm/game/eu4/base/snapshot/build_observer.h"

#include <expected>
#include <string>
#include <vector>

namespace kelm_cli::cli::handler::data {

// The result lines, to be printed only once the whole build has succeeded.
std::expected<std::vector<std::string>, std::string> run_data_build(
    const arg::DataBuildArgs& args, const dispatch::Config& config,
    kelm::game::eu4::base::snapshot::BaseBuildObserver observer);

// "auto" in any ASCII case means: detect the version.
bool is_auto_version(std::string_view version);

}  // namespace kelm_cli::cli::handler::data
