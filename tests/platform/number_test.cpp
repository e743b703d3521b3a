/*
 * Pins Number's arithmetic, conversions, sine and cosine, 16-bit division and decimal text to
 * fixed values, including where they part from plain float arithmetic. Results are compared as
 * doubles through value(), because near 2^-128 a float would lose digits that a Number keeps.
 * Steps that must fail go as lambdas to failureOf or placeOf, which turn the thrown Failure into
 * something to compare. Beside the tables of edge cases, a seeded random test compares Number with
 * single-precision arithmetic wherever the two should agree. The tests share no state, so their
 * order does not matter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace dialclock {
namespace {

// Operands pass through a volatile so that every operation below runs in the
// built library at run time, never folded by the compiler.
Number num(float f) {
  volatile float v = f;
  return Number(v);
}

// Keeps the value a float, for tests that need the same run-time input both for a Number and for
// the reference calculation.
float opaque(float f) {
  volatile float v = f;
  return v;
}

constexpr double largest = 0x1.fffffep126;  // (1 - 2^-24) * 2^127

// Catches Failure alone; an exception of another type passes through and GoogleTest reports it
// against the running test.
FailureCode failureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& f) {
    return f.code();
  }
  ADD_FAILURE() << "the step did not fail";
  // No test here expects OutOfData, so the caller's comparison fails too and shows which step went
  // through.
  return FailureCode::OutOfData;
}

Place placeOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& f) {
    return f.place();
  }
  ADD_FAILURE() << "the step did not fail";
  return {};
}

// The random test casts i % 4 to this type, so the values must stay four in number and count up
// from 0.
enum class Op { Add, Subtract, Multiply, Divide };

Number apply(Op op, Number a, Number b) {
  switch (op) {
    case Op::Add: return a + b;
    case Op::Subtract: return a - b;
    case Op::Multiply: return a * b;
    case Op::Divide: return a / b;
  }
  // Reached only by a value outside the enumeration, since the four cases above all return.
  return {};
}

// The operands are narrowed to float before use, so a and b must be values a float holds exactly.
// The expected result stays a double because some results, such as 0x1.000002p-128, have more
// digits than a float can keep at that size.
struct ArithmeticCase {
  Op op;
  double a, b, expected;
};

TEST(NumberArithmetic, RoundsEachResultAndKeepsTheLargerOperandAcrossAWideGap) {
  // In the first case 0.00000005f is about 1.68 * 2^-25, so the exponents are 25 apart and 1.0
  // stands. Exact rounding would give 1 - 2^-24, since the amount taken away is more than half of
  // that step.
  const std::vector<ArithmeticCase> cases = {
      // Exponents 25 apart: the larger operand stands, unlike exact rounding.
      {Op::Subtract, 1.0, 0.00000005f, 1.0},
      {Op::Subtract, 128.0, 0.000005f, 128.0},
      {Op::Add, 1.0, 0.00000005f, 1.0},
      {Op::Add, -1.0, 0.00000005f, -1.0},
      {Op::Subtract, 0.00000005f, 1.0, -1.0},
      // Exponents 24 apart are still rounded exactly.
      {Op::Subtract, 1.0, 0x1p-24, 0x1.fffffep-1},
      {Op::Add, 1.0, 0x1p-24, 1.0},                    // tie, to even
      {Op::Add, 0x1.000002p0, 0x1p-24, 0x1.000004p0},  // tie, to even (up)
      {Op::Add, 1.0, 0x1.000002p-24, 0x1.000002p0},    // just above the tie
      {Op::Multiply, 0x1.000002p0, 0x1.000002p0, 0x1.000004p0},
      {Op::Divide, 1.0, 3.0, 0x1.555556p-2},
      {Op::Divide, 2.0, 3.0, 0x1.555556p-1},
      {Op::Add, 0.1f, 0.2f, 0.3f},
      {Op::Subtract, 5.0, 5.0, 0.0},
      {Op::Add, 0.0, -2.5, -2.5},
      {Op::Subtract, 0.0, 2.5, -2.5},
      {Op::Divide, 0.0, 5.0, 0.0},
      // The smallest magnitude is 2^-128; below it a result becomes 0.
      {Op::Multiply, 0x1p-64, 0x1p-64, 0x1p-128},
      {Op::Multiply, 0x1p-64, 0x1p-65, 0.0},
      {Op::Multiply, -0x1p-64, 0x1p-65, 0.0},
      {Op::Divide, 0x1p-64, 0x1p66, 0.0},
      // No gradual underflow: a full 24-bit significand below 2^-126.
      {Op::Multiply, 0x1.000002p-64, 0x1p-64, 0x1.000002p-128},
      {Op::Multiply, 0x1.fffffep-64, 0x1.fffffep-64, 0x1.fffffcp-127},
      // The largest Number and the ties around it.
      {Op::Add, largest, 0x1p101, largest},
      {Op::Subtract, -largest, 0x1p101, -largest},
      {Op::Subtract, largest, 0x1p102, 0x1.fffffcp126},    // tie, to even
      {Op::Add, 0x1.fffffcp126, 0x1p102, 0x1.fffffcp126},  // tie, to even
  };
  for (const auto& c : cases) {
    const Number a = num(static_cast<float>(c.a));
    const Number b = num(static_cast<float>(c.b));
    // Exact comparison on purpose: a result one unit off in the last place must fail.
    EXPECT_EQ(apply(c.op, a, b).value(), c.expected)
        << "case " << static_cast<int>(c.op) << " " << c.a << " " << c.b;
  }
}

TEST(NumberArithmetic, ResultsBelowTheSmallestFloatKeepFullPrecision) {
  // Operands only a Number (not a float) can hold.
  const Number tiny = Number::fromExact(0x1.000002p-128);
  EXPECT_EQ((tiny + tiny).value(), 0x1.000002p-127);
  // The exact product is 0x1.800003p-128, halfway between two 24-bit significands, so it goes to
  // the even one, ending in 4.
  EXPECT_EQ((tiny * num(1.5f)).value(), 0x1.800004p-128);
  // Half of tiny lies below 2^-128, so the result is 0 and not a value with fewer digits.
  EXPECT_EQ((tiny / num(2.0f)).value(), 0.0);
  EXPECT_EQ((tiny - Number::fromExact(0x1p-128)).value(), 0.0);  // 2^-151
  EXPECT_EQ((num(0x1p-100f) * num(0x1p-27f)).value(), 0x1p-127);
}

TEST(NumberArithmetic, OverflowAndDivisionByZeroFail) {
  // 1.7e38 is just under the limit of 2^127, about 1.7014e38, so doubling it is already too much.
  const Number big = num(1.7e38f);
  const Number max = num(static_cast<float>(largest));
  EXPECT_EQ(failureOf([&] { (void)(big * num(10.0f)); }), FailureCode::Overflow);
  EXPECT_EQ(failureOf([&] { (void)(big + big); }), FailureCode::Overflow);
  EXPECT_EQ(failureOf([&] { (void)(-big - big); }), FailureCode::Overflow);
  // The exponents are 24 apart, so the sum is still rounded exactly. 2^102 is half a step at this
  // size and the largest Number has an odd significand, so the tie goes up and out of range.
  EXPECT_EQ(failureOf([&] { (void)(max + num(0x1p102f)); }), FailureCode::Overflow);  // tie up to 2^127
  EXPECT_EQ(failureOf([&] { (void)(big / num(0.5f)); }), FailureCode::Overflow);
  EXPECT_EQ(failureOf([&] { (void)(num(5.0f) / num(0.0f)); }), FailureCode::DivisionByZero);
  // Zero over zero reports the same failure as any other zero divisor; no not-a-number value comes
  // out.
  EXPECT_EQ(failureOf([&] { (void)(num(0.0f) / num(0.0f)); }), FailureCode::DivisionByZero);
  EXPECT_EQ(failureOf([&] { (void)(num(5.0f) / -num(0.0f)); }), FailureCode::DivisionByZero);
}

TEST(NumberArithmetic, EachFailingStepHasItsOwnPlace) {
  const Number big = num(1.7e38f);
  const volatile std::int16_t one = 1;
  const volatile std::int16_t zero = 0;
  const std::vector<Place> places = {
      placeOf([&] { (void)(big + big); }),       placeOf([&] { (void)(-big - big); }),
      placeOf([&] { (void)(big * big); }),       placeOf([&] { (void)(big / num(0.5f)); }),
      placeOf([&] { (void)(big / num(0.0f)); }), placeOf([&] { (void)roundToInt16(big); }),
      placeOf([&] { (void)intDiv(one, zero); }), placeOf([&] { (void)intRem(one, zero); }),
  };
  // The set drops duplicates, so its size equals the number of steps only if no two steps share a
  // segment and offset pair.
  std::set<std::pair<int, int>> distinct;
  for (const Place p : places) distinct.insert({p.segment, p.offset});
  EXPECT_EQ(distinct.size(), places.size());
}

// A float made of a sign, an exponent and a 24-bit significand; significands
// with few bits set make ties and carries frequent.
float randomFloat(std::mt19937& rng, int exponent) {
  std::uint32_t significand = static_cast<std::uint32_t>(rng()) & 0xFFFFFFu;
  // One time in four only the top four and bottom four bits are kept.
  if (rng() % 4 == 0) significand &= 0xF0000Fu;
  // Setting the top bit keeps the significand at full 24-bit length and the float away from zero,
  // so the random divisions never divide by zero.
  significand |= 0x800000u;
  // The magnitude lies from 2^(exponent-1) up to, but not including, 2^exponent. For example,
  // 0x800000 with exponent 1 gives 2^23 * 2^-23 = 1.
  const float magnitude = std::ldexp(static_cast<float>(significand), exponent - 24);
  return (rng() % 2 == 0) ? magnitude : -magnitude;
}

// Away from the range limits and the wide-gap rule, a Number operation gives
// the same result as single-precision arithmetic rounding to nearest.
TEST(NumberArithmetic, AgreesWithSinglePrecisionInsideTheRange) {
  // The fixed seed gives the same operands on each run, so a failure can be repeated.
  std::mt19937 rng(1985);
  for (int i = 0; i < 200000; ++i) {
    const Op op = static_cast<Op>(i % 4);
    const bool additive = op == Op::Add || op == Op::Subtract;
    const int ea = static_cast<int>(rng() % 250) - 124;  // -124 to 125
    // For sums the second exponent stays within 30 of the first, so that operands often overlap
    // and both sides of the 24-step limit come up. Products and quotients take it independently.
    const int eb = additive ? std::clamp(ea + static_cast<int>(rng() % 61) - 30, -124, 127)
                            : static_cast<int>(rng() % 250) - 124;
    const float fa = randomFloat(rng, ea);
    const float fb = randomFloat(rng, eb);
    const volatile float va = fa;
    const volatile float vb = fb;
    float expected = 0.0f;
    switch (op) {
      case Op::Add: expected = va + vb; break;
      case Op::Subtract: expected = va - vb; break;
      case Op::Multiply: expected = va * vb; break;
      case Op::Divide: expected = va / vb; break;
    }
    // Past a gap of 24 the float result is replaced by the larger operand, as Number does it. When
    // b is the larger in a subtraction, 0 - b is what remains, hence -fb.
    if (additive && std::abs(ea - eb) > 24) expected = ea > eb ? fa : (op == Op::Add ? fb : -fb);
    const double magnitude = std::fabs(static_cast<double>(expected));
    if (magnitude != 0.0 && magnitude < 0x1p-125) continue;  // float loses precision there
    // A float reaches almost 2^128, one power of two further than a Number, so finite float
    // results from 2^127 up must overflow here, as must infinity.
    if (magnitude >= 0x1p127) {
      EXPECT_EQ(failureOf([&] { (void)apply(op, num(fa), num(fb)); }), FailureCode::Overflow)
          << fa << " " << static_cast<int>(op) << " " << fb;
      continue;
    }
    // Stops at the first mismatch, so that one wrong rule does not print thousands of lines. The
    // operands are shown in hexadecimal to be exact.
    ASSERT_EQ(apply(op, num(fa), num(fb)).value(), static_cast<double>(expected))
        << std::hexfloat << fa << " " << static_cast<int>(op) << " " << fb;
  }
}

TEST(NumberArithmetic, NegationIsExactAndZeroHasNoVisibleSign) {
  EXPECT_EQ((-num(2.5f)).value(), -2.5);
  EXPECT_EQ((-num(static_cast<float>(largest))).value(), -largest);
  const Number negativeZero = -num(0.0f);
  EXPECT_EQ(negativeZero, num(0.0f));
  EXPECT_FALSE(std::signbit(negativeZero.value()));
  // A negative product too small to keep, -2^-129, must become a zero without a sign.
  EXPECT_FALSE(std::signbit((num(-0x1p-64f) * num(0x1p-65f)).value()));
  EXPECT_FALSE(std::signbit((num(-3.0f) + num(3.0f)).value()));
  EXPECT_EQ(numberToText(negativeZero).view(), " 0");
  EXPECT_LT(num(-1.0f), num(0x1p-64f));
}

TEST(NumberConversion, RoundToInt16RoundsAHalfAwayFromZero) {
  // 0.49999997f is the float just below a half: adding 0.5 in single precision would round up to
  // 1, so that shortcut gives the wrong answer here.
  const std::vector<std::pair<float, int>> cases = {
      {0.49999997f, 0}, {0.5f, 1},     {1.5f, 2},  {2.5f, 3},          {-0.5f, -1},          {-2.5f, -3},
      {-89.5f, -90},    {449.5f, 450}, {-0.0f, 0}, {32767.49f, 32767}, {-32768.49f, -32768}, {7.0f, 7},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(roundToInt16(num(value)), expected) << value;
  // The limit applies after rounding: 32767.49 still fits as 32767, while 32767.5 would become
  // 32768.
  for (const float value : {32767.5f, -32768.5f, 1e30f, -1e30f})
    EXPECT_EQ(failureOf([&] { (void)roundToInt16(num(value)); }), FailureCode::Overflow) << value;
}

TEST(NumberConversion, Int16ToNumberIsExact) {
  for (const int i : {-32768, -1, 0, 1, 359, 32767}) {
    const volatile int v = i;
    const Number n = int16ToNumber(static_cast<std::int16_t>(v));
    EXPECT_EQ(n.value(), static_cast<double>(i));
    EXPECT_EQ(roundToInt16(n), i);
  }
}

TEST(NumberConversion, FloorGivesTheLargestWholeNumberNotAbove) {
  // 8388607.5 is 2^23 - 0.5, the largest float that still has a fraction; beyond it a value is its
  // own floor, as 1.7e38 shows.
  const std::vector<std::pair<float, double>> cases = {
      {2.3f, 2.0},
      {-2.3f, -3.0},
      {-0.5f, -1.0},
      {-8.0f, -8.0},
      {0.3f, 0.0},
      {8388607.5f, 8388607.0},
      {-8388607.5f, -8388608.0},
      {1.7e38f, static_cast<double>(1.7e38f)},
      {-0x1p-100f, -1.0},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(floorNumber(num(value)).value(), expected) << value;
  EXPECT_FALSE(std::signbit(floorNumber(num(-0.0f)).value()));
}

TEST(NumberTrigonometry, KnownValues) {
  EXPECT_EQ(sine(num(0.0f)).value(), 0.0);
  EXPECT_EQ(cosine(num(0.0f)).value(), 1.0);
  // The minute hand's angle at minute 15.
  const Number quarter = (num(3.14159f) * num(15.0f)) / num(30.0f);
  // The sine comes out one float step above 1, so callers cannot count on a result within -1 to 1.
  EXPECT_EQ(sine(quarter).value(), 1.0 + 0x1p-23);
  EXPECT_EQ(cosine(quarter).value(), static_cast<double>(1.3107747e-6f));
  EXPECT_EQ(sine(num(1.57079637f)).value(), 1.0);  // the Number nearest pi/2
  EXPECT_EQ(sine(-num(1.57079637f)).value(), -1.0);
}

TEST(NumberTrigonometry, StaysCloseToTheTrueSineAndCosine) {
  // Every branch of the turn reduction, both signs, a little over a turn.
  for (int i = -6300; i <= 6300; ++i) {
    const float x = opaque(static_cast<float>(i) / 1000.0f);
    // The reference uses x after its rounding to float, not i / 1000, so the tolerance covers the
    // error of the function alone.
    const double exact = static_cast<double>(x);
    EXPECT_NEAR(sine(num(x)).value(), std::sin(exact), 7e-7) << x;
    EXPECT_NEAR(cosine(num(x)).value(), std::cos(exact), 7e-7) << x;
  }
}

TEST(NumberIntegerDivision, CutsTowardZeroAndKeepsTheDividendsSign) {
  struct Case {
    int a, b, quotient, remainder;
  };
  // In each row quotient * b + remainder gives a back: for -444 and 360, -1 * 360 - 84 = -444.
  const std::vector<Case> cases = {
      {-90, 360, 0, -90}, {444, 360, 1, 84},     {-444, 360, -1, -84},   {7, -2, -3, 1},
      {-7, -2, 3, -1},    {1985, 100, 19, 85},   {-32768, 1, -32768, 0}, {32767, -1, -32767, 0},
      {0, 3, 0, 0},       {-32768, 4, -8192, 0}, {-32767, -1, 32767, 0},
  };
  for (const auto& c : cases) {
    const volatile int a = c.a;
    const volatile int b = c.b;
    EXPECT_EQ(intDiv(static_cast<std::int16_t>(a), static_cast<std::int16_t>(b)), c.quotient)
        << c.a << " " << c.b;
    EXPECT_EQ(intRem(static_cast<std::int16_t>(a), static_cast<std::int16_t>(b)), c.remainder)
        << c.a << " " << c.b;
  }
  // -32768 / -1 would be 32768, which 16 bits cannot hold; it is reported as a division by zero,
  // for the remainder as well.
  for (const auto& [a, b] : std::vector<std::pair<int, int>>{{5, 0}, {0, 0}, {-32768, -1}}) {
    const auto sa = static_cast<std::int16_t>(a);
    const auto sb = static_cast<std::int16_t>(b);
    EXPECT_EQ(failureOf([&] { (void)intDiv(sa, sb); }), FailureCode::DivisionByZero) << a << " " << b;
    EXPECT_EQ(failureOf([&] { (void)intRem(sa, sb); }), FailureCode::DivisionByZero) << a << " " << b;
  }
}

TEST(NumberText, FixedAndExponentForms) {
  // At most seven digits are written. The fixed form is used while they suffice, so 9999999 stays
  // fixed and 10000000 does not; .0000001 fits, but 0.00000015 would need eight decimals and takes
  // an exponent. A positive value or zero has a space where the minus sign would be.
  const std::vector<std::pair<float, std::string_view>> cases = {
      {0.0f, " 0"},
      {5.0f, " 5"},
      {1985.0f, " 1985"},
      {-5.0f, "-5"},
      {0.5f, " .5"},
      {0.05f, " .05"},
      {-0.25f, "-.25"},
      {3.25f, " 3.25"},
      {1234567.0f, " 1234567"},
      {1234568.5f, " 1234569"},  // a half rounded up
      {1234567.5f, " 1234568"},
      {12345678.0f, " 1.234568E+07"},
      {10000000.0f, " 1E+07"},
      {9999999.0f, " 9999999"},
      {1000000.0f, " 1000000"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {1e38f, " 1E+38"},  // 9.99999968E+37 carries into the next power of ten
      {-1e10f, "-1E+10"},
      {0.1f, " .1"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {0.99999994f, " .9999999"},
      {1.0048455f, " 1.004845"},  // 1.00484549999237...: cut, never rounded twice
      {1.3107747e-6f, " 1.310775E-06"},
      {static_cast<float>(largest), " 1.701412E+38"},
      {-0x1p-126f, "-1.175494E-38"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(numberToText(num(value)).view(), expected) << value;
  EXPECT_EQ(numberToText(Number::fromExact(0x1p-128)).view(), " 2.938736E-39");
}

TEST(NumberText, DecimalDigitsGiveTheWholeNumberTheyWrite) {
  // The digits must be rounded once, as a whole. In the 2^60 case a double would drop the final 1,
  // leaving a tie that goes to even, down to 2^60 instead of up.
  const std::vector<std::pair<std::string, double>> cases = {
      {"05", 5.0},
      {"00", 0.0},
      {"59", 59.0},
      {"1985", 1985.0},
      {"2099", 2099.0},
      {"", 0.0},
      {"16777217", 16777216.0},  // tie, to even
      {"16777219", 16777220.0},  // tie, to even
      {"16777218", 16777218.0},
      {"0000000000000000000012", 12.0},
      {"1152921573326323713", 0x1.000002p60},  // 2^60 + 2^36 + 1: just above a tie
      {"100000000000000000000", static_cast<double>(1e20f)},
      {"170141173319264429905852091742258462720", largest},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(decimalValue(text).value(), expected) << text;
  }
  // The first text is 2^127 itself, the first whole number past the range; the second is 10^39.
  for (const std::string_view text :
       {"170141183460469231731687303715884105728", "1000000000000000000000000000000000000000"})
    EXPECT_EQ(failureOf([&] { (void)decimalValue(text); }), FailureCode::Overflow) << text;
}

}  // namespace
}  // namespace dialclock
