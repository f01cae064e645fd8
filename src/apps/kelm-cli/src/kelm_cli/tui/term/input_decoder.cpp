/*
 * Turns raw terminal bytes into key, mouse, focus and paste events. feed() adds the bytes to
 * pending_ and lets decode_one take one step at a time from the front, choosing by the first bytes
 * between plain characters, CSI and SS3 sequences, and Alt. A step without an event discards its
 * bytes; no step at all leaves the rest in pending_ for the next feed(). A returned step must use
 * at least one byte, or feed() would loop forever.
 */
#include "kelm_cli/tui/term/input_decoder.h"

#include <charconv>
#include <optional>
#include <utf8proc.h>

namespace kelm_cli::tui::term {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";

// One decoding step: the bytes it used and the event they made, if any. No step (nullopt)
// means the bytes end inside a sequence that may still be completed by the next read.
struct DecodeStep {
  std::size_t consumed = 0;
  std::optional<Event> event;
};
using DecodeResult = std::optional<DecodeStep>;

// char may be signed, which would make bytes from 0x80 up negative in comparisons.
unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
bool byte_in(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

KeyEvent key(KeyCode code, KeyModifiers modifiers = {}) { return KeyEvent{code, 0, modifiers}; }
KeyEvent character_key(char32_t c, KeyModifiers modifiers = {}) {
  return KeyEvent{KeyCode::character, c, modifiers};
}

// Ctrl with a letter arrives as its control byte; Enter, Tab and Backspace have bytes of their own.
KeyEvent control_byte_key(unsigned char b) {
  switch (b) {
    case '\r':
    case '\n':
      return key(KeyCode::enter);
    case '\t':
      return key(KeyCode::tab);
    case 0x7f:
    case 0x08:
      return key(KeyCode::backspace);
    case 0x00:
      return character_key(U' ', {.ctrl = true});
    default:
      break;
  }
  // Byte 0x03 gives 'a' + 3 - 1 = 'c', so Ctrl+C.
  if (b <= 0x1a) return character_key(static_cast<char32_t>(U'a' + b - 1), {.ctrl = true});
  // Only 0x1c to 0x1f get here, as decode_one handles ESC itself; they become Ctrl with 4 to 7.
  return character_key(static_cast<char32_t>(U'4' + b - 0x1c), {.ctrl = true});
}

DecodeResult decode_plain(std::string_view s) {
  const unsigned char b = byte_at(s, 0);
  if (b < 0x20 || b == 0x7f) return DecodeStep{1, control_byte_key(b)};
  if (b < 0x80) return DecodeStep{1, character_key(b)};
  // The lead byte tells the length: 0xc3 announces 2 bytes. A continuation byte in this place gets
  // 1 and then fails to decode.
  const std::size_t length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
  if (length > 1 && s.size() < length) {
    // Waiting makes sense only while the bytes so far are continuations; otherwise the lead byte
    // is dropped now and the rest is decoded afresh.
    for (std::size_t i = 1; i < s.size(); ++i)
      if (!byte_in(byte_at(s, i), 0x80, 0xbf)) return DecodeStep{1, std::nullopt};
    return std::nullopt;
  }
  utf8proc_int32_t cp = 0;
  const auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                     static_cast<utf8proc_ssize_t>(length), &cp);
  if (used <= 0) return DecodeStep{1, std::nullopt};  // a stray byte is dropped alone
  return DecodeStep{static_cast<std::size_t>(used), character_key(static_cast<char32_t>(cp))};
}

std::vector<unsigned> parameter_numbers(std::string_view params) {
  // An empty or unreadable parameter counts as 0, so ";5" gives 0 and 5. The result has at least
  // one number even for empty input, which lets callers read the first one unchecked.
  std::vector<unsigned> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(params.find(';', start), params.size());
    unsigned value = 0;
    std::from_chars(params.data() + start, params.data() + end, value);
    numbers.push_back(value);
    if (end == params.size()) break;
    start = end + 1;
  }
  return numbers;
}

// The modifier parameter of a key sequence: 1 plus the sum of shift 1, alt 2 and ctrl 4.
KeyModifiers sequence_modifiers(const std::vector<unsigned>& numbers) {
  if (numbers.size() < 2 || numbers[1] < 2) return {};
  // A parameter of 6 leaves 5, which is shift and ctrl. The fields are ordered shift, ctrl, alt,
  // hence bit 4 before bit 2.
  const unsigned bits = numbers[1] - 1;
  return KeyModifiers{(bits & 1) != 0, (bits & 4) != 0, (bits & 2) != 0};
}

std::optional<KeyCode> letter_key(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return KeyCode::up;
    case 'B': return KeyCode::down;
    case 'C': return KeyCode::right;
    case 'D': return KeyCode::left;
    case 'H': return KeyCode::home;
    case 'F': return KeyCode::end;
    default: return std::nullopt;
  }
}

std::optional<KeyCode> tilde_key(unsigned number) {
  switch (number) {
    case 1:
    case 7: return KeyCode::home;
    case 4:
    case 8: return KeyCode::end;
    case 3: return KeyCode::delete_key;
    case 5: return KeyCode::page_up;
    case 6: return KeyCode::page_down;
    default: return std::nullopt;
  }
}

std::uint16_t zero_based(unsigned one_based) {
  // 0 stays 0 instead of wrapping, and large values stop at 0xffff.
  return static_cast<std::uint16_t>(std::min<unsigned>(one_based == 0 ? 0 : one_based - 1, 0xffff));
}

// A mouse report: the button code without the X10 offset of 32, 1-based coordinates, and for the
// SGR form whether it ended in "m" (a release that names its button).
std::optional<Event> mouse_event(unsigned code, unsigned column, unsigned row, bool sgr_release) {
  if ((code & 128) != 0) return std::nullopt;  // buttons 8 to 11
  // The low two bits hold the button or wheel direction; the bits for held modifier keys (4, 8 and
  // 16) are ignored, so 16 is still a left press.
  const unsigned low = code & 3;
  MouseEvent event{MouseKind::move, MouseButton::none, zero_based(column), zero_based(row)};
  constexpr MouseButton kButtons[] = {MouseButton::left, MouseButton::middle, MouseButton::right};
  // Wheel codes come first because their low bits mean a direction: 65 is 64 + 1, wheel_down.
  if ((code & 64) != 0) {
    constexpr MouseKind kWheels[] = {MouseKind::wheel_up, MouseKind::wheel_down, MouseKind::wheel_left,
                                     MouseKind::wheel_right};
    event.kind = kWheels[low];
  } else if ((code & 32) != 0) {
    // A low value of 3 means motion with no button held, so 35 stays a move while 32 is a left
    // drag.
    if (low != 3) event = MouseEvent{MouseKind::drag, kButtons[low], event.column, event.row};
  } else if (sgr_release) {
    event.kind = MouseKind::release;
    // kButtons has three entries, so 3 must not be used as an index.
    event.button = low == 3 ? MouseButton::left : kButtons[low];
  } else if (low == 3) {
    // The older forms do not say which button went up.
    event = MouseEvent{MouseKind::release, MouseButton::left, event.column, event.row};
  } else {
    event = MouseEvent{MouseKind::press, kButtons[low], event.column, event.row};
  }
  return event;
}

DecodeResult decode_x10_mouse(std::string_view s) {
  if (s.size() < 6) return std::nullopt;
  const unsigned code = byte_at(s, 3), column = byte_at(s, 4), row = byte_at(s, 5);
  // Smaller values would wrap in the subtractions below. The bytes 32, 33, 33 are a left press at
  // column 0, row 0.
  if (code < 32 || column < 33 || row < 33) return DecodeStep{6, std::nullopt};
  return DecodeStep{6, mouse_event(code - 32, column - 32, row - 32, false)};
}

std::optional<Event> csi_event(std::string_view params, unsigned char final_byte) {
  // "<" marks the SGR form: "<0;10;5M" is a left press at column 9, row 4.
  if (!params.empty() && params[0] == '<') {
    if (final_byte != 'M' && final_byte != 'm') return std::nullopt;
    const auto n = parameter_numbers(params.substr(1));
    if (n.size() != 3) return std::nullopt;
    return mouse_event(n[0], n[1], n[2], final_byte == 'm');
  }
  const auto n = parameter_numbers(params);
  if (final_byte == 'M') {  // the 1015 form: decimal numbers, the button code still offset by 32
    if (n.size() != 3 || n[0] < 32) return std::nullopt;
    return mouse_event(n[0] - 32, n[1], n[2], false);
  }
  if (params.empty() && final_byte == 'I') return FocusEvent{true};
  if (params.empty() && final_byte == 'O') return FocusEvent{false};
  if (params.empty() && final_byte == 'Z') return key(KeyCode::back_tab, {.shift = true});
  if (final_byte == '~') {
    // "3;5~" is Delete with Ctrl; an unknown number gives no event.
    if (const auto code = tilde_key(n[0])) return key(*code, sequence_modifiers(n));
    return std::nullopt;
  }
  if (const auto code = letter_key(final_byte)) return key(*code, sequence_modifiers(n));
  return std::nullopt;
}

DecodeResult decode_csi(std::string_view s) {
  if (s.size() < 3) return std::nullopt;
  // Only an "M" right after the bracket has raw bytes following it; with numbers before it, "M" is
  // a final byte for csi_event.
  if (s[2] == 'M') return decode_x10_mouse(s);
  std::size_t i = 2;
  while (i < s.size() && byte_in(byte_at(s, i), 0x30, 0x3f)) ++i;
  const std::size_t params_end = i;
  while (i < s.size() && byte_in(byte_at(s, i), 0x20, 0x2f)) ++i;
  if (i == s.size()) return std::nullopt;
  // The unexpected byte is not consumed, as it may start the next key or sequence.
  if (!byte_in(byte_at(s, i), 0x40, 0x7e)) return DecodeStep{i, std::nullopt};
  const std::string_view params = s.substr(2, params_end - 2);
  if (params == "200" && s[i] == '~' && params_end == i) {
    const std::size_t end = s.find(kPasteEnd, i + 1);
    // Until the end marker arrives the whole paste stays pending, so its text is never decoded as
    // keys.
    if (end == std::string_view::npos) return std::nullopt;
    return DecodeStep{end + kPasteEnd.size(), PasteEvent{std::string(s.substr(i + 1, end - i - 1))}};
  }
  if (params_end != i) return DecodeStep{i + 1, std::nullopt};  // intermediates: nothing we know
  return DecodeStep{i + 1, csi_event(params, byte_at(s, i))};
}

DecodeResult decode_ss3(std::string_view s) {
  if (s.size() < 3) return std::nullopt;
  const unsigned char final_byte = byte_at(s, 2);
  // The third byte cannot end an SS3 sequence, so this was Alt+O and that byte is left for the
  // next step.
  if (!byte_in(final_byte, 0x40, 0x7e)) return DecodeStep{2, character_key(U'O', {.alt = true})};
  if (const auto code = letter_key(final_byte)) return DecodeStep{3, key(*code)};
  return DecodeStep{3, std::nullopt};
}

// Declared ahead because decode_alt and decode_one call each other.
DecodeResult decode_one(std::string_view s);

// ESC before a key is Alt with that key.
DecodeResult decode_alt(std::string_view s) {
  DecodeResult inner = decode_one(s.substr(1));
  // The ESC stays pending along with the incomplete sequence behind it.
  if (!inner) return std::nullopt;
  // Counts the leading ESC: ESC and "x" use 2 bytes and give Alt+x.
  inner->consumed += 1;
  if (inner->event) {
    if (auto* k = std::get_if<KeyEvent>(&*inner->event)) k->modifiers.alt = true;
  }
  return inner;
}

DecodeResult decode_one(std::string_view s) {
  if (s[0] != kEsc) return decode_plain(s);
  // A lone ESC may be a key or the start of a sequence; feed() settles it once the bytes run out.
  if (s.size() < 2) return std::nullopt;
  if (s[1] == '[') return decode_csi(s);
  if (s[1] == 'O') return decode_ss3(s);
  return decode_alt(s);
}

}  // namespace

void InputDecoder::feed(std::string_view bytes, std::vector<Event>& out) {
  pending_.append(bytes);
  // A view into pending_, which must therefore stay unchanged until the erase at the end.
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const DecodeResult step = decode_one(rest);
    if (!step) break;
    if (step->event) out.push_back(*step->event);
    rest.remove_prefix(step->consumed);
  }
  // A lone ESC at the end of a read is the Esc key (with Alt when two came).
  if (rest == "\x1b") {
    out.push_back(key(KeyCode::esc));
    rest = {};
  } else if (rest == "\x1b\x1b") {
    out.push_back(key(KeyCode::esc, {.alt = true}));
    rest = {};
  }
  // Removes what was used: for "a", ESC, "[" the key is delivered, 3 - 2 = 1 byte goes and the
  // open sequence stays. An emptied rest removes everything.
  pending_.erase(0, pending_.size() - rest.size());
}

}  // namespace kelm_cli::tui::term
