// The built-in functions of the language that the texts call, and the predefined exceptions.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <unordered_map>

#include "interp.h"

namespace brinsql::plsql {

namespace {

struct Predefined {
  const char* name;
  int code;
  const char* message;
};

constexpr Predefined kPredefined[] = {
    {"NO_DATA_FOUND", err::kNoDataFound, "no data found"},
    {"TOO_MANY_ROWS", err::kTooManyRows, "exact fetch returns more than requested number of rows"},
    {"VALUE_ERROR", err::kValueError, "numeric or value error"},
    {"ZERO_DIVIDE", err::kZeroDivide, "divisor is equal to zero"},
    {"INVALID_CURSOR", err::kInvalidCursor, "invalid cursor"},
    {"DUP_VAL_ON_INDEX", err::kDupValOnIndex, "unique constraint violated"},
    {"CURSOR_ALREADY_OPEN", -6511, "cursor already open"},
    {"INVALID_NUMBER", -1722, "invalid number"},
    {"PROGRAM_ERROR", err::kProgramError, "internal error"},
};

// Characters of a UTF-8 text: the byte offset of each, and the length.
std::vector<std::size_t> char_starts(const std::string& s) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) at.push_back(i);
  return at;
}

std::string chars(const std::string& s, std::int64_t from, std::int64_t count) {
  const auto at = char_starts(s);
  const auto n = static_cast<std::int64_t>(at.size());
  if (from < 0 || from >= n || count <= 0) return "";
  const std::int64_t to = count >= n - from ? n : from + count;
  const std::size_t b = at[static_cast<std::size_t>(from)];
  const std::size_t e = to == n ? s.size() : at[static_cast<std::size_t>(to)];
  return s.substr(b, e - b);
}

std::int64_t whole(const Value& v) {
  auto n = to_number(v).trunc(0).to_int64();
  if (!n) raise_value_error("number out of range");
  return *n;
}

using Args = std::vector<CallArg>;
using Fn = std::function<Value(Interp&, Args&)>;

// The places of ROUND and TRUNC: beyond the digits a NUMBER can have, more change nothing.
int places(const Args& a) {
  if (a.size() < 2) return 0;
  const Number p = to_number(a[1].value).trunc(0);
  constexpr long kBeyond = 200;
  if (p.compare(Number(kBeyond)) > 0) return kBeyond;
  if (p.compare(Number(-kBeyond)) < 0) return -kBeyond;
  return static_cast<int>(*p.to_int64());
}

void arity(const std::string& name, const Args& a, std::size_t lo, std::size_t hi) {
  if (a.size() < lo || a.size() > hi)
    throw PlsqlError(err::kProgramError, "wrong number of arguments in the call of " + name);
}

bool any_null(const Args& a) {
  for (const CallArg& c : a)
    if (c.value.is_null()) return true;
  return false;
}

Value substr(Args& a) {
  if (any_null(a)) return Value();
  const std::string s = to_text(a[0].value);
  const auto n = static_cast<std::int64_t>(char_starts(s).size());
  std::int64_t pos = whole(a[1].value);
  if (pos == 0) pos = 1;
  if (pos < 0) pos = n + pos + 1;
  if (pos < 1) return Value();
  const std::int64_t len = a.size() > 2 ? whole(a[2].value) : n;
  return Value(chars(s, pos - 1, len));
}

Value instr(Args& a) {
  if (any_null(a)) return Value();
  const std::string s = to_text(a[0].value), sub = to_text(a[1].value);
  const std::int64_t pos = a.size() > 2 ? whole(a[2].value) : 1;
  const std::int64_t occurrence = a.size() > 3 ? whole(a[3].value) : 1;
  if (pos == 0 || occurrence < 1) return Value(Number(0));
  const auto at = char_starts(s);
  const auto n = static_cast<std::int64_t>(at.size());
  std::int64_t found = 0;
  if (pos > 0) {
    for (std::int64_t i = pos - 1; i < n; ++i)
      if (s.compare(at[static_cast<std::size_t>(i)], sub.size(), sub) == 0 && ++found == occurrence)
        return Value(Number::from_int64(i + 1));
  } else {
    for (std::int64_t i = n + pos; i >= 0; --i)
      if (s.compare(at[static_cast<std::size_t>(i)], sub.size(), sub) == 0 && ++found == occurrence)
        return Value(Number::from_int64(i + 1));
  }
  return Value(Number(0));
}

Value translate(Args& a) {
  if (any_null(a)) return Value();
  const std::string s = to_text(a[0].value), from = to_text(a[1].value), to = to_text(a[2].value);
  const auto fs = char_starts(from), ts = char_starts(to);
  auto piece = [](const std::string& t, const std::vector<std::size_t>& st, std::size_t k) {
    const std::size_t e = k + 1 < st.size() ? st[k + 1] : t.size();
    return t.substr(st[k], e - st[k]);
  };
  std::string out;
  const auto ss = char_starts(s);
  for (std::size_t i = 0; i < ss.size(); ++i) {
    const std::string c = piece(s, ss, i);
    std::size_t k = 0;
    while (k < fs.size() && piece(from, fs, k) != c) ++k;
    if (k == fs.size())
      out += c;
    else if (k < ts.size())
      out += piece(to, ts, k);
  }
  return Value(out);
}

Value replace(Args& a) {
  if (a[0].value.is_null()) return Value();
  std::string s = to_text(a[0].value);
  const std::string from = to_text(a[1].value);
  const std::string to = a.size() > 2 ? to_text(a[2].value) : "";
  if (from.empty()) return Value(s);
  std::string out;
  for (std::size_t i = 0;;) {
    const std::size_t j = s.find(from, i);
    if (j == std::string::npos) {
      out += s.substr(i);
      break;
    }
    out += s.substr(i, j - i) + to;
    i = j + from.size();
  }
  return Value(out);
}

Value to_char(Args& a) {
  const Value& v = a[0].value;
  if (v.is_null()) return Value();
  if (a.size() == 1) return Value(to_text(v));
  if (v.is_date()) return Value(date_text(v.date(), to_text(a[1].value)));
  const std::string format = to_text(a[1].value);
  const Number n = to_number(v);
  // Hexadecimal and plain digit masks.
  if (!format.empty() &&
      std::all_of(format.begin(), format.end(), [](char c) { return c == 'X' || c == 'x'; })) {
    auto i = n.round(0).to_int64();
    if (!i || *i < 0) raise_value_error("the number does not fit the format");
    std::string hex = format[0] == 'x' ? fmt::format("{:x}", *i) : fmt::format("{:X}", *i);
    if (hex.size() > format.size()) return Value(std::string(format.size() + 1, '#'));
    return Value(std::string(format.size() - hex.size(), ' ') + hex);
  }
  raise_value_error("number format " + format + " is not supported");
}

Value to_number_fn(Args& a) {
  const Value& v = a[0].value;
  if (v.is_null()) return Value();
  if (a.size() == 1) return Value(to_number(v));
  const std::string format = to_text(a[1].value);
  if (!format.empty() &&
      std::all_of(format.begin(), format.end(), [](char c) { return c == 'X' || c == 'x'; })) {
    const std::string s = to_text(v);
    if (s.size() > format.size()) raise_value_error("the text does not fit the format");
    Number out(0);
    for (char c : s) {
      int d = std::isdigit(static_cast<unsigned char>(c))
                  ? c - '0'
                  : (std::isxdigit(static_cast<unsigned char>(c))
                         ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                         : -1);
      if (d < 0) throw PlsqlError(-1722, "invalid number");
      out = out * Number(16) + Number(d);
    }
    return Value(out);
  }
  raise_value_error("number format " + format + " is not supported");
}

Value add_months(Date d, const Number& months) {
  Civil c = civil(d);
  const bool last = c.day == days_in_month(c.year, c.month);
  // Months beyond the years a DATE has give no date.
  const Number m = Number(c.year * 12L + (c.month - 1)) + months.trunc(0);
  if (m.compare(Number(12L * kMinYear)) < 0 || m.compare(Number(12L * (kMaxYear + 1))) >= 0)
    raise_year_range();
  const std::int64_t total = *m.to_int64();
  c.year = static_cast<int>(total / 12);
  c.month = static_cast<int>(total % 12) + 1;
  // The last day of a month gives the last day of the other month, and a day beyond its end too.
  if (last || c.day > days_in_month(c.year, c.month)) c.day = days_in_month(c.year, c.month);
  return Value(make_date(c));
}

std::string cased(std::string s, bool upper) {
  for (char& c : s)
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const std::unordered_map<std::string, Fn>& functions() {
  static const std::unordered_map<std::string, Fn> kFunctions = {
      {"SYSDATE",
       [](Interp& i, Args& a) {
         arity("SYSDATE", a, 0, 0);
         return Value(i.ex.sysdate());
       }},
      {"USER",
       [](Interp& i, Args& a) {
         arity("USER", a, 0, 0);
         return Value(i.ex.user());
       }},
      {"SQLCODE",
       [](Interp& i, Args& a) {
         arity("SQLCODE", a, 0, 0);
         return Value::number(i.handling.empty() ? 0 : i.handling.back().code());
       }},
      {"SQLERRM",
       [](Interp& i, Args& a) {
         arity("SQLERRM", a, 0, 1);
         if (!a.empty()) {
           const auto code = whole(a[0].value);
           if (code == 0) return Value("normal, successful completion");
           return Value(predefined_message(static_cast<int>(code)));
         }
         if (i.handling.empty()) return Value("normal, successful completion");
         return Value(std::string(i.handling.back().what()));
       }},
      {"RAISE_APPLICATION_ERROR",
       [](Interp& i, Args& a) -> Value {
         arity("RAISE_APPLICATION_ERROR", a, 2, 3);
         const auto code = whole(a[0].value);
         if (code < -20999 || code > -20000)
           i.raise(
               -21000,
               fmt::format("error number argument to raise_application_error of {} is out of range", code));
         std::string message = to_text(a[1].value);
         if (message.size() > 2048) {
           // 2048 bytes at most, cut where a character begins.
           std::size_t end = 2048;
           while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
           message.resize(end);
         }
         i.raise(static_cast<int>(code), message);
       }},
      {"CHR",
       [](Interp&, Args& a) {
         arity("CHR", a, 1, 1);
         if (a[0].value.is_null()) return Value();
         const auto c = whole(a[0].value);
         if (c < 0 || c > 255) raise_value_error("CHR takes a byte value");
         return Value(std::string(1, static_cast<char>(c)));
       }},
      {"LENGTH",
       [](Interp&, Args& a) {
         arity("LENGTH", a, 1, 1);
         if (a[0].value.is_null()) return Value();
         return Value(Number::from_int64(static_cast<std::int64_t>(char_length(to_text(a[0].value)))));
       }},
      {"SUBSTR",
       [](Interp&, Args& a) {
         arity("SUBSTR", a, 2, 3);
         return substr(a);
       }},
      {"INSTR",
       [](Interp&, Args& a) {
         arity("INSTR", a, 2, 4);
         return instr(a);
       }},
      {"REPLACE",
       [](Interp&, Args& a) {
         arity("REPLACE", a, 2, 3);
         return replace(a);
       }},
      {"TRANSLATE",
       [](Interp&, Args& a) {
         arity("TRANSLATE", a, 3, 3);
         return translate(a);
       }},
      {"UPPER",
       [](Interp&, Args& a) {
         arity("UPPER", a, 1, 1);
         return a[0].value.is_null() ? Value() : Value(cased(to_text(a[0].value), true));
       }},
      {"LOWER",
       [](Interp&, Args& a) {
         arity("LOWER", a, 1, 1);
         return a[0].value.is_null() ? Value() : Value(cased(to_text(a[0].value), false));
       }},
      {"NVL",
       [](Interp&, Args& a) {
         arity("NVL", a, 2, 2);
         return a[0].value.is_null() ? a[1].value : a[0].value;
       }},
      {"TO_CHAR",
       [](Interp&, Args& a) {
         arity("TO_CHAR", a, 1, 2);
         return to_char(a);
       }},
      {"TO_NUMBER",
       [](Interp&, Args& a) {
         arity("TO_NUMBER", a, 1, 2);
         return to_number_fn(a);
       }},
      {"TO_DATE",
       [](Interp&, Args& a) {
         arity("TO_DATE", a, 1, 2);
         if (a[0].value.is_null()) return Value();
         if (a.size() == 1) return Value(to_date(a[0].value));
         auto d = date_from_text(to_text(a[0].value), to_text(a[1].value));
         if (!d) throw PlsqlError(-1861, "literal does not match format string");
         return Value(*d);
       }},
      {"MOD",
       [](Interp&, Args& a) {
         arity("MOD", a, 2, 2);
         if (any_null(a)) return Value();
         return Value(to_number(a[0].value).mod(to_number(a[1].value)));
       }},
      {"TRUNC",
       [](Interp&, Args& a) {
         arity("TRUNC", a, 1, 2);
         if (any_null(a)) return Value();
         if (a[0].value.is_date()) {
           if (a.size() > 1) raise_value_error("TRUNC of a date takes no format here");
           const std::int64_t s = a[0].value.date().seconds;
           return Value(Date{s - ((s % 86400) + 86400) % 86400});
         }
         return Value(to_number(a[0].value).trunc(places(a)));
       }},
      {"ROUND",
       [](Interp&, Args& a) {
         arity("ROUND", a, 1, 2);
         if (any_null(a)) return Value();
         return Value(to_number(a[0].value).round(places(a)));
       }},
      {"ABS",
       [](Interp&, Args& a) {
         arity("ABS", a, 1, 1);
         return a[0].value.is_null() ? Value() : Value(to_number(a[0].value).abs());
       }},
      {"FLOOR",
       [](Interp&, Args& a) {
         arity("FLOOR", a, 1, 1);
         return a[0].value.is_null() ? Value() : Value(to_number(a[0].value).floor());
       }},
      {"CEIL",
       [](Interp&, Args& a) {
         arity("CEIL", a, 1, 1);
         return a[0].value.is_null() ? Value() : Value(to_number(a[0].value).ceil());
       }},
      {"ADD_MONTHS",
       [](Interp&, Args& a) {
         arity("ADD_MONTHS", a, 2, 2);
         if (any_null(a)) return Value();
         return add_months(to_date(a[0].value), to_number(a[1].value));
       }},
      {"LAST_DAY",
       [](Interp&, Args& a) {
         arity("LAST_DAY", a, 1, 1);
         if (a[0].value.is_null()) return Value();
         Civil c = civil(to_date(a[0].value));
         c.day = days_in_month(c.year, c.month);
         return Value(make_date(c));
       }},
  };
  return kFunctions;
}

}  // namespace

std::optional<int> predefined_exception(const std::string& name) {
  for (const Predefined& p : kPredefined)
    if (name == p.name) return p.code;
  return std::nullopt;
}

std::string predefined_message(int code) {
  for (const Predefined& p : kPredefined)
    if (p.code == code) return p.message;
  if (code == err::kUserDefined) return "User-Defined Exception";
  return fmt::format("error {}", code);
}

bool Interp::is_builtin_function(const std::string& name) { return functions().count(name) != 0; }

std::optional<Value> Interp::builtin_function(const std::string& name, std::vector<CallArg>& args) {
  auto it = functions().find(name);
  if (it == functions().end()) return std::nullopt;
  return it->second(*this, args);
}

}  // namespace brinsql::plsql
