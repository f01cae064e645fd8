#pragma once
// Reads the argument list of one annotation, which may continue over several comment lines,
// with the script parser itself. The arguments are copied onto a canvas the size of the file,
// blank elsewhere, so that the parser's spans are positions in the file.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/parser/span.h"

namespace kelm_annotation::extract {

struct AnnotationLines {
  // The statement after the last comment line read.
  std::size_t next = 0;
  // On success: the argument statements, parsed from the canvas, and the annotation's range
  // from its first "#" to just after ")". On failure: the malformed message.
  std::optional<kelm::game::eu4::script::parser::AstFile> arguments;
  kelm::game::eu4::script::parser::SpanRange range;
  std::string malformed;
};

class AnnotationReader {
 public:
  explicit AnnotationReader(std::string_view source) : source_(source) {}

  // Reads the annotation whose first line is `statements[first]`, a comment naming `spec`.
  AnnotationLines read(std::span<const kelm::game::eu4::script::parser::AstStatement> statements, std::size_t first,
                       const catalogue::AnnotationSpec& spec);

  // The canvas of the last annotation read: its argument bytes at their own offsets, blanks
  // and line feeds elsewhere. Valid until the next `read`.
  std::string_view canvas() const { return canvas_view_; }

 private:
  struct Scan;

  // Blanks what the previous annotation wrote, or builds the canvas on first use: one buffer a
  // file however many annotations it holds.
  void reset_canvas();
  void copy(std::size_t offset);
  // Scans one comment line from `begin` to `end`; returns the offset of the closing ")" or
  // none, or sets `error`.
  std::optional<std::size_t> scan_line(Scan& scan, std::size_t begin, std::size_t end, std::string& error);
  // Parses the canvas cut just after the closing ")" at `close`, on line `close_line`.
  AnnotationLines parse_arguments(AnnotationLines lines, const kelm::game::eu4::script::parser::Span& start,
                                  std::size_t close_line, std::size_t close, const catalogue::AnnotationSpec& spec);

  std::string_view source_;
  std::string canvas_;
  std::string_view canvas_view_;
  std::size_t written_begin_ = 0;
  std::size_t written_end_ = 0;
};

}  // namespace kelm_annotation::extract
