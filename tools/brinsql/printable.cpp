/*
 * Copies text byte by byte or sequence by sequence into a form a message can show. ASCII bytes are
 * settled one at a time; anything above goes through a strict UTF-8 decoder, which decides whether
 * it is copied whole, escaped by code point or escaped as a single byte. The public functions
 * share that one loop and differ in whether line feeds, tabs and backslashes are escaped and in
 * the quotes they add. Only the function for the first character uses the decoder alone.
 */
#include "printable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace brinsql::tool {

namespace {

// The length of the valid UTF-8 sequence at `at` and its code point, or 0 where the byte starts none
// (overlong forms, surrogates and values beyond U+10FFFF are not valid).
std::size_t utf8_sequence(std::string_view s, std::size_t at, std::uint32_t& code) {
  const auto lead = static_cast<unsigned char>(s[at]);
  std::size_t length = 0;
  std::uint32_t min = 0;
  // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1f, min = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0f, min = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(s[at + i]);
    if ((c & 0xc0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3f);
  }
  // The length alone does not rule out an overlong form: e0 80 80 is well shaped but decodes to 0,
  // below the 0x800 that three bytes must reach.
  if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

bool shown_escaped(std::uint32_t code) {
  return (code >= 0x80 && code <= 0x9f) || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069) || code == 0x200e ||
         code == 0x200f || code == 0x061c;
}

std::string escaped(std::string_view text, bool one_line) {
  std::string out;
  out.reserve(text.size());
  char buffer[16];
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      if ((c == '\n' || c == '\t') && !one_line) {
        out += static_cast<char>(c);
      } else if (c == '\\') {
        out += one_line ? "\\\\" : "\\";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c < 0x20 || c == 0x7f) {
        std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
        out += buffer;
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    std::uint32_t code = 0;
    const std::size_t length = utf8_sequence(text, i, code);
    if (length == 0) {
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
      // Only the bad byte is consumed, so the next one gets its own chance: e2 followed by "A"
      // gives \xe2 and then a plain A.
      ++i;
    } else if (shown_escaped(code)) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(code));
      out += buffer;
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace

std::string printable(std::string_view text) { return escaped(text, true); }

std::string in_quotes(std::string_view text) { return "\"" + printable(text) + "\""; }

std::string schema_shown(const std::string& name) {
  return !name.empty() && name.front() == '"' ? printable(name) : in_quotes(name);
}

std::string_view first_character(std::string_view text) {
  if (text.empty()) return text;
  std::uint32_t code = 0;
  // A length of 0 from the decoder becomes 1, so text that is not empty never yields an empty
  // character.
  return text.substr(0, std::max<std::size_t>(1, utf8_sequence(text, 0, code)));
}

std::string printable_message(std::string_view text) { return escaped(text, false); }

}  // namespace brinsql::tool
