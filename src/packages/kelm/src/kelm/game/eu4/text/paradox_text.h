#pragma once
// Decoding and re-encoding of game text files. Files come as windows-1252, UTF-8 with or without
// a byte-order mark, and now and then UTF-16. Decoding is lenient and never fails; writers keep a
// file's own encoding or decline when they cannot.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelm/game/eu4/script/parser/repair_text_edit.h"

namespace kelm::game::eu4::text {

// Text or bytes that are either borrowed from the input or newly built.
class MaybeOwned {
 public:
  static MaybeOwned borrowed(std::string_view view) { return MaybeOwned(view); }
  static MaybeOwned owned(std::string text) { return MaybeOwned(std::move(text)); }

  bool is_borrowed() const { return std::holds_alternative<std::string_view>(data_); }
  std::string_view view() const {
    if (const auto* v = std::get_if<std::string_view>(&data_)) return *v;
    return std::get<std::string>(data_);
  }
  // An owned copy (no copy when already owned).
  std::string into_string() && {
    if (auto* s = std::get_if<std::string>(&data_)) return std::move(*s);
    return std::string(std::get<std::string_view>(data_));
  }

 private:
  explicit MaybeOwned(std::string_view v) : data_(v) {}
  explicit MaybeOwned(std::string s) : data_(std::move(s)) {}
  std::variant<std::string_view, std::string> data_;
};

// The text of a file: a UTF-8 mark is dropped, UTF-16 is recognised by its mark, valid UTF-8 is
// borrowed unchanged, anything else is read as windows-1252.
MaybeOwned decode_paradox_bytes(std::string_view bytes);

// Bytes for a new game file: ASCII as is, else windows-1252 when every character has a byte,
// else UTF-8 without a mark.
MaybeOwned encode_paradox_text(std::string_view text);

// `new_text` in the encoding of the existing file, or none (UTF-16 files, a marked file whose body
// is not UTF-8, a file that does not re-encode to its own bytes, a character windows-1252 lacks).
std::optional<std::string> reencode_paradox_bytes(std::string_view existing, std::string_view new_text);

// The existing file with the edits applied to its decoded text, in its own encoding; none when an
// edit falls outside the text or off a character boundary, or re-encoding declines.
std::optional<std::string> edit_paradox_bytes(std::string_view existing,
                                              const std::vector<script::parser::RepairTextEdit>& edits);

}  // namespace kelm::game::eu4::text
