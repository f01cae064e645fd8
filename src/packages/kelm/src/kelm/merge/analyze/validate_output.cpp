/*
 * Checks a merged output by building a throwaway playset beside it that enables only that output,
 * running the checker on it and reducing the findings to counts. The output path is vetted first,
 * because its name and location go into the descriptor and the load file. Both files must be on
 * disk before the check request is used. Cancellation is tested after the check, and the playset
 * is then removed explicitly, so counts are returned only when the check was not stopped and the
 * cleanup succeeded.
 */
#include "kelm/merge/analyze/validate_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "kelm/check/run_checks.h"
#include "kelm/merge/analyze/analysis_directory.h"
#include "kelm/merge/timing/timed_stage.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/remove_tree.h"
#include "kelm/platform/process/leftovers.h"
#include "kelm/playset/descriptor/descriptor_text.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::merge::analyze {
namespace {

using error::MergeError;
using error::MergeErrorSubject;

// Shared by all threads of the process, so two calls that read the same clock value still get
// different names.
std::atomic<std::uint64_t> g_validation_counter{0};

MergeError other_io(std::string text) { return MergeError::from_io(platform::fs::IoError::other(std::move(text))); }

// A clock set before 1970 gives a negative count, which becomes 0 instead of wrapping to a huge
// number.
std::uint64_t now_nanoseconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// A directory only this call made: an exclusive mkdir, a new counter value when the name is
// taken, so removing it afterwards never removes someone else's. It is locked while it lives,
// so that a later run's sweep tells it from one a killed run left, and removed on every way out.
std::expected<AnalysisDirectory, MergeError> make_playset_dir(const std::filesystem::path& parent) {
  // Each round builds a fresh name from process id, time and counter, for example
  // ".kelm-merge-validation-4242-1000-0" and then, at time 1007,
  // ".kelm-merge-validation-4242-1007-1".
  for (;;) {
    std::filesystem::path dir = parent / fmt::format(".kelm-merge-validation-{}-{}-{}", ::getpid(), now_nanoseconds(),
                                                     g_validation_counter.fetch_add(1));
    if (::mkdir(dir.c_str(), 0777) != 0) {
      // Only a taken name is worth another try; other errors, such as a missing or unwritable
      // parent, would repeat, so they end the call.
      if (errno == EEXIST) continue;
      return std::unexpected(other_io(fmt::format("failed to create validation playset dir {}: {}", dir.string(),
                                                  platform::fs::os_error_text(errno))));
    }
    auto owned = AnalysisDirectory::adopt_created(dir);
    if (!owned) continue;  // a sweep took it between the mkdir and the lock
    // The descriptor is written into this subdirectory later, so it has to exist before the
    // playset is handed out.
    if (::mkdir((dir / "mod").c_str(), 0777) == 0) return std::move(*owned);
    return std::unexpected(other_io(fmt::format("failed to create validation playset dir {}: {}", dir.string(),
                                                platform::fs::os_error_text(errno))));
  }
}

std::expected<void, MergeError> write_text(const std::filesystem::path& path, std::string_view text) {
  if (auto written = platform::fs::write_atomically(path, text); !written) {
    return std::unexpected(MergeError::from_fs(written.error()));
  }
  return {};
}

// An empty runner selects the real checker. Either way the check is timed under the same stage
// name.
model::analysis::CheckResult check_generated_output(const kelm::input::request::InputRequest& request,
                                                    check::CheckOptions options, const CheckRunner& run_check) {
  return timing::timed_stage("check_generated_output", [&] {
    return run_check ? run_check(request, options) : check::run_checks_with_options(request, options);
  });
}

// A test hook: with KELM_TEST_HOLD_VALIDATION set, the validation waits (at most a minute) until
// it is asked to stop, so that an end-to-end test can act while it runs on a small fixture; set to
// "deaf", it waits the minute whatever is asked, as a long step that never looks would.
void hold_when_testing(const std::function<bool()>& stop_requested) {
  const char* hold = std::getenv("KELM_TEST_HOLD_VALIDATION");
  if (hold == nullptr) return;
  const bool deaf = std::string_view(hold) == "deaf";
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // An empty stop function counts as not asked to stop, so the wait then lasts the full minute.
  // Polling every 20 ms bounds how late a stop is noticed.
  while (std::chrono::steady_clock::now() < until && (deaf || !(stop_requested && stop_requested())))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Removal is a step of its own so that a failure reaches the caller as an error naming the
// directory.
std::expected<void, MergeError> remove_validation_playset(const std::filesystem::path& dir) {
  return timing::timed_stage("remove_validation_playset", [&]() -> std::expected<void, MergeError> {
    if (auto removed = platform::fs::remove_tree(dir); !removed) {
      return std::unexpected(other_io(
          fmt::format("failed to remove validation playset dir {}: {}", dir.string(), removed.error().display())));
    }
    return {};
  });
}

}  // namespace

// Only the first n rule ids are used, and n is capped at the list's length: with four ids, n = 1
// looks at the first and n = 9 at all four. A finding is counted once even if its id is listed
// twice.
std::uint64_t count_matching_findings(std::span<const model::analysis::Finding> findings,
                                      std::span<const std::string_view> rule_ids, std::size_t n) {
  const auto ids = rule_ids.first(std::min(n, rule_ids.size()));
  return static_cast<std::uint64_t>(std::ranges::count_if(findings, [&](const model::analysis::Finding& finding) {
    return std::ranges::find(ids, std::string_view(finding.rule_id)) != ids.end();
  }));
}

// The first four counts are the sizes of separate lists in the result; the last two are picked by
// rule id from the findings list. They are therefore not parts of one total.
model::merge::MergeReportValidation validation_counts(const model::analysis::CheckResult& result) {
  static constexpr std::string_view kUnresolved[] = {"unresolved-call-target", "missing-effect-parameter",
                                                     "unresolved-flag-reference", "unresolved-modifier-reference"};
  static constexpr std::string_view kMissingLocalisation[] = {"missing-localisation"};
  model::merge::MergeReportValidation counts;
  counts.fatal_errors = result.fatal_errors.size();
  counts.strict_findings = result.strict_findings.size();
  counts.advisory_findings = result.advisory_findings.size();
  counts.parse_errors = result.parse_issue_records.size();
  counts.unresolved_references = count_matching_findings(result.findings, kUnresolved, std::size(kUnresolved));
  counts.missing_localisation = count_matching_findings(result.findings, kMissingLocalisation, 1);
  return counts;
}

std::expected<model::merge::MergeReportValidation, MergeError> validate_output(const ValidationRequest& request,
                                                                                const CheckRunner& run_check) {
  return timing::timed_stage("validate_output", [&]() -> std::expected<model::merge::MergeReportValidation, MergeError> {
    std::error_code ec;
    // Resolves symbolic links and relative parts, so that the parent and the name are those of the
    // real directory. If that fails, the path is used as given and the tests below decide.
    std::filesystem::path output = std::filesystem::canonical(request.output_dir, ec);
    if (ec) output = request.output_dir;
    const auto host = MergeErrorSubject::host_path(output);
    // A bare relative name such as "out" has no parent, and the root is its own parent; neither
    // leaves a place beside the output for the playset.
    if (!output.has_parent_path() || output.parent_path() == output) {
      return std::unexpected(
          MergeError::validation(host, fmt::format("generated output {} has no parent directory", output.string())));
    }
    auto path_text = playset::descriptor::descriptor_path_text(output);
    if (!path_text) {
      return std::unexpected(MergeError::validation(
          host, fmt::format("generated output {} cannot be named in a descriptor: {}", output.string(),
                            playset::descriptor::display(path_text.error()))));
    }
    const std::string name = output.filename().string();
    // An unresolved path ending in a slash, such as "/x/out/", has an empty last component.
    // Invalid UTF-8 is refused here because the name goes into JSON, whose serialisation throws on
    // it.
    if (name.empty() || !util::is_valid_utf8(name)) {
      return std::unexpected(
          MergeError::validation(host, fmt::format("generated output {} has no terminal directory name", output.string())));
    }
    // Made in the output's parent, so that directory must be writable.
    auto owned_playset = make_playset_dir(output.parent_path());
    if (!owned_playset) return std::unexpected(owned_playset.error());
    // Points into owned_playset, which must therefore stay in scope until the end.
    const std::filesystem::path* playset = &owned_playset->path();
    const platform::process::Leftover playset_leftover(*playset);
    // An output named "merged" gives "validation_merged" and the descriptor
    // "mod/ugc_validation_merged.mod". The load file must list exactly the path that the
    // descriptor is written to below, so both use this one string.
    const std::string mod_name = "validation_" + name;
    const std::string descriptor = fmt::format("mod/ugc_{}.mod", mod_name);
    nlohmann::json dlc_load = {{"disabled_dlcs", nlohmann::json::array()},
                               {"enabled_mods", nlohmann::json::array({descriptor})}};
    std::string dlc_text;
    try {
      dlc_text = dlc_load.dump(2);
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(other_io(fmt::format("failed to serialize validation dlc_load.json: {}", e.what())));
    }
    // The name and id are escaped here; the path goes in as descriptor_path_text returned it.
    const std::string descriptor_text =
        fmt::format("name=\"{}\"\npath=\"{}\"\nremote_file_id=\"{}\"\n", playset::descriptor::escape_descriptor_value(name),
                    *path_text, playset::descriptor::escape_descriptor_value(mod_name));
    for (const auto& [path, text] : {std::pair{*playset / "dlc_load.json", std::string_view(dlc_text)},
                                     std::pair{*playset / descriptor, std::string_view(descriptor_text)}}) {
      if (auto written = write_text(path, text); !written) return std::unexpected(written.error());
    }
    kelm::input::request::InputRequest check_request(
        kelm::input::request::InputSource::from_path(*playset / "dlc_load.json"), request.settings);
    if (request.expected_base_identity) check_request.expected_base_identity = request.expected_base_identity;
    // The expected identity and the lease are optional and independent; each is attached only when
    // the caller supplied it.
    if (request.base_snapshot_lease) {
      check_request = std::move(check_request).with_base_snapshot_lease(*request.base_snapshot_lease);
    }
    const check::CheckOptions options{check::AnalysisMode::Semantic, true, request.include_game_base,
                                      request.stop_requested};
    hold_when_testing(request.stop_requested);
    const model::analysis::CheckResult result = check_generated_output(check_request, options, run_check);
    // Tested before the result is used, because a stopped check may have looked at only part of
    // the output and its counts would mislead.
    if (options.stopped()) return std::unexpected(MergeError::cancelled());
    // A failed removal replaces the counts, even though the check itself finished.
    if (auto removed = remove_validation_playset(*playset); !removed) return std::unexpected(removed.error());
    return validation_counts(result);
  });
}

}  // namespace kelm::merge::analyze
