#pragma once
// The launcher stub: a small descriptor in the launcher's mod folder that makes a directory that
// kelm wrote (a merged mod, a patch mod) show up in the game launcher.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelm_cli::cli::handler::merge {

// The middle of "kelm_{}.mod": the output directory's last name ("merge" when it has none), each
// character other than an ASCII letter, digit, "_" or "-" made one "_". Fails when the name is
// not UTF-8.
std::expected<std::string, std::string> launcher_stub_stem(const std::filesystem::path& output_dir);

// Writes (or rewrites the earlier run's) stub for `output_dir` into `paradox_data_dir`/mod and
// returns its path.
std::expected<std::filesystem::path, std::string> install_launcher_stub(const std::filesystem::path& output_dir,
                                                                        const std::filesystem::path& paradox_data_dir,
                                                                        std::string_view label);

}  // namespace kelm_cli::cli::handler::merge
