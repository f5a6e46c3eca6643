#include "expand.h"

#include <algorithm>
#include <array>

#include "brinsql/brinsql.h"

namespace brinsql::tool {

namespace {

constexpr std::string_view kNonOdbc = "<NONODBC>";
constexpr std::string_view kOdbc = "<ODBC>";
constexpr std::string_view kEndNonOdbc = "<ENDNONODBC>";

// Every marker of the template language, by its exact text.
constexpr std::array<std::string_view, 17> kMarkers = {
    "<NUMBER>",   "<VARCHAR>", "<DATE>",        "<RAW>",     "<LONG>",      "<LONGRAW>",
    "<not null>", "<null>",    "<INDCONSTORE>", "<DISABLE>", "<IFNULL>",    "<ENDFUNC>",
    "<SCHEMA>",   "<USER>",    "<NONODBC>",     "<ODBC>",    "<ENDNONODBC>"};

// The marker that starts at `pos`, if any. <LONGRAW> is tried before <LONG> by length.
std::optional<std::string_view> marker_at(std::string_view text, std::size_t pos) {
  std::optional<std::string_view> best;
  for (std::string_view m : kMarkers)
    if (text.compare(pos, m.size(), m) == 0 && (!best || m.size() > best->size())) best = m;
  return best;
}

bool holds_marker(std::string_view text) {
  for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1))
    if (marker_at(text, i)) return true;
  return false;
}

bool is_plain_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_plain_char(char c, Dialect d) {
  return is_plain_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         (c == '#' && d == Dialect::Native);
}

std::string substitute(const Profile& p, std::string_view marker, const Target& t, int step_class) {
  if (marker == "<NUMBER>") return p.number;
  if (marker == "<VARCHAR>") return p.varchar;
  if (marker == "<DATE>") return p.date;
  if (marker == "<RAW>") return p.raw;
  if (marker == "<LONG>") return p.long_text;
  if (marker == "<LONGRAW>") return p.long_raw;
  if (marker == "<not null>") return p.not_null;
  if (marker == "<null>") return p.null;
  if (marker == "<INDCONSTORE>") return t.index_storage;
  if (marker == "<DISABLE>") return p.disable;
  if (marker == "<IFNULL>") return p.ifnull_open;
  if (marker == "<ENDFUNC>") return p.ifnull_close;
  if (marker == "<SCHEMA>") return t.schema.empty() ? std::string{} : t.schema + ".";
  if (marker == "<USER>") {
    if (t.user.empty())
      throw ExpandError("a statement of class " + std::to_string(step_class) + " needs a grantee");
    return t.user;
  }
  throw ExpandError("misplaced alternation marker " + std::string(marker));
}

std::string branch_for(const Profile& p, std::string_view native, std::string_view odbc) {
  if (p.odbc_branch) return std::string(odbc);
  if (p.native_branches.empty()) return std::string(native);
  for (const auto& [from, to] : p.native_branches)
    if (from == native) return to;
  throw ExpandError("the " + std::string(to_string(p.dialect)) +
                    " profile has no spelling for the native text \"" + std::string(native) + "\"");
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

}  // namespace

std::optional<Connection> parse_connection(std::string_view name) {
  if (name == "native") return Connection::Native;
  if (name == "odbc") return Connection::Odbc;
  return std::nullopt;
}

std::optional<Dialect> parse_dialect(std::string_view name) {
  if (name == "native") return Dialect::Native;
  if (name == "postgresql") return Dialect::PostgreSql;
  return std::nullopt;
}

std::string_view to_string(Connection c) { return c == Connection::Native ? "native" : "odbc"; }
std::string_view to_string(Dialect d) { return d == Dialect::Native ? "native" : "postgresql"; }

void check_identifier(const Profile& profile, std::string_view value, std::string_view what) {
  auto refuse = [&](std::string_view why) {
    throw ExpandError(std::string(what) + " \"" + std::string(value) +
                      "\" is not a valid identifier: " + std::string(why));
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
  for (char c : value)
    if (!is_plain_char(c, profile.dialect))
      refuse(std::string("the character '") + c + "' needs a quoted name");
}

Target make_target(Profile profile, std::string schema, std::string user, std::string index_storage) {
  if (!schema.empty()) check_identifier(profile, schema, "schema");
  if (!user.empty()) check_identifier(profile, user, "grantee");
  return Target{std::move(profile), std::move(schema), std::move(user), std::move(index_storage)};
}

std::string expand(std::string_view text, int step_class, const Target& target) {
  const Profile& p = target.profile;
  const std::string source = apply_rewrites(text, step_class, p);
  std::string out;
  out.reserve(source.size() + 32);
  std::size_t i = 0;
  while (i < source.size()) {
    std::size_t lt = source.find('<', i);
    if (lt == std::string::npos) {
      out.append(source, i, std::string::npos);
      break;
    }
    out.append(source, i, lt - i);
    auto m = marker_at(source, lt);
    if (!m) {  // SQL text: an operator or a literal
      out += '<';
      i = lt + 1;
      continue;
    }
    if (*m == kNonOdbc) {
      const std::size_t native_start = lt + kNonOdbc.size();
      const std::size_t odbc_pos = source.find(kOdbc, native_start);
      const std::size_t end_pos =
          odbc_pos == std::string::npos ? odbc_pos : source.find(kEndNonOdbc, odbc_pos);
      if (end_pos == std::string::npos) throw ExpandError("an alternation without <ODBC> or <ENDNONODBC>");
      std::string_view view(source);
      std::string_view native = view.substr(native_start, odbc_pos - native_start);
      std::string_view odbc = view.substr(odbc_pos + kOdbc.size(), end_pos - odbc_pos - kOdbc.size());
      if (holds_marker(native) || holds_marker(odbc)) throw ExpandError("a marker inside an alternation");
      out += branch_for(p, native, odbc);
      i = end_pos + kEndNonOdbc.size();
      continue;
    }
    out += substitute(p, *m, target, step_class);
    i = lt + m->size();
    if (*m == "<RAW>" && p.raw_width_factor != 1 && i < source.size() && source[i] == '(') {
      const std::size_t close = source.find(')', i);
      const std::string width = close == std::string::npos ? "" : source.substr(i + 1, close - i - 1);
      if (width.empty() || width.find_first_not_of("0123456789") != std::string::npos)
        throw ExpandError("<RAW> without a width");
      out += "(" + std::to_string(std::stoul(width) * p.raw_width_factor) + ")";
      i = close + 1;
    }
  }
  return out;
}

std::vector<std::string> rewrites_applied(std::string_view text, int step_class, const Profile& profile) {
  std::vector<std::string> names;
  for (const Rewrite& r : profile.rewrites)
    if (applies(r, text, step_class)) names.push_back(r.name);
  return names;
}

}  // namespace brinsql::tool
