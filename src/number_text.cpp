// Report text of numbers; see number_text.h.

#include "number_text.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quenfold::core {

namespace {

// The powers of ten a double holds exactly, 1e-22 to 1e22 (the negative
// ones as near as a double gets).
const double decades[] = {1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16,
                          1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
                          1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,
                          1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,
                          1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,
                          1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,
                          1e20,  1e21,  1e22};

// x^n by repeated squaring, as R's R_pow_di() takes it: its powers of ten
// are the ones signif() divides by.
double power_of(double x, int n) {
  // Powers of ten up to 1e22 are exact, and so the same by any steps.
  if (x == 10.0 && n >= 0 && n <= 22) return decades[22 + n];
  double out = 1.0;
  if (n == 0) return out;
  const bool negative = n < 0;
  if (negative) n = -n;
  for (;;) {
    if (n & 1) out *= x;
    n >>= 1;
    if (n == 0) break;
    x *= x;
  }
  return negative ? 1.0 / out : out;
}

// Whole numbers of units up to 2^40 are far from the limit of a double's
// precision, so the scaled value is known to within 2^-13 of a unit.
const double exact_limit = 1099511627776.0;
const double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
const int fast_decimals = 15;

// The text of `units` (whole, at most 2^40) of 10^-decimals: "-" for a
// negative value (also when its text is all zeros, as printf writes it), at
// least one digit before the point.
std::string write_units(long long units, int decimals, bool negative) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units > 0);
  while (count < decimals + 1) digits[count++] = '0';
  std::string out;
  out.reserve(static_cast<std::size_t>(count + 2));
  if (negative) out += '-';
  for (int i = count - 1; i >= 0; --i) {
    out += digits[i];
    if (i == decimals && decimals > 0) out += '.';
  }
  return out;
}

// Open addressing on the bits of a value and a tag: the same pair always
// has the same text, which `write` makes for the first.
class TextCodes {
 public:
  explicit TextCodes(CodedTexts& out) : out_(out), slots_(1024, -1) {}

  template <typename Write>
  int code_of(double x, int decimals, Write write) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    std::size_t mask = slots_.size() - 1;
    std::size_t at = slot(bits, decimals) & mask;
    while (slots_[at] >= 0) {
      const Key& key = keys_[static_cast<std::size_t>(slots_[at])];
      if (key.bits == bits && key.decimals == decimals) return slots_[at];
      at = (at + 1) & mask;
    }
    const int code = static_cast<int>(out_.texts.size());
    out_.texts.push_back(write());
    keys_.push_back({bits, decimals});
    slots_[at] = code;
    if (2 * keys_.size() > slots_.size()) grow();
    return code;
  }

 private:
  struct Key {
    std::uint64_t bits;
    int decimals;
  };

  static std::size_t slot(std::uint64_t bits, int decimals) {
    std::uint64_t h = bits ^ (static_cast<std::uint64_t>(decimals) << 56);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }

  void grow() {
    slots_.assign(slots_.size() * 2, -1);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      std::size_t at = slot(keys_[k].bits, keys_[k].decimals) & mask;
      while (slots_[at] >= 0) at = (at + 1) & mask;
      slots_[at] = static_cast<int>(k);
    }
  }

  CodedTexts& out_;
  std::vector<int> slots_;
  std::vector<Key> keys_;
};

// floor(log10(x)) of a positive finite x, as R computes it. Away from a
// power of ten, the power is read from the table (log10() cannot round
// across an integer there); near one, log10() itself decides.
const int first_decade = -22;
const int last_decade = 21;
const double near_decade = 1e-9;

double floor_log10(double x) {
  if (x >= decades[0] && x < decades[last_decade - first_decade + 1]) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int e2 = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    // From the binary exponent, e2 * log10(2) rounded down in whole
    // numbers (78913 / 2^18 is log10(2) to 6 digits): off by at most one,
    // which the loops mend.
    const int scaled = e2 * 78913;
    int m = scaled >= 0 ? scaled / 262144 : -((-scaled + 262143) / 262144);
    if (m > last_decade) m = last_decade;
    if (m < first_decade) m = first_decade;
    while (m > first_decade && x < decades[m - first_decade]) --m;
    while (m < last_decade && x >= decades[m - first_decade + 1]) ++m;
    const double low = decades[m - first_decade];
    const double high = decades[m - first_decade + 1];
    if (x > low * (1 + near_decade) && x < high * (1 - near_decade)) return m;
  }
  return std::floor(std::log10(x));
}

// log10(x) where it decides between signif()'s two ways, near 1e-306 and
// 1e306; 0 for the values well between them, which take the first way.
double log10_near_limits(double x) {
  const double limit = 1e306;
  if (x > 1 / limit * (1 + near_decade) && x < limit * (1 - near_decade)) return 0;
  return std::log10(x);
}

}  // namespace

double significant(double x, int digits, Rounding extreme) {
  const int max10e = DBL_MAX_10_EXP;
  if (std::isnan(x) || !std::isfinite(x) || x == 0) return x;
  double sign = 1.0;
  if (x < 0.0) {
    sign = -1.0;
    x = -x;
  }
  const double magnitude = floor_log10(x);
  int e10 = static_cast<int>(digits - 1 - magnitude);
  if (std::fabs(log10_near_limits(x)) < max10e - 2) {
    double p10 = 1.0;
    if (e10 > max10e) {
      p10 = power_of(10.0, e10 - max10e);
      e10 = max10e;
    }
    if (e10 > 0) {
      const double pow10 = power_of(10.0, e10);
      return sign * (std::rint((x * pow10) * p10) / pow10) / p10;
    }
    const double pow10 = power_of(10.0, -e10);
    return sign * (std::rint(x / pow10) * pow10);
  }
  // Values within a hundred powers of ten of the limits of a double take
  // steps of their own, left to the caller's rounding.
  return sign * extreme(x, digits);
}

std::string fixed_decimals(double x, int decimals) {
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  if (decimals <= fast_decimals) {
    const double scaled = std::fabs(x) * powers_of_ten[decimals];
    const double whole = std::floor(scaled + 0.5);
    if (scaled < exact_limit && std::fabs(scaled - whole) < 0.25) {
      return write_units(static_cast<long long>(whole), decimals,
                         std::signbit(x));
    }
  }
  char small[64];
  const int needed = std::snprintf(small, sizeof small, "%.*f", decimals, x);
  if (needed < static_cast<int>(sizeof small)) {
    return std::string(small, static_cast<std::size_t>(needed));
  }
  std::string large(static_cast<std::size_t>(needed) + 1, '\0');
  std::snprintf(&large[0], large.size(), "%.*f", decimals, x);
  large.resize(static_cast<std::size_t>(needed));
  return large;
}

void fixed_texts(const double* x, std::size_t n, const int* decimals,
                 bool per_value, CodedTexts& out) {
  TextCodes codes(out);
  out.code.assign(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(x[i])) continue;
    const int places = decimals[per_value ? i : 0];
    out.code[i] = codes.code_of(x[i], places, [&] { return fixed_decimals(x[i], places); });
  }
}

void significant_texts(const double* x, std::size_t n, int digits,
                       Rounding extreme, CodedTexts& out) {
  TextCodes codes(out);
  out.code.assign(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(x[i])) continue;
    const double rounded = significant(x[i], digits, extreme);
    // The decimals follow from the rounded value, `digits` being the same
    // for all: its text is known by its bits alone.
    out.code[i] = codes.code_of(rounded, 0, [&] {
      const double size = std::fabs(rounded);
      const double magnitude = std::isfinite(size) && size > 0 ? floor_log10(size) : 0;
      const double decimals = digits - 1 - magnitude;
      return fixed_decimals(rounded, decimals > 0 ? static_cast<int>(decimals) : 0);
    });
  }
}

}  // namespace quenfold::core

namespace quenfold::core {

namespace {

bool counts(double x) { return std::isfinite(x) && x != 0; }

// Values already found to hold, by their bits: the few sample times of a
// design repeat in every profile, and each needs judging once.
class HeldValues {
 public:
  HeldValues() { slots_.fill(empty); }

  bool has(std::uint64_t bits) const { return slots_[slot(bits)] == bits; }
  void add(std::uint64_t bits) { slots_[slot(bits)] = bits; }

 private:
  // Zero counts for no value, so an empty slot holds the bits of 0.
  static constexpr std::uint64_t empty = 0;
  static constexpr std::size_t size = 256;

  static std::size_t slot(std::uint64_t bits) {
    return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> 56) % size;
  }

  std::array<std::uint64_t, size> slots_;
};

// Whether `holds` is true of every finite non-zero value of x.
template <typename Holds>
bool all_hold(const double* x, std::size_t n, const Holds& holds) {
  HeldValues held;
  for (std::size_t i = 0; i < n; ++i) {
    if (!counts(x[i])) continue;
    std::uint64_t bits;
    std::memcpy(&bits, &x[i], sizeof bits);
    if (held.has(bits)) continue;
    if (!holds(x[i])) return false;
    held.add(bits);
  }
  return true;
}

}  // namespace

int recorded_decimals(const double* x, std::size_t n, int max_decimals) {
  for (int d = 0; d <= max_decimals; ++d) {
    const double scale = power_of(10.0, d);
    if (all_hold(x, n, [scale](double v) {
          const double scaled = v * scale;
          return std::fabs(scaled - std::nearbyint(scaled)) <=
                 1e-8 * std::fmax(1.0, std::fabs(scaled));
        })) {
      return d;
    }
  }
  return max_decimals + 1;
}

int recorded_significant(const double* x, std::size_t n, Rounding extreme) {
  const int most = 14;
  for (int s = 1; s <= most; ++s) {
    if (all_hold(x, n, [s, extreme](double v) {
          return std::fabs(significant(v, s, extreme) - v) <= 1e-8 * std::fabs(v);
        })) {
      return s;
    }
  }
  return most + 1;
}

}  // namespace quenfold::core
