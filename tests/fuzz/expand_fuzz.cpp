// Fuzzes template expansion: the profile, the statement class, the schema, the grantee, the storage clause
// of key indexes and the template text all come from the input.
//
// Input: fields separated by the byte 0x1f, in this order:
//   profile   its first character's low bits: 1 the PostgreSQL dialect, 2 an ODBC connection ("0".."3")
//   class     a statement class in decimal (taken modulo 43), or "#N" for install step N of the library's
//             catalogue, whose own class and template are then used
//   schema, grantee, index storage
//   template  the text to expand (ignored for "#N")
// Missing fields are empty.
//
// Besides not crashing, every run checks:
//   - make_target accepts a schema or grantee exactly when it is empty, a plain identifier of the dialect
//     ([A-Za-z][A-Za-z0-9_$]*, and '#' for the native dialect) or a double-quoted one without a quote,
//     control or non-ASCII character inside, no longer than the profile's limit;
//   - it accepts a storage clause exactly when it is empty or blank, or TABLESPACE (in any case, after an
//     optional USING INDEX) and one such name, the words separated by blanks;
//   - a template without '<' expands to itself for the native profile over a native connection;
//   - the schema, grantee and storage clause go in verbatim where their markers stand and change nothing
//     else: the expansion equals that for stand-in names with the names put in their places;
//   - the expansion of a catalogue template holds no ';', '\'' or '"' beyond those of the template (or of
//     the stand-in's own text that replaces it) and those that the names bring in, once per marker;
//   - a catalogue template expands for every accepted schema and grantee (given a grantee where it has
//     <USER>), and so does, for the native target, any text without '<';
//   - expand_into, appending to a buffer that earlier expansions used, adds what expand returns, and
//     leaves the buffer as it was where expand refuses.
// ExpandError is the expected refusal; any other exception escaping is a fault.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinsql/brinsql.h"
#include "expand.h"

namespace {

using brinsql::tool::Connection;
using brinsql::tool::Dialect;
using brinsql::tool::ExpandError;
using brinsql::tool::make_profile;
using brinsql::tool::Profile;
using brinsql::tool::Target;

constexpr char kSeparator = '\x1f';
constexpr int kClasses = 43;

[[noreturn]] void fail(const char* property, std::string_view detail) {
  std::fprintf(stderr, "expand_fuzz: property violated: %s\n  %.*s\n", property,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

bool ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What a schema or grantee may be, written out independently of the tool's check.
bool acceptable_name(std::string_view v, const Profile& p) {
  if (v.empty()) return true;  // no qualifier, no grantee
  if (v.front() == '"') {
    if (v.size() < 3 || v.back() != '"' || v.size() - 2 > p.max_identifier) return false;
    return std::none_of(v.begin() + 1, v.end() - 1, [](char ch) {
      const auto c = static_cast<unsigned char>(ch);
      return c == '"' || c < 0x20 || c > 0x7e;
    });
  }
  if (v.size() > p.max_identifier || !ascii_letter(static_cast<unsigned char>(v.front()))) return false;
  return std::all_of(v.begin(), v.end(), [&](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           (c == '#' && p.dialect == Dialect::Native);
  });
}

// What an index storage clause may be: blank, or [USING INDEX] TABLESPACE and one acceptable name.
bool acceptable_storage(std::string_view v, const Profile& p) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::vector<std::string> words;  // the leading keywords, upper-cased, and then the rest as one word
  std::size_t at = 0;
  while (true) {
    while (at < v.size() && blank(v[at])) ++at;
    if (at == v.size()) break;
    std::size_t end = at;
    while (end < v.size() && !blank(v[end])) ++end;
    std::string word(v.substr(at, end - at));
    std::string upper = word;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool keyword = words.empty()             ? (upper == "USING" || upper == "TABLESPACE")
                         : words.back() == "USING" ? upper == "INDEX"
                         : words.back() == "INDEX" ? upper == "TABLESPACE"
                                                   : false;
    if (!keyword) {
      std::string_view rest = v.substr(at);
      while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
      words.emplace_back(rest);
      break;
    }
    words.push_back(upper);
    at = end;
  }
  if (words.empty()) return true;
  if (words.size() < 2 || words[words.size() - 2] != "TABLESPACE") return false;
  if (words.size() != 2 && !(words.size() == 4 && words[0] == "USING")) return false;
  return !words.back().empty() && acceptable_name(words.back(), p);
}

// The text that expansion works on: the template, or the stand-in's statement that replaces it whole.
std::string_view effective_template(std::string_view text, int step_class, const Profile& p) {
  std::string_view effective = text;
  const std::vector<std::string> applied = brinsql::tool::rewrites_applied(text, step_class, p);
  for (const auto& r : p.rewrites)
    if (r.replacement && std::find(applied.begin(), applied.end(), r.name) != applied.end())
      effective = *r.replacement;
  return effective;
}

struct Input {
  Profile profile;
  bool catalogue = false;
  int step_class = 0;
  std::string schema, user, storage;
  std::string_view text;
};

Input parse(std::string_view data) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t sep = fields.size() < 5 ? data.find(kSeparator, start) : std::string_view::npos;
    fields.push_back(
        data.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  fields.resize(6);
  static const std::vector<Profile> profiles = {make_profile(Dialect::Native, Connection::Native),
                                                make_profile(Dialect::PostgreSql, Connection::Native),
                                                make_profile(Dialect::Native, Connection::Odbc),
                                                make_profile(Dialect::PostgreSql, Connection::Odbc)};
  Input in;
  in.profile = profiles[(fields[0].empty() ? 0u : static_cast<unsigned char>(fields[0].front())) & 3u];
  std::string_view number = fields[1];
  in.catalogue = !number.empty() && number.front() == '#';
  if (in.catalogue) number.remove_prefix(1);
  unsigned long value = 0;
  for (std::size_t i = 0; i < number.size() && i < 9 && number[i] >= '0' && number[i] <= '9'; ++i)
    value = value * 10 + static_cast<unsigned long>(number[i] - '0');
  in.schema = fields[2];
  in.user = fields[3];
  in.storage = fields[4];
  if (in.catalogue) {
    const InstallStep& step = GetInstallArray()[value % static_cast<unsigned long>(GetNumInstallSteps())];
    in.step_class = step.stepClass;
    in.text = step.sqlText;
  } else {
    in.step_class = static_cast<int>(value % kClasses);
    in.text = fields[5];
  }
  return in;
}

bool plain_native(const Input& in) {
  return in.profile.dialect == Dialect::Native && in.profile.connection == Connection::Native &&
         in.text.find('<') == std::string_view::npos;
}

// Plain identifiers that stand for the names in a second expansion. In a template without '$', every '$' of
// that expansion is the second character of a stand-in (the stand-in's own statements that replace a
// template hold none of these), so each stand-in found there is one that a marker inserted.
constexpr std::string_view kStandIns[] = {"Q$S", "Q$U", "Q$I"};  // schema, grantee, index storage

// The expansion for the stand-ins with each replaced by the name it stands for.
std::string with_names(std::string_view expanded, const Target& t) {
  // The storage clause stands in by its tablespace name.
  const std::string storage_name =
      t.index_storage.empty() ? "" : t.index_storage.substr(t.index_storage.rfind("TABLESPACE ") + 11);
  const std::string* names[] = {&t.schema, &t.user, &storage_name};
  std::string out;
  for (std::size_t i = 0; i < expanded.size();) {
    std::size_t k = 0;
    while (k < 3 && expanded.compare(i, kStandIns[k].size(), kStandIns[k]) != 0) ++k;
    if (k == 3) {
      out += expanded[i++];
    } else {
      out += *names[k];
      i += kStandIns[k].size();
    }
  }
  return out;
}

void check_expansion(const Input& in, const Target& target, const std::string& out) {
  const Profile& p = target.profile;
  if (plain_native(in) && out != in.text)
    fail("a template without markers changed", std::string(in.text) + "\n  became: " + out);

  // The names go in verbatim where their markers stand and change nothing else.
  if (in.text.find('$') == std::string_view::npos) {
    auto stand_in = [](const std::string& name, std::string_view s) {
      return std::string(name.empty() ? "" : s);
    };
    const Target neutral =
        make_target(p, stand_in(target.schema, kStandIns[0]), stand_in(target.user, kStandIns[1]),
                    target.index_storage.empty() ? "" : "TABLESPACE " + std::string(kStandIns[2]));
    std::string expected;
    try {
      expected = with_names(brinsql::tool::expand(in.text, in.step_class, neutral), target);
    } catch (const ExpandError& e) {
      fail("whether a template expands depends on the names", e.what());
    }
    if (expected != out)
      fail("a name changed the expansion beyond its markers", out + "\n  expected: " + expected);
  }

  // A catalogue template brings no ';' or quote into the statement beyond its own and the names'.
  if (in.catalogue) {
    const std::string_view source = effective_template(in.text, in.step_class, p);
    const std::size_t schemas = count(source, "<SCHEMA>");
    const std::size_t users = count(source, "<USER>");
    const std::size_t storages = count(source, "<INDCONSTORE>");
    for (std::string_view c : {";", "'", "\""}) {
      const std::size_t allowed = count(source, c) + schemas * count(target.schema, c) +
                                  users * count(target.user, c) + storages * count(target.index_storage, c);
      if (count(out, c) > allowed)
        fail("the expansion holds a ; or quote that neither the template nor a name brought",
             "character " + std::string(c) + " in: " + out);
    }
  }
}

// The tool expands an operation's templates one after another into one buffer, which keeps its bytes from
// one template to the next. Appending there gives what expand gives, and a refusal leaves it as it was.
void check_reused_buffer(const Input& in, const Target& target, const std::optional<std::string>& out) {
  static brinsql::tool::ExpansionBuffer buffer;
  if (buffer.view().size() > 16384) buffer.clear();
  const std::string before(buffer.view());
  try {
    brinsql::tool::expand_into(buffer, in.text, in.step_class, target);
  } catch (const ExpandError& e) {
    if (out) fail("expand_into refused what expand expanded", e.what());
    if (buffer.view() != before) fail("a refused expansion changed the buffer", buffer.view());
    return;
  }
  if (!out) fail("expand_into expanded what expand refused", buffer.view());
  if (buffer.view() != before + *out)
    fail("appending to a used buffer differs from expand",
         std::string(buffer.view()) + "\n  expected: " + before + *out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input in = parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const bool acceptable = acceptable_name(in.schema, in.profile) && acceptable_name(in.user, in.profile) &&
                          acceptable_storage(in.storage, in.profile);
  std::optional<Target> target;
  try {
    target = brinsql::tool::make_target(in.profile, in.schema, in.user, in.storage);
  } catch (const ExpandError& e) {
    if (acceptable) fail("make_target refused a valid name", e.what());
    return 0;
  }
  if (!acceptable)
    fail("make_target accepted an invalid name",
         "schema: " + in.schema + "\n  grantee: " + in.user + "\n  index storage: " + in.storage);
  std::optional<std::string> out;
  try {
    out = brinsql::tool::expand(in.text, in.step_class, *target);
  } catch (const ExpandError& e) {
    const bool lacks_grantee = in.user.empty() && in.text.find("<USER>") != std::string_view::npos;
    if ((in.catalogue && !lacks_grantee) || plain_native(in))
      fail("a template that must expand was refused",
           std::string(e.what()) + "\n  template: " + std::string(in.text));
  }
  if (out) check_expansion(in, *target, *out);
  check_reused_buffer(in, *target, out);
  return 0;
}
