// The walk over a file's top-level statements: annotations are read where their comments
// start, modifiers wait for the next primary annotation, primaries for the next definition.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kelm_annotation/extract/annotation_reader.h"
#include "kelm_annotation/extract/arguments.h"
#include "kelm_annotation/extract/extraction.h"
#include "kelm_annotation/extract/recognition.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/assert.h"
#include "kelm/util/white_space.h"

namespace kelm_annotation::extract {
namespace {

using kelm::game::eu4::script::parser::AstStatement;
using kelm::game::eu4::script::parser::AstValue;
using Code = AnnotationDiagnosticCode;

// A single use walk: statements feed pending_modifiers_, these feed pending_primaries_, and these
// feed result_.definitions. The path is held by reference and the source, statements and catalogue
// as views, so all four must outlive the extractor.
class Extractor {
 public:
  Extractor(const source::RelPath& path, std::string_view source, std::span<const AstStatement> statements,
            std::span<const catalogue::AnnotationSpec> catalogue)
      : path_(path), source_(source), statements_(statements), catalogue_(catalogue), reader_(source) {}

  // Plain comments leave the pending lists alone, so an annotation still reaches its definition
  // when an unrelated comment stands between them. Any other statement empties both lists through
  // attach().
  Extraction run() {
    for (std::size_t index = 0; index < statements_.size();) {
      const AstStatement& statement = statements_[index];
      if (!statement.is_comment()) {
        attach(statement);
        ++index;
      } else if (const catalogue::AnnotationSpec* spec = named_annotation(statement.text(), catalogue_)) {
        // The reader decides where to resume, so continuation lines of a multi-line annotation are
        // not looked at again as comments of their own.
        index = read(index, *spec);
      } else {
        check_near_miss(statement);
        ++index;
      }
    }
    // What is still pending here had no statement after it. Modifiers are reported before
    // primaries whatever their source order: a primary followed by a modifier at the end of the
    // file gives the modifier's diagnostic first.
    for (const Annotation& modifier : pending_modifiers_)
      report(Code::Orphan, modifier.span, fmt::format("#{} has no following definition", modifier.spec->name));
    for (const PrimaryAnnotation& primary : pending_primaries_)
      report(Code::Orphan, primary.annotation.span,
             fmt::format("#{} has no following definition", primary.annotation.spec->name));
    // result_ is a member, so without the explicit move the return would copy it. After this the
    // extractor is spent and run() must not be called again.
    return std::move(result_);
  }

 private:
  void report(Code code, source::SourceSpan span, std::string message) {
    result_.diagnostics.push_back(AnnotationDiagnostic::make(code, std::move(span), std::move(message)));
  }
  source::SourceSpan span_of(const kelm::game::eu4::script::parser::SpanRange& range) const {
    return source::SourceSpan::from_parser(path_, range);
  }

  // Reads the annotation starting at `index`; returns the index of the statement after its
  // last comment line.
  std::size_t read(std::size_t index, const catalogue::AnnotationSpec& spec) {
    // An annotation that fails here or in validation is dropped, but the modifiers gathered before
    // it stay pending. They go to the next primary, or are reported as orphans if a definition or
    // the end of the file comes first.
    const AnnotationLines lines = reader_.read(statements_, index, spec);
    if (!lines.arguments) {
      // Only the first comment line is marked here, while a readable annotation gets the span of
      // its whole range.
      report(Code::Malformed, span_of(statements_[index].span()), lines.malformed);
      return lines.next;
    }
    // Validation receives the diagnostics list itself, so an empty result is dropped below without
    // a further report.
    auto annotation = validate_arguments(path_, reader_.canvas(), lines.arguments->statements, spec,
                                         span_of(lines.range), result_.diagnostics);
    if (!annotation) return lines.next;
    // A primary closes the group of modifiers above it at once; a modifier waits, because the
    // primary it belongs to comes later.
    if (spec.kind.is_primary())
      take_pending_modifiers(std::move(*annotation));
    else
      pending_modifiers_.push_back(std::move(*annotation));
    return lines.next;
  }

  // A comment that looks like an annotation call but names none in the catalogue.
  void check_near_miss(const AstStatement& comment) {
    // Kept narrow so that prose stays quiet: "tset(x)" is reported as "tset", while "see foo(x)",
    // "Test(x)" and "foo (x)" are not, because a space or a capital letter stands before the
    // parenthesis. run() calls this only after the catalogue lookup has failed.
    const std::string_view text = kelm::util::trim_unicode_white_space(comment.text());
    const std::size_t parenthesis = text.find('(');
    // A parenthesis at position 0 has to be refused here: the empty name would pass the letter
    // check below and be reported.
    if (parenthesis == std::string_view::npos || parenthesis == 0) return;
    const std::string_view name = text.substr(0, parenthesis);
    for (const char c : name)
      if (!((c >= 'a' && c <= 'z') || c == '_')) return;
    report(Code::UnknownAnnotation, span_of(comment.span()), fmt::format("#{}(...) is not a known annotation", name));
  }

  // Settles every pending modifier as attached, orphaned or duplicate; none is kept for a later
  // primary. With modifiers A and B above a primary that only A applies to, A is attached and B is
  // reported, even if B's own primary comes next.
  void take_pending_modifiers(Annotation primary_annotation) {
    PrimaryAnnotation primary{std::move(primary_annotation), {}};
    const std::string_view primary_name = primary.annotation.spec->name;
    for (Annotation& modifier : pending_modifiers_) {
      const std::string_view name = modifier.spec->name;
      if (modifier.spec->kind.of != primary_name) {
        report(Code::Orphan, modifier.span, fmt::format("#{} does not apply to #{}", name, primary_name));
      } else if (std::ranges::any_of(primary.modifiers, [&](const Annotation& m) { return m.spec->name == name; })) {
        // The first of two modifiers with the same name wins, which keeps the modifiers of a
        // primary unique by name.
        report(Code::DuplicateModifier, modifier.span,
               fmt::format("#{} is given twice for the same #{}", name, primary_name));
      } else {
        primary.modifiers.push_back(std::move(modifier));
      }
    }
    // The attached entries have been moved from and the others reported, so leaving them would
    // make attach() or the end of run() report them again.
    pending_modifiers_.clear();
    // Primaries pile up until a definition arrives, so several stacked above one definition all
    // apply to it.
    pending_primaries_.push_back(std::move(primary));
  }

  // Runs for every top-level statement that is not a comment, bare values included. Modifiers
  // still pending here were written after the last primary or without one, and a modifier cannot
  // reach back to a primary above it.
  void attach(const AstStatement& definition) {
    for (const Annotation& modifier : pending_modifiers_)
      report(Code::Orphan, modifier.span,
             fmt::format("#{} must precede a #{}", modifier.spec->name, modifier.spec->kind.of));
    pending_modifiers_.clear();
    if (!pending_primaries_.empty()) {
      AnnotatedDefinition annotated{std::string(definition.key()), definition_id(definition),
                                    span_of(definition.span()), {}};
      // Each primary is judged by itself: one with the wrong target is reported and dropped
      // together with its modifiers, while its neighbours stay attached to the same definition.
      for (PrimaryAnnotation& primary : pending_primaries_) {
        if (auto problem = target_problem(definition, *primary.annotation.spec)) {
          report(Code::UnsupportedTarget, primary.annotation.span, std::move(*problem));
          continue;
        }
        annotated.annotations.push_back(std::move(primary));
      }
      pending_primaries_.clear();
      // Keeps the rule that a listed definition has at least one annotation.
      if (!annotated.annotations.empty()) result_.definitions.push_back(std::move(annotated));
    }
    // Done for definitions without annotations too, as a misplaced annotation inside the block is
    // the only sign of the mistake.
    check_nested(definition.value());
  }

  // The text of the block's one direct `id = scalar`; none without exactly one such assignment.
  static std::optional<std::string> definition_id(const AstStatement& definition) {
    const AstValue& value = definition.value();
    if (!value.is_block()) return std::nullopt;
    const AstStatement* id = nullptr;
    for (const AstStatement& statement : value.items()) {
      if (!statement.is_assignment() || statement.key() != "id") continue;
      // Assignments are counted before their kind is looked at, so "id = { } id = a.1" gives none,
      // just like two scalar ids. Taking either would be a guess.
      if (id) return std::nullopt;
      id = &statement;
    }
    if (!id || id->value().is_block()) return std::nullopt;
    return id->value().scalar().as_text();
  }

  // Why `definition` is not what the annotation's target demands; none when it is (or when the
  // annotation has no target).
  static std::optional<std::string> target_problem(const AstStatement& definition,
                                                   const catalogue::AnnotationSpec& spec) {
    if (!spec.target) return std::nullopt;
    const catalogue::AnnotationTarget& target = *spec.target;
    // This check comes first because the loop over required keys below reads the block's items.
    if (!definition.is_assignment() || !definition.value().is_block())
      return fmt::format("#{} must be followed by a {} definition", spec.name, target.key);
    if (definition.key() != target.key)
      return fmt::format("#{} supports {}, not {}", spec.name, target.key, definition.key());
    // Stops at the first key that fails, so a target lacking two required keys yields one message.
    for (const std::string_view key : target.required_yes) {
      std::size_t count = 0;
      bool is_yes = false;
      for (const AstStatement& statement : definition.value().items()) {
        if (!statement.is_assignment() || statement.key() != key) continue;
        ++count;
        const AstValue& value = statement.value();
        is_yes = value.is_scalar() && value.scalar().is_bool() && value.scalar().flag();
      }
      // is_yes holds the state of the last match, which is enough because the count must be 1: "k
      // = yes k = yes" fails on the count and "k = no" on the flag.
      if (count != 1 || !is_yes)
        return fmt::format("#{} requires the {} to declare {} = yes exactly once", spec.name, target.key, key);
    }
    return std::nullopt;
  }

  // Annotations belong before a top-level definition, never inside one. Parsed trees are
  // bounded in depth, so the recursion is too.
  void check_nested(const AstValue& value) {
    // Scalars are passed in as well as blocks, so this relies on items() being callable for both.
    for (const AstStatement& statement : value.items()) {
      if (!statement.is_comment()) {
        check_nested(statement.value());
      } else if (const catalogue::AnnotationSpec* spec = named_annotation(statement.text(), catalogue_)) {
        // Only the naming comment is reported; the arguments of a nested annotation are neither
        // read nor validated.
        report(Code::Nested, span_of(statement.span()), fmt::format("#{} must precede a top-level definition", spec->name));
      }
    }
  }

  const source::RelPath& path_;
  std::string_view source_;
  std::span<const AstStatement> statements_;
  std::span<const catalogue::AnnotationSpec> catalogue_;
  AnnotationReader reader_;
  // Valid modifiers read since the last valid primary or the last definition.
  std::vector<Annotation> pending_modifiers_;
  // Primaries read since the last definition, each already holding its modifiers.
  std::vector<PrimaryAnnotation> pending_primaries_;
  Extraction result_;
};

}  // namespace

Extraction extract_parsed(const source::RelPath& path, std::string_view source, std::span<const AstStatement> statements,
                          std::span<const catalogue::AnnotationSpec> catalogue) {
  return Extractor(path, source, statements, catalogue).run();
}

Extraction extract(const source::RelPath& path, std::string_view source,
                   std::span<const catalogue::AnnotationSpec> catalogue) {
  KELM_ASSERT(kelm::model::game_path::GamePath::parse(path.str()).has_value(),
              "a mod-relative path is a valid game path");
  // The parsed file is a local that owns the statements, so it has to live until the walk over
  // them returns.
  const auto [file, diagnostics] = kelm::game::eu4::script::parser::parse_clausewitz_content(path.str(), source);
  // A single parser diagnostic is enough to skip the walk, so definitions are never attached from
  // a partly understood tree.
  if (diagnostics.empty()) return extract_parsed(path, source, file.statements, catalogue);
  Extraction extraction;
  for (const auto& diagnostic : diagnostics)
    extraction.diagnostics.push_back(AnnotationDiagnostic::make(
        Code::Parse, source::SourceSpan::from_parser(path, diagnostic.span), diagnostic.message));
  return extraction;
}

}  // namespace kelm_annotation::extract
