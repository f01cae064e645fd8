/*
 * Turns syntax-tree statements into script text by appending to one string that the caller owns.
 * write_statements and write_value call each other: a statement hands over its value, and a block
 * value hands back its items one level deeper. write_statements owns the indentation before a
 * statement and the newline after it, so write_value starts in the middle of a line and leaves its
 * last line open.
 */
#include "kelm/game/eu4/script/emit/emit.h"

#include "kelm/game/eu4/script/parser/tokenizer.h"

namespace kelm::game::eu4::script::emit {

namespace {

void write_indent(std::string& out, std::size_t depth, std::string_view indent) {
  for (std::size_t i = 0; i < depth; ++i) out.append(indent);
}

// A comment that spans several lines (a Lua block comment) gets a "#" on every line, so that
// none of its lines turns into live script.
void write_comment(std::string& out, std::string_view text, std::size_t depth, std::string_view indent) {
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    // Drops the carriage return of a CRLF ending. At depth 1 with a tab, "a\r\nb" becomes "# a", a
    // newline, a tab and "# b".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The caller has already indented the first line, so only later lines need their own newline
    // and indentation.
    if (!first) {
      out.push_back('\n');
      write_indent(out, depth, indent);
    }
    out.append("# ").append(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

}  // namespace

bool key_needs_quotes(std::string_view key) {
  if (key.empty() || key.front() == '"') return true;
  for (char c : key) {
    // Each of these characters would end a bare word or start other syntax, so one of them
    // anywhere in the key is enough.
    switch (c) {
      case ' ': case '\t': case '\n': case '\r': case '\v': case '\f':
      case '=': case '{': case '}': case '#': return true;
      default: break;
    }
  }
  // A bare word loses leading and trailing white space such as a no-break space.
  return parser::trim_unicode_whitespace(key).size() != key.size();
}

void write_value(const parser::AstValue& value, std::size_t depth, std::string& out, std::string_view indent) {
  if (value.is_scalar()) {
    const parser::ScalarValue& v = value.scalar();
    // The kind decides the quotes: a String holding 10 is written "10" and a Number holding 10 is
    // written bare, which keeps the two apart when read back.
    switch (v.kind()) {
      case parser::ScalarValue::Kind::Identifier:
      case parser::ScalarValue::Kind::Number: out.append(v.text()); break;
      case parser::ScalarValue::Kind::String: out.append("\"").append(v.text()).append("\""); break;
      case parser::ScalarValue::Kind::Bool: out.append(v.flag() ? "yes" : "no"); break;
    }
    return;
  }
  out.append("{\n");
  write_statements(value.items(), depth + 1, out, indent);
  // The closing brace stands at the depth of the statement that opened the block, one less than
  // its items. An empty block still takes two lines.
  write_indent(out, depth, indent);
  out.push_back('}');
}

void write_statements(std::span<const parser::AstStatement> statements, std::size_t depth, std::string& out,
                      std::string_view indent) {
  for (const auto& statement : statements) {
    write_indent(out, depth, indent);
    switch (statement.kind()) {
      case parser::AstStatement::Kind::Assignment:
        if (key_needs_quotes(statement.key()))
          out.append("\"").append(statement.key()).append("\"");
        else
          out.append(statement.key());
        out.append(" = ");
        write_value(statement.value(), depth, out, indent);
        break;
      case parser::AstStatement::Kind::Item: write_value(statement.value(), depth, out, indent); break;
      case parser::AstStatement::Kind::Comment: write_comment(out, statement.text(), depth, indent); break;
    }
    out.push_back('\n');
  }
}

std::string emit_statements_with_indent(const std::vector<parser::AstStatement>& statements, std::string_view indent) {
  std::string out;
  write_statements(statements, 0, out, indent);
  return out;
}

std::string emit_statements(const std::vector<parser::AstStatement>& statements) {
  return emit_statements_with_indent(statements, "\t");
}

std::string emit_native_statements(const std::vector<parser::AstStatement>& statements) {
  return emit_statements(statements);
}

}  // namespace kelm::game::eu4::script::emit
