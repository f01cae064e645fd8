/*
 * Decides whether a merge review may go to a path, then writes it there. write_review_json renders
 * the document and passes it to write_review_file, which runs check_review_json_target itself and
 * then compares the resulting path with each input root. Containment is tested on canonical paths,
 * while the messages show paths as the caller gave them. The first failed step ends the work with
 * its error text, and the write comes after every check.
 */
#include "kelm_cli/cli/handler/merge/review_file.h"

#include <iostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelm_cli/cli/arg/text.h"
#include "kelm/logging/progress.h"
#include "kelm/merge/review/review_summary.h"
#include "kelm/platform/fs/output_file.h"
#include "kelm/platform/fs/canonical.h"
#include "kelm/platform/fs/file.h"

namespace kelm_cli::cli::handler::merge {
namespace {

namespace fs = kelm::platform::fs;
using arg::display_path;

// The top-level "schema" string alone marks an earlier review; the rest of the document is not
// examined. Malformed or empty text parses to a discarded value, which is not an object, so it
// counts as no review.
bool is_merge_review(const std::string& text) {
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return false;
  const auto schema = document.find("schema");
  // The string test must precede get_ref, which throws when the value has another type.
  return schema != document.end() && schema->is_string() &&
         schema->get_ref<const std::string&>() == kelm::merge::review::kMergeReviewSchema;
}

}  // namespace

std::expected<std::filesystem::path, std::string> canonical_prefix(const std::filesystem::path& path) {
  if (path.empty()) return std::unexpected("cannot make an empty path absolute");
  auto canonical = fs::canonicalize_existing_prefix(path);
  if (!canonical) return std::unexpected(canonical.error().display());
  return *canonical;
}

std::expected<std::filesystem::path, std::string> check_review_json_target(const std::filesystem::path& review,
                                                                           const std::filesystem::path& out) {
  auto target = canonical_prefix(review);
  if (!target) return target;
  const auto output = canonical_prefix(out);
  if (!output) return std::unexpected(output.error());
  if (fs::path_within(*target, *output)) {
    return std::unexpected(fmt::format("--review-json {} is inside --out {}; write the review outside the merge output",
                                       display_path(review), display_path(out)));
  }
  // A device or a FIFO takes the review as a stream: there is no earlier file to protect.
  if (fs::is_special_file(*target)) return target;
  // The special-file test has to come before this read, because opening a FIFO for reading can
  // block until a writer appears.
  const auto existing = fs::read_file_text(*target);
  if (!existing) {
    // Only a missing file leaves the path free. After any other failure, such as a denied
    // permission, the content is unknown and could be something other than a review, so the path
    // is refused.
    if (existing.error().not_found()) return target;
    return std::unexpected(
        fmt::format("cannot check --review-json {}: {}", display_path(review), existing.error().os_text()));
  }
  if (!is_merge_review(*existing)) {
    return std::unexpected(fmt::format(
        "--review-json {} is an existing file that is not a kelm merge review; refusing to overwrite it",
        display_path(review)));
  }
  return target;
}

std::expected<void, std::string> write_review_file(std::string_view document,
                                                   std::span<const std::filesystem::path> input_roots,
                                                   const std::filesystem::path& review,
                                                   const std::filesystem::path& out) {
  const auto target = check_review_json_target(review, out);
  if (!target) return std::unexpected(target.error());
  // The check above knows only the merge output, so the inputs are compared here. A root that
  // cannot be made canonical also stops the write, since containment in it cannot be ruled out.
  for (const std::filesystem::path& root : input_roots) {
    const auto canonical_root = canonical_prefix(root);
    if (!canonical_root) return std::unexpected(canonical_root.error());
    if (fs::path_within(*target, *canonical_root)) {
      return std::unexpected(fmt::format("--review-json {} is inside the read-only input {}; write the review elsewhere",
                                         display_path(review), display_path(root)));
    }
  }
  // A regular file is replaced through a temporary file, so an interrupted write never leaves
  // half a review.
  std::string bytes(document);
  bytes += '\n';
  // The write goes to the canonical path that was checked, not to `review` as given, so both steps
  // concern the same path.
  if (const auto written = fs::write_output_file(*target, bytes); !written) {
    return std::unexpected(
        fmt::format("failed to write merge review {}: {}", display_path(review), written.error().os_text()));
  }
  // Standard error keeps this notice out of piped standard output; when stage progress is not
  // shown, success is silent.
  if (kelm::logging::progress_shown(kelm::logging::ProgressDetail::Stage))
    std::cerr << fmt::format("[kelm] wrote merge review to {}\n", display_path(review)) << std::flush;
  return {};
}

std::expected<void, std::string> write_review_json(const kelm::merge::analyze::AnalyzedMerge& merge,
                                                   const std::filesystem::path& review,
                                                   const std::filesystem::path& out) {
  // Rendering comes first, so a document that cannot be produced leaves an existing review
  // untouched.
  const auto document = kelm::merge::review::review_summary_json_text(merge.review);
  if (!document) return std::unexpected(document.error());
  return write_review_file(*document, merge.input_roots, review, out);
}

}  // namespace kelm_cli::cli::handler::merge
