/*
 * Decimal arithmetic on a GMP integer coefficient and a power-of-ten scale. Operations work out an
 * exact or sufficiently long coefficient and hand it with its scale to the private constructor,
 * whose normalize() rounds to 38 digits, checks the range and brings the value to one standard
 * form. Other methods rely on that form: the scale is never negative and a fraction has no
 * trailing zeros, so a scale of 0 means a whole number.
 */
#include "number.h"

#include <stdexcept>

#include "value.h"

namespace brinsql::plsql {

namespace {
constexpr long kMaxDigits = 38;
// A NUMBER is below 1e126 in magnitude; below 1e-130 it is zero.
constexpr long kMaxMagnitude = 126;
constexpr long kMinMagnitude = -129;
constexpr long kDivisionDigits = 40;

long digit_count(const mpz_class& v) {
  // GMP writes zero as "0", which would count as one digit.
  if (v == 0) return 0;
  return static_cast<long>(mpz_class(abs(v)).get_str().size());
}

// q = a / b rounded half away from zero.
mpz_class divide_rounded(const mpz_class& a, const mpz_class& b) {
  mpz_class q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
  mpz_class twice = abs(r) * 2;
  // The sign comes from the operands because q may be 0: for -1 / 2, q is 0 and r is -1, twice the
  // remainder reaches 2, and the result is -1.
  if (twice >= abs(b)) q += (sgn(a) * sgn(b) < 0) ? -1 : 1;
  return q;
}
}  // namespace

// n must not be negative, as the cast would turn it into a huge exponent.
mpz_class Number::pow10(long n) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n));
  return p;
}

void Number::normalize() {
  if (coef_ == 0) {
    scale_ = 0;
    return;
  }
  // At most 38 significant digits, rounded; 10^(magnitude - 1) <= |value| < 10^magnitude.
  const long digits = digit_count(coef_);
  // For 123.45 the coefficient has 5 digits and the scale is 2, so the magnitude is 3; for .05 it
  // is 1 - 2 = -1.
  const long magnitude = digits - scale_;
  if (magnitude > kMaxMagnitude) throw PlsqlError(-1426, "numeric overflow");
  if (magnitude < kMinMagnitude) {
    coef_ = 0;
    scale_ = 0;
    return;
  }
  if (digits > kMaxDigits) {
    // A 40-digit coefficient loses 2 digits and its scale falls by 2, which may make the scale
    // negative until the last step below.
    const long drop = digits - kMaxDigits;
    coef_ = divide_rounded(coef_, pow10(drop));
    scale_ -= drop;
    // Rounding up to 10^kMaxMagnitude leaves the range too.
    if (magnitude == kMaxMagnitude && digit_count(coef_) > kMaxDigits)
      throw PlsqlError(-1426, "numeric overflow");
  }
  while (scale_ > 0 && mpz_divisible_ui_p(coef_.get_mpz_t(), 10)) {
    coef_ /= 10;
    --scale_;
  }
  // Writes the zeros of a large whole number back into the coefficient, so 1e3 is held as 1000
  // with scale 0. Such a coefficient can be longer than 38 digits.
  if (scale_ < 0) {
    coef_ *= pow10(-scale_);
    scale_ = 0;
  }
}

Number Number::from_int64(std::int64_t v) {
  Number n;
  n.coef_ = std::to_string(v);
  return n;
}

std::optional<Number> Number::parse(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  std::size_t end = text.size();
  while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n')) --end;
  if (i == end) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  std::string digits;
  long scale = 0;
  bool seen_point = false, any = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      any = true;
      if (seen_point) ++scale;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any) return std::nullopt;
  long exponent = 0;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
    if (i == end) return std::nullopt;
    for (; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      exponent = exponent * 10 + (text[i] - '0');
      // Checked after each digit, so the exponent cannot overflow however many digits follow.
      if (exponent > 200) return std::nullopt;
    }
    if (eneg) exponent = -exponent;
  }
  if (i != end) return std::nullopt;
  // Leading zeros must go: mpz_class picks the base from the prefix of a string, so "010" would be
  // read as octal 8.
  const auto first = digits.find_first_not_of('0');
  mpz_class c = first == std::string::npos ? mpz_class(0) : mpz_class(digits.substr(first));
  if (negative) c = -c;
  try {
    // "1.5e3" arrives as 15 with scale 1 - 3 = -2, which normalize() turns into 1500.
    return Number(c, scale - exponent);
  } catch (const PlsqlError&) {
    return std::nullopt;  // beyond the range of a NUMBER
  }
}

Number Number::operator+(const Number& o) const {
  // Both coefficients are brought to the larger scale first: 1.5 + 0.25 becomes 150 + 25 at scale
  // 2, which is 1.75.
  const long s = std::max(scale_, o.scale_);
  return Number(coef_ * pow10(s - scale_) + o.coef_ * pow10(s - o.scale_), s);
}
Number Number::operator-(const Number& o) const { return *this + (-o); }
Number Number::operator-() const { return Number(-coef_, scale_); }
Number Number::operator*(const Number& o) const { return Number(coef_ * o.coef_, scale_ + o.scale_); }

Number Number::operator/(const Number& o) const {
  if (o.coef_ == 0) throw std::domain_error("divisor is equal to zero");
  if (coef_ == 0) return Number();
  // Enough digits in the numerator for kDivisionDigits significant digits of the quotient.
  const long shift = std::max(0L, kDivisionDigits - digit_count(coef_) + digit_count(o.coef_) + 1);
  mpz_class q = divide_rounded(coef_ * pow10(shift), o.coef_);
  return Number(q, scale_ - o.scale_ + shift);
}

int Number::compare(const Number& o) const {
  const long s = std::max(scale_, o.scale_);
  return cmp(coef_ * pow10(s - scale_), o.coef_ * pow10(s - o.scale_));
}

Number Number::round(int places) const {
  if (scale_ <= places) return *this;
  // places may be negative: 1250 rounded to -2 drops two digits, 12.5 becomes 13, and scale -2
  // makes it 1300.
  const long drop = scale_ - places;
  return Number(divide_rounded(coef_, pow10(drop)), places);
}

Number Number::trunc(int places) const {
  if (scale_ <= places) return *this;
  mpz_class q;
  mpz_tdiv_q(q.get_mpz_t(), coef_.get_mpz_t(), pow10(scale_ - places).get_mpz_t());
  return Number(q, places);
}

Number Number::floor() const {
  Number t = trunc(0);
  // Truncation goes towards zero, so only a negative fraction needs the step down: -1.5 gives -1,
  // then -2.
  if (t.compare(*this) > 0) t = t - Number(1);
  return t;
}

Number Number::ceil() const {
  Number t = trunc(0);
  if (t.compare(*this) < 0) t = t + Number(1);
  return t;
}

// The leading :: is needed, since plain abs would find this member instead of GMP's function.
Number Number::abs() const { return Number(::abs(coef_), scale_); }

Number Number::mod(const Number& n) const {
  if (n.is_zero()) return *this;
  // For -7 and 3 the quotient truncates to -2, and -7 + 6 leaves -1.
  return *this - n * (*this / n).trunc(0);
}

Number Number::power(long exponent) const {
  if (exponent < 0) {
    if (coef_ == 0) throw PlsqlError(-1476, "divisor is equal to zero");
    // 1 / (p / 10^ps) = 10^ps / p, with p^-e and ps kept exact until the quotient: a power too large for
    // a NUMBER may still have an inverse that is one.
    mpz_class p;
    mpz_pow_ui(p.get_mpz_t(), coef_.get_mpz_t(), static_cast<unsigned long>(-exponent));
    const long ps = scale_ * -exponent;
    // For 2 to the power -1, p is 2 and the shift 42; 10^42 / 2 at scale 42 is .5.
    const long shift = kDivisionDigits + digit_count(p) + 1;
    return Number(divide_rounded(pow10(shift), p), shift - ps);
  }
  mpz_class c;
  mpz_pow_ui(c.get_mpz_t(), coef_.get_mpz_t(), static_cast<unsigned long>(exponent));
  return Number(c, scale_ * exponent);
}

int Number::integer_digits() const {
  const long d = digit_count(coef_) - scale_;
  return d > 0 ? static_cast<int>(d) : 0;
}

bool Number::is_integer() const { return scale_ == 0; }

std::optional<std::int64_t> Number::to_int64() const {
  // The fraction is dropped, not rounded: 1.9 gives 1.
  Number t = trunc(0);
  if (!mpz_fits_slong_p(t.coef_.get_mpz_t())) return std::nullopt;
  return t.coef_.get_si();
}

std::string Number::to_string() const {
  std::string digits = mpz_class(::abs(coef_)).get_str();
  std::string out = sgn(coef_) < 0 ? "-" : "";
  if (scale_ == 0) return out + digits;
  // No digit stands left of the point, so zeros fill the gap: 5 at scale 2 gives ".05".
  if (static_cast<long>(digits.size()) <= scale_)
    return out + "." + std::string(static_cast<std::size_t>(scale_) - digits.size(), '0') + digits;
  const std::size_t point = digits.size() - static_cast<std::size_t>(scale_);
  return out + digits.substr(0, point) + "." + digits.substr(point);
}

}  // namespace brinsql::plsql
