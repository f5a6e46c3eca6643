// Decoding of query statistics rows, the same algorithms as the stored functions VOR4_GET_ITEM_NAME and
// VOR4_GET_OBJECT_NAME carry, so that the tool can show statistics without a round trip to the server
// and the stored texts have a reference to be checked against.
//
// An item list is the bytes of a row's eight dimension (or measure) raw columns, joined, written as
// hexadecimal digits. It is read in chunks of ten digits (five bytes): the upper 33 bits of a chunk are
// the item identifier, the lower seven bits of a measure chunk its aggregate code. A chunk of zeros, or
// one wholly beyond the end of the list, is empty and skipped; the tenth empty chunk ends the list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brinsql::tool {

// Both functions return at most this many characters of entries, then "*" when an entry did not fit.
inline constexpr std::size_t kMaxDecodedLength = 1999;

// The aggregate code of a measure chunk from its lower seven bits L (0 to 127): with a = L div 16 and
// n = L mod 16, n/2 when a is 0, else (a - 2) * 8 + n/2, rounded half away from zero. A measure with code
// c is written as id * 128 + 32 + 2c, so codes 0 to 7 come from the values 32 to 46.
int aggregate_code(unsigned low_bits);

// The suffix that VOR4_GET_OBJECT_NAME adds to a name for an aggregate code: " SUM", " AVG", " COUNT",
// " MAX", " MIN" for 1 to 5, nothing for any other code.
std::string_view aggregate_suffix(int code);

// One decoded chunk.
struct DecodedItem {
  std::int32_t id = 0;
  int aggregate = 0;
};

// Decodes a non-empty chunk of hexadecimal digits (normally ten; a shorter last chunk is read as the
// number its digits spell). Throws std::invalid_argument for a digit that is not hexadecimal and
// std::overflow_error for an identifier beyond 2147483647, where the server fails alike.
DecodedItem decode_chunk(std::string_view chunk, bool measure);

// The item key of a statistics row, as VOR4_GET_ITEM_NAME returns it: entries "id,code" joined by ".",
// the dimensions first (code 0), then the measures; "*" ends a key whose next entry did not fit, and no
// further chunk or list is read. Empty lists give an empty key (the server's null).
std::string item_key(std::string_view dimension_hex, std::string_view measure_hex);

// What a key's entries refer to.
enum class KeyKind { Folder, Item, Other };

// Looks up the name of a folder (OBJ_NAME by OBJ_ID) or an item (EXP_NAME by EXP_ID); nullopt when no row
// matches. It is called for Folder and Item only.
using NameLookup = std::function<std::optional<std::string>(KeyKind kind, std::int64_t id)>;

// The names of a folder key (type "F", either case) or an item key (type "I"), as VOR4_GET_OBJECT_NAME
// returns them: joined by ", ", each item name followed by its aggregate suffix; "*" ends a list whose
// next name did not fit. As on the server, an entry whose identifier matches no row repeats the name read
// before it (nothing for the first entry), and any other type looks no name up. Throws
// std::invalid_argument for an entry that is not a number (or, for items, not "number,digit").
std::string object_names(std::string_view use_key, std::string_view type_key, const NameLookup& lookup);

}  // namespace brinsql::tool
