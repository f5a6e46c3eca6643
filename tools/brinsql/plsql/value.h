// The values of the language: NULL, NUMBER, VARCHAR2, DATE, BOOLEAN and records, their declared types and
// the conversions between them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "number.h"

namespace brinsql::plsql {

// DATE: whole seconds since 0001-01-01 00:00:00, no time zone.
struct Date {
  std::int64_t seconds = 0;
  auto operator<=>(const Date&) const = default;
};

// A calendar date and time, as DATE parts.
struct Civil {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// The years a DATE has; a date beyond them raises -1841.
constexpr int kMinYear = 1, kMaxYear = 9999;
[[noreturn]] void raise_year_range();
// The last second a DATE has: 9999-12-31 23:59:59.
constexpr std::int64_t kLastSecond = 315537897599;
// `d` moved by `seconds`, raising -1841 where it leaves the years a DATE has.
Date moved(Date d, std::int64_t seconds);
Date make_date(const Civil& c);
Civil civil(Date d);
// 'YYYY-MM-DD HH24:MI:SS' (also 'YYYY-MM-DD' or an ISO 'T'); nullopt when malformed or of a year a
// DATE does not have.
std::optional<Date> parse_iso_date(const std::string& text);
std::string iso_text(Date d);
int days_in_month(int year, int month);

struct Record;
using RecordRef = std::shared_ptr<Record>;

class Value {
 public:
  Value() = default;
  Value(Number n) : v_(std::move(n)) {}            // NOLINT
  Value(std::string s);                            // NOLINT: '' is NULL
  Value(const char* s) : Value(std::string(s)) {}  // NOLINT
  Value(Date d) : v_(d) {}                         // NOLINT
  Value(bool b) : v_(b) {}                         // NOLINT
  Value(RecordRef r) : v_(std::move(r)) {}         // NOLINT
  static Value number(long n) { return Value(Number(n)); }

  bool is_null() const { return v_.index() == 0; }
  bool is_number() const { return v_.index() == 1; }
  bool is_string() const { return v_.index() == 2; }
  bool is_date() const { return v_.index() == 3; }
  bool is_bool() const { return v_.index() == 4; }
  bool is_record() const { return v_.index() == 5; }
  const Number& num() const { return std::get<1>(v_); }
  const std::string& str() const { return std::get<2>(v_); }
  Date date() const { return std::get<3>(v_); }
  bool boolean() const { return std::get<4>(v_); }
  const RecordRef& record() const { return std::get<5>(v_); }

 private:
  std::variant<std::monostate, Number, std::string, Date, bool, RecordRef> v_;
};

struct Record {
  std::vector<std::string> names;  // upper case
  std::vector<Value> values;
  Value* field(const std::string& upper_name);
};

// A raised exception. Native codes: 100 NO_DATA_FOUND, 1 for a user-defined exception without a code,
// negative numbers for the others. `identity` tells user-defined exceptions apart.
class PlsqlError : public std::runtime_error {
 public:
  PlsqlError(int code, const std::string& message, const void* identity = nullptr)
      : std::runtime_error(message), code_(code), identity_(identity) {}
  int code() const { return code_; }
  const void* identity() const { return identity_; }
  // Where it was first raised: the unit and its line, set once.
  std::string unit;
  int line = 0;

 private:
  int code_;
  const void* identity_;
};

namespace err {
constexpr int kNoDataFound = 100;
constexpr int kTooManyRows = -1422;
constexpr int kValueError = -6502;
constexpr int kZeroDivide = -1476;
constexpr int kInvalidCursor = -1001;
constexpr int kDupValOnIndex = -1;
constexpr int kUserDefined = 1;
constexpr int kCaseNotFound = -6592;
constexpr int kProgramError = -6503;
}  // namespace err
[[noreturn]] void raise_value_error(const std::string& detail);

enum class Kind { Any, Number, Varchar2, Date, Boolean, Record, Exception };

// A declared type: NUMBER(p,s), INTEGER, VARCHAR2(n), DATE, BOOLEAN.
struct Type {
  Kind kind = Kind::Any;
  int length = 0;                // VARCHAR2(n): characters, or bytes where `bytes`; 0: unconstrained
  bool bytes = false;            // VARCHAR2(n BYTE)
  std::optional<int> precision;  // NUMBER(p[,s])
  int scale = 0;
  bool integer = false;  // INTEGER, BINARY_INTEGER, PLS_INTEGER
  bool bounded = false;  // BINARY_INTEGER, PLS_INTEGER: 32 bits, overflow raises
};

// The characters of a UTF-8 text (a byte that continues a character is not one).
std::size_t char_length(const std::string& s);

// The value converted to the declared type, raising VALUE_ERROR for a string too long for its VARCHAR2
// (its characters, or its bytes for VARCHAR2(n BYTE); never more than 32767 bytes) or a number too large
// for its precision.
Value coerce(const Value& v, const Type& t);

// The implicit conversions.
std::string to_text(const Value& v);  // the default text of '||' and TO_CHAR
Number to_number(const Value& v);     // VALUE_ERROR when a text is no number
Date to_date(const Value& v);
bool to_bool(const Value& v);
std::string date_text(Date d, const std::string& format);  // TO_CHAR(date, format)
std::optional<Date> date_from_text(const std::string& text, const std::string& format);

// Comparison of two non-null values (numbers, texts or dates); <0, 0, >0.
int compare(const Value& a, const Value& b);

}  // namespace brinsql::plsql
