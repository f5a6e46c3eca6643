/*
 * Turns hexadecimal item lists into a compact text key, and such a key into readable names. The
 * key builder cuts each list into fixed chunks, decodes each non-empty one into an identifier and
 * a code, and appends the pair to one string shared by both lists. The name builder walks that
 * text entry by entry, asks the caller's lookup for each name and appends the suffix for the code.
 * Nothing is kept between calls, and malformed digits or numbers surface as exceptions.
 */
#include "decode.h"

#include <cctype>
#include <limits>
#include <stdexcept>
#include <string>

namespace brinsql::tool {

namespace {

constexpr std::size_t kChunkDigits = 10;
// The reading position stops here: at most 408 chunks are read from one list.
constexpr std::size_t kStopPosition = 4090;
// The tenth empty chunk ends a list.
constexpr int kEmptyChunksPerList = 10;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::invalid_argument("not a hexadecimal digit in item list: '" + std::string(1, c) + "'");
}

// A decimal number as the server's to_number reads a key entry; nullopt for an empty entry (the
// server's null, which finds no row).
std::optional<std::int64_t> entry_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Eighteen digits stay below 10^18, which fits in 64 signed bits, so the loop needs no overflow
  // check.
  if (text.size() > 18) throw std::invalid_argument("number too long in key: '" + std::string(text) + "'");
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw std::invalid_argument("not a number in key: '" + std::string(text) + "'");
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

int aggregate_code(unsigned low_bits) {
  const int l = static_cast<int>(low_bits % 128);
  const int a = l / 16;
  const int n = l % 16;
  // Twice the unrounded code, so that halves stay exact.
  const int twice = a == 0 ? n : (a - 2) * 16 + n;
  // Division truncates toward zero, so one is added to the magnitude before halving. For 37, a is
  // 2 and n is 5, so twice is 5 and the result 3; for 31, twice is -1 and the result -1.
  return twice >= 0 ? (twice + 1) / 2 : -((1 - twice) / 2);
}

std::string_view aggregate_suffix(int code) {
  switch (code) {
    case 1:
      return " SUM";
    case 2:
      return " AVG";
    case 3:
      return " COUNT";
    case 4:
      return " MAX";
    case 5:
      return " MIN";
    default:
      return "";
  }
}

// As a measure, "0000000224" is 548 = 4 * 128 + 36, giving identifier 4 and code 2; as a dimension
// it gives 4 and 0.
DecodedItem decode_chunk(std::string_view chunk, bool measure) {
  if (chunk.empty() || chunk.size() > kChunkDigits)
    throw std::invalid_argument("an item chunk has one to ten hexadecimal digits");
  std::uint64_t value = 0;
  for (char c : chunk) value = value * 16 + static_cast<std::uint64_t>(hex_digit(c));
  // Ten digits leave up to 33 bits here, more than the 32-bit field holds, hence the range check
  // before the cast.
  const std::uint64_t id = value / 128;
  if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::overflow_error("item identifier beyond 2147483647 in chunk " + std::string(chunk));
  DecodedItem item;
  item.id = static_cast<std::int32_t>(id);
  item.aggregate = measure ? aggregate_code(static_cast<unsigned>(value % 128)) : 0;
  return item;
}

std::string item_key(std::string_view dimension_hex, std::string_view measure_hex) {
  std::string key;
  for (int list = 0; list < 2; ++list) {
    const std::string_view hex = list == 0 ? dimension_hex : measure_hex;
    const bool measure = list == 1;
    int empty_chunks = 0;  // over the whole list, never reset
    // The test for inequality ends the loop only because the stop position is a multiple of the
    // chunk size.
    for (std::size_t pos = kChunkDigits; pos != kStopPosition; pos += kChunkDigits) {
      const std::size_t first = pos - kChunkDigits;
      const std::string_view chunk =
          first < hex.size() ? hex.substr(first, kChunkDigits) : std::string_view{};
      if (chunk.empty() || chunk == "0000000000") {
        if (++empty_chunks == kEmptyChunksPerList) break;
        continue;
      }
      const DecodedItem item = decode_chunk(chunk, measure);
      const std::string entry = std::to_string(item.id) + "," + std::to_string(item.aggregate);
      if (key.empty()) {
        key = entry;
      } else if (key.size() + 1 + entry.size() > kMaxDecodedLength) {
        // The key holds at most 1999 characters here, so the star brings it to 2000 at most.
        key += '*';
        return key;  // no further chunk and no further list
      } else {
        key += '.';
        key += entry;
      }
    }
  }
  return key;
}

// With 4 found as "Sales" and 9 not found, the item key "4,2.9,1" gives "Sales AVG, Sales SUM".
std::string object_names(std::string_view use_key, std::string_view type_key, const NameLookup& lookup) {
  std::string type(type_key);
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const KeyKind kind = type == "F" ? KeyKind::Folder : type == "I" ? KeyKind::Item : KeyKind::Other;

  std::string names;
  std::string name;  // the name read last; a lookup that finds no row keeps it
  std::size_t start = 0;
  bool first_entry = true;
  bool more = true;
  while (more) {
    const std::size_t stop = use_key.find('.', start);
    more = stop != std::string_view::npos;
    const std::string_view entry = more ? use_key.substr(start, stop - start) : use_key.substr(start);
    if (more) start = stop + 1;

    std::optional<std::int64_t> id;
    std::optional<int> code;
    if (kind == KeyKind::Folder) {
      id = entry_number(entry);
      code = 0;
    } else {
      // "id,code": the identifier is all but the last two characters, the code the last digit.
      if (entry.size() > 2) id = entry_number(entry.substr(0, entry.size() - 2));
      // A single character is never empty, so the dereference always has a value; a non-digit
      // throws instead.
      if (!entry.empty()) code = static_cast<int>(*entry_number(entry.substr(entry.size() - 1)));
    }

    // Entries of other types are still parsed above, so a bad number throws for them too, and
    // their suffixes are still written.
    if (kind != KeyKind::Other && id) {
      if (std::optional<std::string> found = lookup(kind, *id)) name = std::move(*found);
    }

    const std::string_view suffix = code ? aggregate_suffix(*code) : std::string_view{};
    // A flag is used because the first name may be empty; the second entry must still get its
    // separator.
    if (first_entry) {
      names = name;
      names += suffix;
      first_entry = false;
    } else if (names.size() + name.size() + 2 + suffix.size() > kMaxDecodedLength) {
      names += '*';
      // Later entries are neither parsed nor looked up.
      more = false;
    } else {
      names += ", ";
      names += name;
      names += suffix;
    }
  }
  return names;
}

}  // namespace brinsql::tool
