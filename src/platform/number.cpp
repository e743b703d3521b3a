// Numbers: single-precision arithmetic with its own exponent range, the
// conversions to and from 16-bit integers, floor, sine, cosine, the 16-bit
// integer division and the text form.
//
// A Number keeps its exact value in a double. Each operation computes in
// double, where the result is exact (sum, difference, product) or rounded
// closely enough that rounding it again to 24 bits is the correct rounding
// (quotient), and then rounds that to a 24-bit significand.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "platform/platform.hpp"

namespace dialclock {

namespace {

constexpr std::uint16_t numberSegment = 0x2F10;
constexpr Place addPlace{numberSegment, 0x0010};
constexpr Place subtractPlace{numberSegment, 0x0024};
constexpr Place multiplyPlace{numberSegment, 0x0038};
constexpr Place dividePlace{numberSegment, 0x004C};
constexpr Place divideByZeroPlace{numberSegment, 0x0052};
constexpr Place roundToInt16Place{numberSegment, 0x0066};
constexpr Place intDivPlace{numberSegment, 0x007A};
constexpr Place intRemPlace{numberSegment, 0x008E};
constexpr Place decimalValuePlace{numberSegment, 0x00A2};

constexpr int significandBits = 24;
constexpr double tooLarge = 0x1p127;
constexpr double smallest = 0x1p-128;

// Rounds an exact (or closely enough rounded) double to a Number: 24-bit
// significand, ties to even, then the Number's range. Zero is always +0.
Number roundToNumber(double exact, Place overflowPlace) {
  if (exact == 0.0) return Number::fromExact(0.0);
  int exponent = 0;
  const double m = std::frexp(exact, &exponent);
  // The default rounding mode is to nearest with ties to even.
  const double rounded =
      std::ldexp(std::nearbyint(std::ldexp(m, significandBits)), exponent - significandBits);
  const double magnitude = std::fabs(rounded);
  if (magnitude >= tooLarge) fail(FailureCode::Overflow, overflowPlace);
  if (magnitude < smallest) return Number::fromExact(0.0);
  return Number::fromExact(rounded);
}

int exponentOf(double v) {
  int exponent = 0;
  std::frexp(v, &exponent);
  return exponent;
}

// a + b. When the exponents are more than 24 apart the larger operand is the
// result as it stands; otherwise the double sum is exact and is rounded.
Number add(double a, double b, Place place) {
  if (a == 0.0) return roundToNumber(b, place);
  if (b == 0.0) return roundToNumber(a, place);
  const int gap = exponentOf(a) - exponentOf(b);
  if (gap > significandBits) return Number::fromExact(a);
  if (gap < -significandBits) return Number::fromExact(b);
  return roundToNumber(a + b, place);
}

Number absolute(Number n) {
  return n < Number(0.0f) ? -n : n;
}

// The polynomial shared by sine and cosine, from t in turns.
Number sineOfTurns(Number t) {
  static constexpr Number c0 = 39.7109184f;
  static constexpr Number c1 = -76.5749893f;
  static constexpr Number c2 = 81.6022339f;
  static constexpr Number c3 = -41.3416786f;
  static constexpr Number c4 = 6.28318548f;

  const bool negative = t < Number(0.0f);
  const Number a = absolute(t);
  // a is never negative, so its floor is its whole part.
  const Number f = a - floorNumber(a);
  Number u;
  if (f < Number(0.25f)) {
    u = f;
  } else if (f < Number(0.75f)) {
    u = Number(0.5f) - f;
  } else {
    u = f - Number(1.0f);
  }
  const Number v = u * u;
  Number p = c0;
  for (const Number c : {c1, c2, c3, c4}) p = (p * v) + c;
  const Number result = p * u;
  return negative ? -result : result;
}

constexpr Number turnsPerRadian = 0.159154937f;

}  // namespace

Number operator+(Number a, Number b) {
  return add(a.value_, b.value_, addPlace);
}

Number operator-(Number a, Number b) {
  return add(a.value_, -b.value_, subtractPlace);
}

Number operator*(Number a, Number b) {
  // A product of two 24-bit significands has at most 48 bits: exact.
  return roundToNumber(a.value_ * b.value_, multiplyPlace);
}

Number operator/(Number a, Number b) {
  if (b.value_ == 0.0) fail(FailureCode::DivisionByZero, divideByZeroPlace);
  // The double quotient carries 53 >= 2 * 24 + 2 bits, so rounding it again
  // to 24 bits gives the correctly rounded quotient.
  return roundToNumber(a.value_ / b.value_, dividePlace);
}

Number operator-(Number a) {
  return Number::fromExact(a.value_ == 0.0 ? 0.0 : -a.value_);
}

std::int16_t roundToInt16(Number n) {
  const double r = std::round(n.value());  // a half away from zero
  if (r < -32768.0 || r > 32767.0) fail(FailureCode::Overflow, roundToInt16Place);
  return static_cast<std::int16_t>(r);
}

Number int16ToNumber(std::int16_t i) {
  return Number::fromExact(static_cast<double>(i));
}

Number floorNumber(Number n) {
  const double f = std::floor(n.value());
  return Number::fromExact(f == 0.0 ? 0.0 : f);
}

Number sine(Number x) {
  return sineOfTurns(x * turnsPerRadian);
}

Number cosine(Number x) {
  return sineOfTurns(Number(0.25f) - absolute(x * turnsPerRadian));
}

std::int16_t intDiv(std::int16_t a, std::int16_t b) {
  if (b == 0 || (a == -32768 && b == -1)) fail(FailureCode::DivisionByZero, intDivPlace);
  return static_cast<std::int16_t>(a / b);
}

std::int16_t intRem(std::int16_t a, std::int16_t b) {
  if (b == 0 || (a == -32768 && b == -1)) fail(FailureCode::DivisionByZero, intRemPlace);
  return static_cast<std::int16_t>(a % b);
}

NumberText numberToText(Number n) {
  NumberText text;
  const double v = n.value();
  if (v == 0.0) {
    text.push(' ');
    text.push('0');
    return text;
  }
  text.push(v < 0.0 ? '-' : ' ');

  // Every Number has a finite decimal expansion of at most 113 significant
  // digits (2^-151 times a 24-bit whole number), so 120 digits after the
  // first one give it exactly, and the digits can be cut by hand.
  constexpr int exactDigits = 120;
  char exact[exactDigits + 16];
  std::snprintf(exact, sizeof exact, "%.*e", exactDigits, std::fabs(v));
  // exact is "d.ddd...e[+-]xx".
  std::int32_t digits = exact[0] - '0';
  for (int i = 2; i < 2 + 6; ++i) digits = digits * 10 + (exact[i] - '0');
  int powerOfFirst = std::atoi(exact + 2 + exactDigits + 1);
  // Seven significant digits, a half rounded up.
  if (exact[2 + 6] >= '5') ++digits;
  if (digits == 10000000) {
    digits = 1000000;
    ++powerOfFirst;
  }
  int count = 7;
  while (digits % 10 == 0) {
    digits /= 10;
    --count;
  }
  char written[7] = {};
  for (int i = count - 1; i >= 0; --i) {
    written[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }

  // The value is written * 10^power, written having count digits.
  const int power = powerOfFirst - (count - 1);
  if (power >= -7 && count + power <= 7) {
    const int whole = count + power;  // digits before the decimal point
    if (whole <= 0) {
      text.push('.');
      for (int i = 0; i < -whole; ++i) text.push('0');
      for (int i = 0; i < count; ++i) text.push(written[i]);
    } else {
      for (int i = 0; i < whole; ++i) text.push(i < count ? written[i] : '0');
      if (whole < count) {
        text.push('.');
        for (int i = whole; i < count; ++i) text.push(written[i]);
      }
    }
    return text;
  }

  text.push(written[0]);
  if (count > 1) {
    text.push('.');
    for (int i = 1; i < count; ++i) text.push(written[i]);
  }
  text.push('E');
  text.push(powerOfFirst < 0 ? '-' : '+');
  const int magnitude = std::abs(powerOfFirst);
  if (magnitude >= 100) text.push(static_cast<char>('0' + magnitude / 100));
  text.push(static_cast<char>('0' + magnitude / 10 % 10));
  text.push(static_cast<char>('0' + magnitude % 10));
  return text;
}

Number decimalValue(std::string_view digits) {
  // Reading stops at the first character that is not a digit.
  std::size_t end = 0;
  while (end < digits.size() && digits[end] >= '0' && digits[end] <= '9') ++end;
  std::size_t first = 0;
  while (first < end && digits[first] == '0') ++first;
  const std::size_t count = end - first;
  if (count == 0) return Number::fromExact(0.0);
  // 39 digits already write more than the largest Number.
  constexpr std::size_t mostDigits = 39;
  if (count > mostDigits) fail(FailureCode::Overflow, decimalValuePlace);
  if (count <= 15) {
    // Below 10^15 the value is exact in a double; round it once.
    double exact = 0.0;
    for (std::size_t i = first; i < end; ++i) exact = exact * 10.0 + (digits[i] - '0');
    return roundToNumber(exact, decimalValuePlace);
  }
  // A longer whole number: the single-precision reading rounds it once to
  // 24 bits, to nearest with ties to even; past the Number's range it fails.
  char copy[mostDigits + 1];
  for (std::size_t i = 0; i < count; ++i) copy[i] = digits[first + i];
  copy[count] = '\0';
  const double read = static_cast<double>(std::strtof(copy, nullptr));
  if (read >= tooLarge) fail(FailureCode::Overflow, decimalValuePlace);
  return Number::fromExact(read);
}

}  // namespace dialclock
