/*
 * Pins the exact wording of merge errors and of a few small types from neighbouring modules. Each
 * value has two texts: `display` is the sentence for the user, and `debug` is a structural dump
 * with the variant name, its fields and quoted strings. The expected strings are compared in full,
 * so a change in punctuation or field order fails here too.
 */
#include "kelm/merge/error/merge_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/game/schema/error.h"
#include "kelm/playset/steam/steam_id.h"
#include "kelm/playset/steam/workshop_identity.h"

namespace kelm::merge::error {
namespace {

// One error with both of its expected texts, kept together so that a new variant cannot be added
// to the table with only one of them in mind.
struct TextCase {
  MergeError error;
  std::string display;
  std::string debug;
};

// A subject adds " in ..." to the displayed text and is left out entirely when absent, while the
// debug text prints `None` or `Some(...)`.
TEST(MergeError, EveryVariantDisplaysAndDebugsWithAndWithoutSubject) {
  // The display shows a subject's text alone, and only the debug form tells Game, Host and Named
  // apart. A quote inside a message is escaped in the debug form and left as it is in the display.
  // The last entry needs the raw string delimiter `x` because its text contains `)"`, which would
  // end a plain raw string early. Its wording also depends on the system's message and number for
  // ENOENT.
  const std::vector<TextCase> cases = {
      {MergeError::cancelled(), "merge analysis cancelled", "Cancelled"},
      {MergeError::replacement_authorization_required("/mods/merged"),
       "commit requires explicit authorization to replace non-empty output /mods/merged",
       R"(ReplacementAuthorizationRequired { path: "/mods/merged" })"},
      {MergeError::replacement_target_changed("/mods/merged"),
       "merge output changed after replacement confirmation: /mods/merged",
       R"(ReplacementTargetChanged { path: "/mods/merged" })"},
      {MergeError::analyzed_artifact_changed(), "frozen merge analysis artifacts changed before commit",
       "AnalyzedArtifactChanged"},
      {MergeError::analyzed_output_changed("/mods/merged/common/ideas/a.txt"),
       "output used by merge analysis changed before commit: /mods/merged/common/ideas/a.txt",
       R"(AnalyzedOutputChanged { path: "/mods/merged/common/ideas/a.txt" })"},
      // The path is shown only in the debug form.
      {MergeError::input_resolve("/home/u/playset.json", "mod 42 is no longer installed"),
       "input resolve: mod 42 is no longer installed",
       R"(InputResolve { path: "/home/u/playset.json", message: "mod 42 is no longer installed" })"},
      {MergeError::parse(std::nullopt, "unexpected `}`"), "parse error: unexpected `}`",
       R"(Parse { subject: None, message: "unexpected `}`" })"},
      {MergeError::parse(MergeErrorSubject::game("common/ideas/00_ideas.txt"), "unclosed block"),
       "parse error in common/ideas/00_ideas.txt: unclosed block",
       R"(Parse { subject: Some(Game("common/ideas/00_ideas.txt")), message: "unclosed block" })"},
      {MergeError::validation(std::nullopt, "stage input is inconsistent"),
       "validation error: stage input is inconsistent",
       R"(Validation { subject: None, message: "stage input is inconsistent" })"},
      {MergeError::validation(MergeErrorSubject::host_path("/tmp/out/link"), "is a symbolic link"),
       "validation error in /tmp/out/link: is a symbolic link",
       R"(Validation { subject: Some(Host("/tmp/out/link")), message: "is a symbolic link" })"},
      {MergeError::validation(MergeErrorSubject::named("kelm-merge-3"), "quote \" inside"),
       "validation error in kelm-merge-3: quote \" inside",
       R"(Validation { subject: Some(Named("kelm-merge-3")), message: "quote \" inside" })"},
      {MergeError::from_io(platform::fs::IoError::other("disk quota exceeded")), "io error: disk quota exceeded",
       R"(Io(Other { message: "disk quota exceeded" }))"},
      {MergeError::from_fs(platform::fs::fs_error(platform::fs::FsOp::Read, "/x/y", ENOENT)),
       "io error: cannot read /x/y: No such file or directory (os error 2)",
       R"x(Io(Os { message: "cannot read /x/y: No such file or directory (os error 2)" }))x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// The byte E9 announces a three-byte sequence in UTF-8, but a dot follows, so it is replaced by
// U+FFFD, whose encoding is EF BF BD. The rest of the path is kept. In both literals the dot also
// ends the hex escape; a hex digit there would be read as part of it.
TEST(MergeError, DiskPathsThatAreNotUtf8AreShownLossily) {
  const auto error = MergeError::analyzed_output_changed(std::filesystem::path("/out/caf\xE9.txt"));
  EXPECT_EQ(error.display(), "output used by merge analysis changed before commit: /out/caf\xEF\xBF\xBD.txt");
}

// These types follow the same split between the two texts, so their expectations sit next to those
// for the merge errors.
TEST(MergeError, TextsOfTheSmallTypesKeptBesideIt) {
  const auto id = playset::steam::SteamId::from_str("2917316735").value();
  EXPECT_EQ(id.display(), "2917316735");
  EXPECT_EQ(id.debug(), R"(SteamId("2917316735"))");
  // The app id is a plain number and prints bare, whereas the two ids print through their own
  // debug form, nested in the outer one.
  const playset::steam::WorkshopInstallIdentity identity{236850, id,
                                                         playset::steam::SteamId::from_str("77").value()};
  EXPECT_EQ(identity.debug(),
            R"(WorkshopInstallIdentity { app_id: 236850, workshop_id: SteamId("2917316735"), manifest_id: SteamId("77") })");

  using game::schema::SchemaProjectionError;
  using game::schema::SchemaSyntaxError;
  // This kind carries no detail: both texts are fixed. The language kind appends its message to
  // the display and quotes it in the debug form.
  const SchemaSyntaxError none{SchemaSyntaxError::Kind::ParseReturnedNone, ""};
  const SchemaSyntaxError language{SchemaSyntaxError::Kind::Language, "version mismatch"};
  EXPECT_EQ(none.display(), "tree-sitter returned no parse tree");
  EXPECT_EQ(none.debug(), "ParseReturnedNone");
  EXPECT_EQ(language.display(), "failed to load paradox language: version mismatch");
  EXPECT_EQ(language.debug(), R"(Language("version mismatch"))");

  // The fields are shared by the kinds and each kind prints its own selection, so only the ones
  // that matter for the kind are set here.
  SchemaProjectionError missing;
  missing.kind = SchemaProjectionError::Kind::MissingField;
  missing.node_kind = "block";
  missing.field = "key";
  EXPECT_EQ(missing.display(), "missing field `key` on `block` node");
  EXPECT_EQ(missing.debug(), R"(MissingField { node_kind: "block", field: "key" })");
  SchemaProjectionError unexpected;
  // For this kind the debug text labels the node kind `kind`, not `node_kind` as above, and joins
  // start and end into one span, 3 and 9 giving `3..9`.
  unexpected.kind = SchemaProjectionError::Kind::UnexpectedNode;
  unexpected.node_kind = "ERROR";
  unexpected.start = 3;
  unexpected.end = 9;
  EXPECT_EQ(unexpected.display(), "unexpected node `ERROR` at byte span 3..9");
  EXPECT_EQ(unexpected.debug(), R"(UnexpectedNode { kind: "ERROR", span: 3..9 })");
}

}  // namespace
}  // namespace kelm::merge::error
