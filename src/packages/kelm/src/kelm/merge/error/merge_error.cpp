/*
 * Turns merge errors into two texts: a message for the user, and a debug form that names the
 * variant and quotes its fields. Both switch over the error's kind and read just the fields that
 * belong to it. Parse and validation errors pass through the matching text of their subject, and
 * disk paths go through one lossy UTF-8 conversion first.
 */
#include "kelm/merge/error/merge_error.h"

#include <fmt/format.h>

#include "kelm/util/debug_quoted.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::merge::error {
namespace {

using util::debug_quoted;

// Paths are shown as the platform shows them: bytes that are not UTF-8 are replaced.
std::string show_path(const std::filesystem::path& path) { return util::to_lossy_utf8(path.native()); }

// A missing subject stays visible as None; a Named subject "a" reads Some(Named("a")).
std::string debug_subject(const std::optional<MergeErrorSubject>& subject) {
  return subject ? fmt::format("Some({})", subject->debug()) : std::string("None");
}

std::string_view io_kind_name(platform::fs::IoError::Kind kind) {
  switch (kind) {
    case platform::fs::IoError::Kind::Os: return "Os";
    case platform::fs::IoError::Kind::Other: return "Other";
    case platform::fs::IoError::Kind::InvalidData: return "InvalidData";
  }
  // A value outside the enumerators is named like Other, so the debug text still has a name.
  return "Other";
}

}  // namespace

// Host keeps its value in host and the other kinds keep theirs in text, so kind must be set to
// match the filled field.
std::string MergeErrorSubject::display() const { return kind == Kind::Host ? show_path(host) : text; }

std::string MergeErrorSubject::debug() const {
  switch (kind) {
    case Kind::Game: return fmt::format("Game({})", debug_quoted(text));
    case Kind::Host: return fmt::format("Host({})", debug_quoted(show_path(host)));
    case Kind::Named: return fmt::format("Named({})", debug_quoted(text));
  }
  // Each enumerator returns above, so the empty string stands only for a value outside them.
  return {};
}

std::string MergeError::display() const {
  switch (kind) {
    case Kind::Cancelled: return "merge analysis cancelled";
    case Kind::ReplacementAuthorizationRequired:
      return fmt::format("commit requires explicit authorization to replace non-empty output {}", show_path(path));
    case Kind::ReplacementTargetChanged:
      return fmt::format("merge output changed after replacement confirmation: {}", show_path(path));
    case Kind::AnalyzedArtifactChanged: return "frozen merge analysis artifacts changed before commit";
    case Kind::AnalyzedOutputChanged:
      return fmt::format("output used by merge analysis changed before commit: {}", show_path(path));
    case Kind::InputResolve: return fmt::format("input resolve: {}", message);
    case Kind::Parse:
      // A Game subject "common/x.txt" with the message "bad token" gives "parse error in
      // common/x.txt: bad token"; without a subject it is "parse error: bad token".
      if (subject) return fmt::format("parse error in {}: {}", subject->display(), message);
      return fmt::format("parse error: {}", message);
    case Kind::Validation:
      if (subject) return fmt::format("validation error in {}: {}", subject->display(), message);
      return fmt::format("validation error: {}", message);
    // An Io error built without its io value ends after the colon, since an empty optional must
    // not be dereferenced.
    case Kind::Io: return fmt::format("io error: {}", io ? io->display() : std::string());
  }
  return {};
}

std::string MergeError::debug() const {
  switch (kind) {
    case Kind::Cancelled: return "Cancelled";
    case Kind::ReplacementAuthorizationRequired:
      // Doubled braces are fmt's escape for literal ones: the path "out" prints as
      // ReplacementAuthorizationRequired { path: "out" }.
      return fmt::format("ReplacementAuthorizationRequired {{ path: {} }}", debug_quoted(show_path(path)));
    case Kind::ReplacementTargetChanged:
      return fmt::format("ReplacementTargetChanged {{ path: {} }}", debug_quoted(show_path(path)));
    case Kind::AnalyzedArtifactChanged: return "AnalyzedArtifactChanged";
    case Kind::AnalyzedOutputChanged:
      return fmt::format("AnalyzedOutputChanged {{ path: {} }}", debug_quoted(show_path(path)));
    case Kind::InputResolve:
      return fmt::format("InputResolve {{ path: {}, message: {} }}", debug_quoted(show_path(path)),
                         debug_quoted(message));
    case Kind::Parse:
      return fmt::format("Parse {{ subject: {}, message: {} }}", debug_subject(subject), debug_quoted(message));
    case Kind::Validation:
      return fmt::format("Validation {{ subject: {}, message: {} }}", debug_subject(subject), debug_quoted(message));
    case Kind::Io:
      if (!io) return "Io(None)";
      // The IoError is reduced to its kind and display text, so an Os error with the text "denied"
      // reads Io(Os { message: "denied" }).
      return fmt::format("Io({} {{ message: {} }})", io_kind_name(io->kind()), debug_quoted(io->display()));
  }
  return {};
}

}  // namespace kelm::merge::error
