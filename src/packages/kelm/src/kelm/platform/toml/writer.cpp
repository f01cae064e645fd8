/*
 * Turns an owned `Table` back into TOML text. Each table body first writes its plain `key = value`
 * lines through `write_inline`, then its sub-tables and arrays of tables under headers, recursing
 * with the dotted path. That order is essential, because a plain key written after a header would
 * belong to that header's table. `write_document_in_order` keeps the root's key order by writing
 * some root tables inline instead.
 */
#include "kelm/platform/toml/writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kelm::platform::toml {
namespace {

// An empty array is excluded because it has no element to write a `[[...]]` header for; it stays
// inline as `[]`, and so does an array mixing tables with other values.
bool is_array_of_tables(const Value& value) {
  if (!value.is<Array>()) return false;
  const Array& array = value.as<Array>();
  return !array.empty() &&
         std::all_of(array.begin(), array.end(), [](const Value& v) { return v.is<Table>(); });
}

bool goes_under_header(const Value& value) { return value.is<Table>() || is_array_of_tables(value); }

std::string write_date(const Date& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

std::string write_time(const Time& t) {
  std::string out = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
  if (t.nanosecond != 0) {
    // Padding to nine digits keeps leading zeros before the trailing ones are cut: 1000000 ns
    // becomes `001000000`, then `.001`.
    std::string fraction = fmt::format("{:09}", t.nanosecond);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += "." + fraction;
  }
  return out;
}

std::string write_date_time(const DateTime& dt) {
  std::string out;
  if (dt.date) out += write_date(*dt.date);
  if (dt.date && dt.time) out += 'T';
  if (dt.time) out += write_time(*dt.time);
  if (dt.offset_minutes) {
    const int minutes = *dt.offset_minutes;
    // The sign is written separately, so hours and minutes come from the absolute value: -90 gives
    // `-01:30`.
    if (minutes == 0) out += 'Z';
    else out += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', std::abs(minutes) / 60, std::abs(minutes) % 60);
  }
  return out;
}

// Appends `.0` to a text with neither point nor exponent, since `5` would read back as an integer.
std::string write_float(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out = fmt::format("{}", v);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

void write_table_body(const std::string& path, const Table& table, std::string& out);

void write_header(const std::string& header, std::string& out) {
  if (!out.empty()) out += '\n';
  out += header;
  out += '\n';
}

void write_sub_tables(const std::string& path, const Table& table, std::string& out) {
  for (const auto& [key, value] : table) {
    if (!goes_under_header(value)) continue;
    const std::string child = path.empty() ? write_key(key) : path + "." + write_key(key);
    if (value.is<Table>()) {
      const Table& sub = value.as<Table>();
      // A table holding nothing but headed children needs no header, as `[a.b]` already implies
      // `a`. An empty table keeps its header, or it would vanish from the output.
      const bool implicit = !sub.empty() && std::all_of(sub.begin(), sub.end(), [](const auto& e) {
        return goes_under_header(e.second);
      });
      if (!implicit) write_header("[" + child + "]", out);
      write_table_body(child, sub, out);
    } else {
      for (const Value& element : value.as<Array>()) {
        write_header("[[" + child + "]]", out);
        write_table_body(child, element.as<Table>(), out);
      }
    }
  }
}

void write_table_body(const std::string& path, const Table& table, std::string& out) {
  for (const auto& [key, value] : table) {
    if (goes_under_header(value)) continue;
    out += write_key(key) + " = " + write_inline(value) + "\n";
  }
  write_sub_tables(path, table, out);
}

}  // namespace

std::string write_document(const Table& root) {
  std::string out;
  write_table_body("", root, out);
  return out;
}

std::string write_document_in_order(const Table& root) {
  // `base()` of the reverse iterator points just past the last plain entry. For a table `a`, a
  // plain `b` and a table `c`, the tail starts at `c`, so `a` is written inline ahead of `b` and
  // only `c` gets a header. With no plain entry the tail is the whole root.
  const auto last_plain = std::find_if(root.rbegin(), root.rend(), [](const auto& e) { return !goes_under_header(e.second); });
  const auto tail = last_plain.base();
  std::string out;
  for (auto it = root.begin(); it != tail; ++it) out += write_key(it->first) + " = " + write_inline(it->second) + "\n";
  write_sub_tables("", Table(tail, root.end()), out);
  return out;
}

// Nested tables take the one-line `{ k = v }` form here, at whatever depth, because headers cannot
// appear inside a value.
std::string write_inline(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return quote_string(v);
        else if constexpr (std::is_same_v<T, std::int64_t>) return fmt::format("{}", v);
        else if constexpr (std::is_same_v<T, double>) return write_float(v);
        else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
        else if constexpr (std::is_same_v<T, DateTime>) return write_date_time(v);
        else if constexpr (std::is_same_v<T, Array>) {
          std::string out = "[";
          for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + write_inline(v[i]);
          return out + "]";
        } else {
          if (v.empty()) return "{}";
          std::string out = "{ ";
          for (std::size_t i = 0; i < v.size(); ++i)
            out += (i ? ", " : "") + write_key(v[i].first) + " = " + write_inline(v[i].second);
          return out + " }";
        }
      },
      value.storage());
}

std::string quote_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // The cast keeps UTF-8 bytes from 0x80 up out of this branch where `char` is signed; they
        // would compare as negative and be escaped one by one.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out + "\"";
}

// An empty key or one with other characters, such as a dot, is quoted; a bare `a.b` would read as
// two nested keys.
std::string write_key(std::string_view key) {
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  return bare ? std::string(key) : quote_string(key);
}

}  // namespace kelm::platform::toml
