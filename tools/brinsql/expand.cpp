#include "expand.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>

#include "brinsql/brinsql.h"
#include "brinsql/markers.h"
#include "printable.h"

namespace brinsql::tool {

namespace {

using markers::Marker;

constexpr std::string_view kNonOdbc = markers::text(Marker::NonOdbc);
constexpr std::string_view kOdbc = markers::text(Marker::Odbc);
constexpr std::string_view kEndNonOdbc = markers::text(Marker::EndNonOdbc);

struct Found {
  Marker marker = Marker::None;
  std::size_t size = 0;
};

// The marker that starts at p (where *p == '<'), if any. A marker is told by the character after '<'
// and then compared whole, so that scanning costs one switch per '<' of the text.
inline Found marker_at(const char* p, const char* end) {
  const std::size_t left = static_cast<std::size_t>(end - p);
  auto is = [&](Marker m) {
    const std::string_view t = markers::text(m);
    return left >= t.size() && std::memcmp(p, t.data(), t.size()) == 0;
  };
  auto found = [](Marker m) { return Found{m, markers::length(m)}; };
  if (left < markers::kShortest) return {};
  switch (p[1]) {
    case 'N':
      if (is(Marker::Number)) return found(Marker::Number);
      if (is(Marker::NonOdbc)) return found(Marker::NonOdbc);
      break;
    case 'V':
      if (is(Marker::Varchar)) return found(Marker::Varchar);
      break;
    case 'D':
      if (is(Marker::Date)) return found(Marker::Date);
      if (is(Marker::Disable)) return found(Marker::Disable);
      break;
    case 'R':
      if (is(Marker::Raw)) return found(Marker::Raw);
      break;
    case 'L':
      if (is(Marker::LongRaw)) return found(Marker::LongRaw);
      if (is(Marker::Long)) return found(Marker::Long);
      break;
    case 'n':
      if (is(Marker::Null)) return found(Marker::Null);
      if (is(Marker::NotNull)) return found(Marker::NotNull);
      break;
    case 'I':
      if (is(Marker::IndConStore)) return found(Marker::IndConStore);
      if (is(Marker::IfNull)) return found(Marker::IfNull);
      break;
    case 'E':
      if (is(Marker::EndFunc)) return found(Marker::EndFunc);
      if (is(Marker::EndNonOdbc)) return found(Marker::EndNonOdbc);
      break;
    case 'O':
      if (is(Marker::Odbc)) return found(Marker::Odbc);
      break;
    case 'S':
      if (is(Marker::Schema)) return found(Marker::Schema);
      break;
    case 'U':
      if (is(Marker::User)) return found(Marker::User);
      break;
    default:
      break;
  }
  return {};
}

bool is_plain_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_plain_char(char c, const Profile& p) {
  return is_plain_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         (c == '#' && p.identifier_hash);
}

std::string_view branch_for(const Profile& p, std::string_view native, std::string_view odbc) {
  if (p.odbc_branch) return odbc;
  if (p.native_branches.empty()) return native;
  for (const auto& [from, to] : p.native_branches)
    if (from == native) return to;
  throw ExpandError("the " + std::string(to_string(p.dialect)) +
                    " profile has no spelling for the native text \"" + std::string(native) + "\"");
}

[[noreturn]] void needs_grantee(int step_class) {
  throw ExpandError("a statement of class " + std::to_string(step_class) + " needs a grantee");
}

bool applies(const Rewrite& r, std::string_view text, int step_class) {
  if (std::find(r.classes.begin(), r.classes.end(), step_class) == r.classes.end()) return false;
  return r.only_if_contains.empty() || text.find(r.only_if_contains) != std::string_view::npos;
}

std::string apply_rewrites(std::string_view text, int step_class, const Profile& p) {
  std::string out(text);
  for (const Rewrite& r : p.rewrites) {
    if (!applies(r, out, step_class)) continue;
    if (r.replacement) {
      out = *r.replacement;
      continue;
    }
    if (r.transform) {
      auto rebuilt = r.transform(out);
      if (!rebuilt) throw ExpandError("rewrite " + r.name + " does not apply to: " + out);
      out = std::move(*rebuilt);
      continue;
    }
    for (const auto& [from, to] : r.edits) {
      std::size_t pos = out.find(from);
      if (pos == std::string::npos)
        throw ExpandError("rewrite " + r.name + " does not find \"" + from + "\" in: " + out);
      while (pos != std::string::npos) {
        out.replace(pos, from.size(), to);
        pos = out.find(from, pos + to.size());
      }
    }
  }
  return out;
}

// Room beyond the expansion that short copies may write into (and that the next one overwrites).
constexpr std::size_t kSlack = 16;

// How much longer than its marker any replacement can be for this target: the expansion of a text of n
// bytes takes at most n + (n / kShortest + 1) * growth bytes, since no marker is shorter than kShortest.
std::size_t replacement_growth(const Target& t) {
  const Profile& p = t.profile;
  std::size_t g = 0;
  auto grow = [&g](std::size_t replacement, std::size_t marker) {
    if (replacement > marker) g = std::max(g, replacement - marker);
  };
  grow(p.number.size(), markers::length(Marker::Number));
  grow(p.varchar.size(), markers::length(Marker::Varchar));
  grow(p.date.size(), markers::length(Marker::Date));
  grow(p.raw.size() + 24, markers::length(Marker::Raw));  // and the width, rewritten in the target's unit
  grow(p.long_text.size(), markers::length(Marker::Long));
  grow(p.long_raw.size(), markers::length(Marker::LongRaw));
  grow(p.not_null.size(), markers::length(Marker::NotNull));
  grow(p.null.size(), markers::length(Marker::Null));
  grow(t.index_storage.size(), markers::length(Marker::IndConStore));
  grow(p.disable.size(), markers::length(Marker::Disable));
  grow(p.ifnull_open.size(), markers::length(Marker::IfNull));
  grow(p.ifnull_close.size(), markers::length(Marker::EndFunc));
  grow(t.schema.size() + 1, markers::length(Marker::Schema));
  grow(t.user.size(), markers::length(Marker::User));
  // An alternation is at least its three markers and the native text it is spelled for.
  for (const auto& [from, to] : p.native_branches)
    grow(to.size(), kNonOdbc.size() + kOdbc.size() + kEndNonOdbc.size() + from.size());
  return g;
}

// The first '<' in [p, end), or end; `text` is where the text begins (p >= text). The text is read
// sixteen bytes at a time, its last bytes by one load that ends at its end, never beyond it.
inline const char* find_lt(const char* text, const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<');
  for (; end - p >= 16; p += 16) {
    const int mask =
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lt));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
  if (p < end && end - text >= 16) {
    const char* last = end - 16;
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last)), lt)));
    mask &= ~((1u << (p - last)) - 1u);  // the bytes before p are scanned already
    return mask != 0 ? last + __builtin_ctz(mask) : end;
  }
#endif
  for (; p < end; ++p)
    if (*p == '<') return p;
  return end;
}

// The next '<' at or after p that starts a marker, or end.
inline const char* next_marker(const char* text, const char* p, const char* end, Found& found) {
  while (p < end) {
    p = find_lt(text, p, end);
    if (p == end) return end;
    found = marker_at(p, end);
    if (found.marker != Marker::None) return p;
    ++p;
  }
  return end;
}

// Copies n bytes; the short runs between and inside markers by two overlapping moves, which read and
// write nothing outside the n bytes, the longer ones by memcpy.
inline char* put(char* out, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) out[i] = from[i];
  } else {
    std::memcpy(out, from, n);
  }
  return out + n;
}

inline char* put(char* out, std::string_view s) { return put(out, s.data(), s.size()); }

// Copies n bytes of the template, which ends at end: a run of up to sixteen bytes with sixteen bytes
// still ahead in the template is moved whole, without a branch on its length (the output has the room;
// see kSlack), the rest by put().
inline char* put_text(char* out, const char* from, std::size_t n, const char* end) {
  if (n <= 16 && end - from >= 16) {
    std::memcpy(out, from, 16);
    return out + n;
  }
  return put(out, from, n);
}

// Whether the text at p, which ends at end, begins with m.
inline bool starts(const char* p, const char* end, std::string_view m) {
  return static_cast<std::size_t>(end - p) >= m.size() && std::memcmp(p, m.data(), m.size()) == 0;
}

// Writes the branch of the alternation whose text begins at `at` (just after its <NONODBC>) for the
// profile's connection, and moves `at` past its <ENDNONODBC>.
// <NONODBC>native<ODBC>odbc<ENDNONODBC>: neither branch holds a marker, and mostly neither holds a '<' at
// all; then the first '<' after each marker begins the next one.
inline char* alternation(char* out, const char*& at, const char* text, const char* end, const Profile& p) {
  if (const char* odbc = find_lt(text, at, end); starts(odbc, end, kOdbc)) {
    const char* odbc_text = odbc + kOdbc.size();
    if (const char* close = find_lt(text, odbc_text, end); starts(close, end, kEndNonOdbc)) {
      const std::string_view native(at, static_cast<std::size_t>(odbc - at));
      at = close + kEndNonOdbc.size();
      if (p.odbc_branch || !p.native_branches.empty())
        return put(out, branch_for(p, native,
                                   std::string_view(odbc_text, static_cast<std::size_t>(close - odbc_text))));
      return put_text(out, native.data(), native.size(), end);
    }
  }
  Found inner;
  const char* odbc = next_marker(text, at, end, inner);
  if (odbc == end) throw ExpandError("an alternation without <ODBC> or <ENDNONODBC>");
  if (inner.marker != Marker::Odbc) throw ExpandError("a marker inside an alternation");
  const char* odbc_text = odbc + inner.size;
  const char* close = next_marker(text, odbc_text, end, inner);
  if (close == end) throw ExpandError("an alternation without <ODBC> or <ENDNONODBC>");
  if (inner.marker != Marker::EndNonOdbc) throw ExpandError("a marker inside an alternation");
  out = put(out, branch_for(p, std::string_view(at, static_cast<std::size_t>(odbc - at)),
                            std::string_view(odbc_text, static_cast<std::size_t>(close - odbc_text))));
  at = close + inner.size;
  return out;
}

// Writes the expansion of `text` at `out`, which has room for it (see replacement_growth); returns the end.
char* expand_raw(char* out, std::string_view text, int step_class, const Target& target) {
  const Profile& p = target.profile;
  // What the markers that stand for a fixed text become, in the order of Marker.
  const std::string_view fixed[] = {p.number,   p.varchar,     p.date,
                                    p.raw,      p.long_text,   p.long_raw,
                                    p.not_null, p.null,        target.index_storage,
                                    p.disable,  p.ifnull_open, p.ifnull_close};
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char* lt = find_lt(text.data(), at, end);
    out = put_text(out, at, static_cast<std::size_t>(lt - at), end);
    if (lt == end) break;
    // Alternations are most of the markers (every seed row has four): they are told first.
    if (starts(lt, end, kNonOdbc)) {
      at = lt + kNonOdbc.size();
      out = alternation(out, at, text.data(), end, p);
      continue;
    }
    const Found m = marker_at(lt, end);
    if (m.marker == Marker::None) {  // SQL text: an operator or a literal
      *out++ = '<';
      at = lt + 1;
      continue;
    }
    at = lt + m.size;
    if (m.marker <= Marker::EndFunc && m.marker != Marker::Raw) {
      out = put(out, fixed[static_cast<std::size_t>(m.marker)]);
      continue;
    }
    switch (m.marker) {
      case Marker::Schema:
        if (!target.schema.empty()) {
          out = put(out, target.schema);
          *out++ = '.';
        }
        break;
      case Marker::User:
        if (target.user.empty()) needs_grantee(step_class);
        out = put(out, target.user);
        break;
      case Marker::Raw: {
        out = put(out, p.raw);
        if (p.raw_width_factor == 1 || at == end || *at != '(') break;
        const char* close =
            static_cast<const char*>(std::memchr(at, ')', static_cast<std::size_t>(end - at)));
        unsigned long width = 0;
        const auto [digits_end, ec] =
            close ? std::from_chars(at + 1, close, width) : std::from_chars_result{};
        if (close == nullptr || ec != std::errc{} || digits_end != close || close == at + 1)
          throw ExpandError("<RAW> without a width");
        if (width > std::numeric_limits<unsigned long>::max() / p.raw_width_factor)
          throw ExpandError("<RAW> wider than the target can express");
        *out++ = '(';
        out = std::to_chars(out, out + 24, width * p.raw_width_factor).ptr;
        *out++ = ')';
        at = close + 1;
        break;
      }
      case Marker::NonOdbc:
        out = alternation(out, at, text.data(), end, p);
        break;
      case Marker::Odbc:
      case Marker::EndNonOdbc:
        throw ExpandError("misplaced alternation marker " + std::string(lt, m.size));
      default:  // the fixed texts, written above
        break;
    }
  }
  return out;
}

}  // namespace

void ExpansionBuffer::clear() { size_ = 0; }

char* ExpansionBuffer::room(std::size_t n) {
  if (capacity_ - size_ < n) {
    const std::size_t capacity = std::max(size_ + n, capacity_ * 2);
    std::unique_ptr<char[]> grown(new char[capacity]);  // not cleared: every byte is written before read
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

void ExpansionBuffer::commit(std::size_t n) { size_ += n; }

std::optional<Connection> parse_connection(std::string_view name) {
  if (name == "native") return Connection::Native;
  if (name == "odbc") return Connection::Odbc;
  return std::nullopt;
}

std::string_view to_string(Connection c) { return c == Connection::Native ? "native" : "odbc"; }

void check_identifier(const Profile& profile, std::string_view value, std::string_view what) {
  auto refuse = [&](std::string_view why) {
    throw ExpandError(std::string(what) + " " + in_quotes(value) +
                      " is not a valid identifier: " + std::string(why));
  };
  if (value.empty()) refuse("it is empty");
  if (value.size() > profile.max_identifier + (value.front() == '"' ? 2 : 0))
    refuse("longer than " + std::to_string(profile.max_identifier) + " characters");
  if (value.front() == '"') {
    if (value.size() < 3 || value.back() != '"') refuse("an unterminated or empty quoted name");
    for (char c : value.substr(1, value.size() - 2)) {
      if (c == '"') refuse("a quote inside a quoted name");
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
        refuse("a control or non-ASCII character");
    }
    return;
  }
  if (!is_plain_start(value.front())) refuse("it must begin with a letter");
  for (std::size_t i = 0; i < value.size(); ++i)
    if (!is_plain_char(value[i], profile))
      refuse("the character " + in_quotes(first_character(value.substr(i))) + " needs a quoted name");
}

std::string storage_clause(const Profile& profile, std::string_view value) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string_view rest = value;
  auto skip_spaces = [&] {
    while (!rest.empty() && space(rest.front())) rest.remove_prefix(1);
  };
  // The keyword, in any case, then at least one space.
  auto keyword = [&](std::string_view word) {
    if (rest.size() <= word.size() || !space(rest[word.size()])) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (rest[i] != word[i] && rest[i] != word[i] - 'A' + 'a') return false;
    rest.remove_prefix(word.size());
    skip_spaces();
    return true;
  };
  skip_spaces();
  while (!rest.empty() && space(rest.back())) rest.remove_suffix(1);
  if (rest.empty()) return {};
  if ((keyword("USING") && !keyword("INDEX")) || !keyword("TABLESPACE"))
    throw ExpandError("index storage \"" + std::string(value) +
                      "\" is not a storage clause: give TABLESPACE followed by one tablespace name");
  check_identifier(profile, rest, "the tablespace of the index storage");
  return "USING INDEX TABLESPACE " + std::string(rest);
}

Target make_target(Profile profile, std::string schema, std::string user, std::string index_storage) {
  if (!schema.empty()) check_identifier(profile, schema, "schema");
  if (!user.empty()) check_identifier(profile, user, "grantee");
  index_storage = storage_clause(profile, index_storage);
  std::uint64_t classes = 0;
  for (const Rewrite& r : profile.rewrites)
    for (int c : r.classes) classes |= c >= 0 && c < 64 ? std::uint64_t{1} << c : ~std::uint64_t{0};
  Target t{std::move(profile), std::move(schema), std::move(user), std::move(index_storage), classes};
  t.replacement_growth = replacement_growth(t);
  return t;
}

void expand_into(ExpansionBuffer& out, std::string_view text, int step_class, const Target& target) {
  const Profile& p = target.profile;
  std::string rewritten;
  const bool may_rewrite = !p.rewrites.empty() && (step_class < 0 || step_class > 63 ||
                                                   (target.rewritten_classes >> step_class) & 1);
  if (may_rewrite) {
    for (const Rewrite& r : p.rewrites)
      if (applies(r, text, step_class)) {
        rewritten = apply_rewrites(text, step_class, p);
        text = rewritten;
        break;
      }
  }
  const std::size_t growth = target.replacement_growth == Target::kUnknownGrowth ? replacement_growth(target)
                                                                                 : target.replacement_growth;
  char* const start = out.room(text.size() + (text.size() / markers::kShortest + 1) * growth + kSlack);
  out.commit(static_cast<std::size_t>(expand_raw(start, text, step_class, target) - start));
}

std::string expand(std::string_view text, int step_class, const Target& target) {
  ExpansionBuffer out;
  expand_into(out, text, step_class, target);
  return std::string(out.view());
}

std::vector<std::string> rewrites_applied(std::string_view text, int step_class, const Profile& profile) {
  std::vector<std::string> names;
  for (const Rewrite& r : profile.rewrites)
    if (applies(r, text, step_class)) names.push_back(r.name);
  return names;
}

}  // namespace brinsql::tool
