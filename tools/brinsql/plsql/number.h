// NUMBER: a decimal value of at most 38 significant digits, never binary floating point. The digits are
// a GMP integer and a scale: value = coefficient / 10^scale.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinsql::plsql {

class Number {
 public:
  Number() = default;
  Number(long v) : coef_(v) {}  // NOLINT: numbers convert from integers
  static Number from_int64(std::int64_t v);
  // Parses a decimal literal ("12", "-1.5", ".5", "1e3"); nullopt when the text is no number.
  static std::optional<Number> parse(std::string_view text);

  Number operator+(const Number& o) const;
  Number operator-(const Number& o) const;
  Number operator*(const Number& o) const;
  // Throws std::domain_error on division by zero.
  Number operator/(const Number& o) const;
  Number operator-() const;
  int compare(const Number& o) const;
  bool operator==(const Number& o) const { return compare(o) == 0; }
  bool is_zero() const { return coef_ == 0; }
  int sign() const { return sgn(coef_); }

  Number round(int places) const;  // half away from zero
  Number trunc(int places) const;
  Number floor() const;
  Number ceil() const;
  Number abs() const;
  // The remainder with the sign of the dividend; m itself when n is zero.
  Number mod(const Number& n) const;
  Number power(long exponent) const;

  // Digits left of the decimal point (0 for |x| < 1).
  int integer_digits() const;
  bool is_integer() const;
  std::optional<std::int64_t> to_int64() const;
  // The native default text: no exponent, no trailing zeros, "0.5" written ".5".
  std::string to_string() const;

 private:
  Number(mpz_class c, long s) : coef_(std::move(c)), scale_(s) { normalize(); }
  void normalize();
  static mpz_class pow10(long n);

  mpz_class coef_;
  long scale_ = 0;
};

}  // namespace brinsql::plsql
