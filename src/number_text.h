// Numbers as report text: "%.*f" with a fixed number of decimals, and
// significant figures with their trailing zeros, as R's signif() rounds.
// Plain C++: the text of a number is decided here once, and each distinct
// text is made once, since millions of rounded results share a few
// thousand texts.
#ifndef QUENFOLD_NUMBER_TEXT_H
#define QUENFOLD_NUMBER_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenfold::core {

// The most decimals a text may have: the smallest double, 5e-324, needs
// 326 for 3 significant digits.
constexpr int max_text_decimals = 350;

// A rounding to significant digits of a positive value.
using Rounding = double (*)(double x, int digits);

// x rounded to `digits` significant digits (1 to 22), by the steps of R's
// signif(), so that the two agree to the last bit. Values beyond 1e306 or
// below 1e-306 go to `extreme`, as signif() takes other steps there.
double significant(double x, int digits, Rounding extreme);

// The text of a finite or infinite x ("Inf", "-Inf") with `decimals`
// decimals, as C's "%.*f" writes it.
std::string fixed_decimals(double x, int decimals);

// Texts by code: `code[i]` is the index in `texts` of value i's text, -1
// for a missing value (NaN).
struct CodedTexts {
  std::vector<int> code;
  std::vector<std::string> texts;
};

// Each value with its decimals (`decimals` one per value, or one for all
// when `per_value` is false). Decimals must be 0 to max_text_decimals.
void fixed_texts(const double* x, std::size_t n, const int* decimals,
                 bool per_value, CodedTexts& out);

// Each value rounded to `digits` significant digits and written with them
// all, trailing zeros kept: 5.7 as "5.70", 12345 as "12300".
void significant_texts(const double* x, std::size_t n, int digits,
                       Rounding extreme, CodedTexts& out);

// How precisely values were recorded, judged on the finite non-zero ones:
// the fewest decimals (0 to `max_decimals`) that write every value exactly
// to within 1e-8 of a unit of the last decimal, max_decimals + 1 when none
// does; and the fewest significant digits (1 to 14, else 15) that
// signif() keeps every value with, to within 1e-8 of it.
int recorded_decimals(const double* x, std::size_t n, int max_decimals);
int recorded_significant(const double* x, std::size_t n, Rounding extreme);

}  // namespace quenfold::core

#endif
