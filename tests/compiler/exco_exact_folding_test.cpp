// Constants folded while parsing leave every value as the plain tree of the text
// computes it: a division by a constant stays a division (3/3 is 1, not the product
// with a rounded third), and a number is the constant type's value of it on every path.
// Each text is run with the optimiser on and off and compared bit for bit, and against
// the same steps worked out in long double, the x87 unit's own format.
#include "compiler/exco_h.h"
#include "compiler/host_array.h"
#include "compiler/native_call.h"
#include "tests/compiler/exco_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <random>
#include <random>
#include <string>
#include <vector>

namespace {

using Ld = long double;

// A number as a Double constant cell holds it.
Ld k(double value) { return value; }

std::string bits(Ld v) {
  unsigned char raw[10];
  std::memcpy(raw, &v, sizeof raw);
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (int i = 9; i >= 0; --i) out.append(1, kHex[raw[i] >> 4]).append(1, kHex[raw[i] & 15]);
  char printed[64];
  std::snprintf(printed, sizeof printed, " (%.21Lg)", v);
  return out + printed;
}

bool same(Ld a, Ld b) { return std::memcmp(&a, &b, 10) == 0; }

class ExactFolding : public ::testing::Test {
 protected:
  double x = 3, y = 6;
  int32_t i = 3, j = 7;
  THostArray<double> a{3, 6, 0.7, 1.3};
  TExcoH h;

  void SetUp() override {
    h.SetVariable("x", &x, vt::Double);
    h.SetVariable("y", &y, vt::Double);
    h.SetVariable("i", &i, vt::Integer);
    h.SetVariable("j", &j, vt::Integer);
    h.SetVariable("a", a.reference(), vt::DoubleArray);
  }

  // The value of text, compiled with the parser's and the code list's optimisation
  // on or off.
  Ld value(const std::string& text, bool optimise) {
    h.Optimise = optimise;
    h.CodeListOptimisation = optimise;
    TFunction func;
    h.Compile(text, TDestination{}, func);
    EXPECT_EQ(h.ErrorCode, 0) << text << (optimise ? " optimised" : " plain");
    if (func.Entry == 0) return NAN;
    const Ld v = ExcoRunRoutine(func.Entry);
    TExcoH::FreeCode(func);
    return v;
  }

  // The same value on both paths, bit for bit, and the reference's.
  void expectExact(const std::string& text, Ld expected) {
    const Ld optimised = value(text, true);
    const Ld plain = value(text, false);
    EXPECT_TRUE(same(optimised, plain)) << text << ": optimised " << bits(optimised) << ", plain " << bits(plain)
                                        << " at x=" << x << " y=" << y;
    EXPECT_TRUE(same(plain, expected)) << text << ": plain " << bits(plain) << ", expected " << bits(expected)
                                       << " at x=" << x << " y=" << y;
  }
};

struct ExactCase {
  const char* text;
  double x, y;
  std::function<Ld(Ld x, Ld y)> expected;  // with i = 3, j = 7 and a = {3, 6, 0.7, 1.3}
};

TEST_F(ExactFolding, DivisionsByConstantsKeepTheirValueWhereverConstantsFold) {
  const std::vector<ExactCase> cases = {
      // Products and linear forms.
      {"x/3", 3, 6, [](Ld x, Ld) { return x / 3; }},
      {"x/3+y/3", 3, 6, [](Ld x, Ld y) { return x / 3 + y / 3; }},
      {"trunc(x/3)", 3, 6, [](Ld, Ld) { return 1; }},
      {"if(x/3=1,1,0)", 3, 6, [](Ld, Ld) { return 1; }},
      {"trunc((x+6)/9)", 3, 6, [](Ld, Ld) { return 1; }},
      {"-x/3", 3, 6, [](Ld x, Ld) { return -x / 3; }},
      {"2*x/3+1", 0.7, 6, [](Ld x, Ld) { return 2 * x / 3 + 1; }},
      {"x*3/7", 0.7, 6, [](Ld x, Ld) { return x * 3 / 7; }},
      {"x/3/7", 0.7, 6, [](Ld x, Ld) { return x / 3 / 7; }},
      {"x*y/3", 0.7, 1.3, [](Ld x, Ld y) { return x * y / 3; }},
      {"x/3*y", 0.7, 1.3, [](Ld x, Ld y) { return x / 3 * y; }},
      {"3/x", 0.7, 1.3, [](Ld x, Ld) { return 3 / x; }},
      {"(x+y)/3", 0.7, 1.3, [](Ld x, Ld y) { return (x + y) / 3; }},
      {"x/0.1", 0.7, 1.3, [](Ld x, Ld) { return x / k(0.1); }},
      {"x/(1/3)", 0.7, 1.3, [](Ld x, Ld) { return x / (Ld(1) / 3); }},
      {"x*(2/3)", 0.7, 1.3, [](Ld x, Ld) { return x * (Ld(2) / 3); }},
      {"x+1/3", 0.7, 1.3, [](Ld x, Ld) { return x + Ld(1) / 3; }},
      {"x/4+y/0.5", 0.7, 1.3, [](Ld x, Ld y) { return x / 4 + y / 0.5L; }},
      // Integer variables, alone and with real ones.
      {"i/3", 0, 0, [](Ld, Ld) { return Ld(3) / 3; }},
      {"(i+6)/9", 0, 0, [](Ld, Ld) { return Ld(9) / 9; }},
      {"i*2/3+j/7", 0, 0, [](Ld, Ld) { return Ld(6) / 3 + Ld(7) / 7; }},
      {"x/3+i/7", 0.7, 0, [](Ld x, Ld) { return x / 3 + Ld(3) / 7; }},
      // Array elements, as the variables of a test are bound.
      {"a[0]/3", 0, 0, [](Ld, Ld) { return Ld(3) / 3; }},
      {"a(0)/3+a(1)/3", 0, 0, [](Ld, Ld) { return Ld(3) / 3 + Ld(6) / 3; }},
      {"a[2]/3-a[3]/7", 0, 0, [](Ld, Ld) { return k(0.7) / 3 - k(1.3) / 7; }},
      // Around calls and in list calls.
      {"sqrt(x)/3", 9, 0, [](Ld, Ld) { return Ld(3) / 3; }},
      {"2*abs(x)/3+1", -0.7, 0, [](Ld x, Ld) { return 2 * -x / 3 + 1; }},
      {"if(x>y,x,y)/3", 3, 0.7, [](Ld x, Ld) { return x / 3; }},
      {"sum(x,y)/3", 0.7, 1.3, [](Ld x, Ld y) { return (x + y) / 3; }},
      {"sum(x/3,y/3)", 0.7, 1.3, [](Ld x, Ld y) { return x / 3 + y / 3; }},
      {"avr(x/3,y/7)", 0.7, 1.3, [](Ld x, Ld y) { return (x / 3 + y / 7) / 2; }},
      {"max(x/3,y/7)", 0.7, 1.3, [](Ld x, Ld) { return x / 3; }},
      {"len(x,y,1)/3", 0.7, 1.3, [](Ld, Ld) { return Ld(3) / 3; }},
      {"sqrt(x/3)", 0.7, 1.3, [](Ld x, Ld) { return sqrtl(x / 3); }},
      {"2/3+x", 0.7, 0, [](Ld x, Ld) { return Ld(2) / 3 + x; }},
  };
  for (const ExactCase& c : cases) {
    x = c.x;
    y = c.y;
    expectExact(c.text, c.expected(c.x, c.y));
  }
}

// Every divisor from 1 to 1000, of a whole multiple of it and of a fraction.
TEST_F(ExactFolding, DivisionsByOneToAThousandAgreeOnBothPaths) {
  for (int d = 1; d <= 1000; ++d) {
    const std::string divisor = std::to_string(d);
    x = d;
    y = 3.0 * d;
    expectExact("x/" + divisor, 1);
    expectExact("trunc(y/" + divisor + ")", 3);
    expectExact("(x+y)/" + divisor, 4);
    x = 0.7;
    expectExact("x/" + divisor, Ld(x) / d);
    expectExact("2*x/" + divisor + "-1", 2 * Ld(x) / d - 1);
    if (::testing::Test::HasFailure()) break;  // one divisor's failures say it all
  }
}

// A constant factor moved past a rounded product or quotient changes its rounding: a
// percentage 100*x/y that is whole (2100/5) must not come out a hair below it, and
// truncate to 419. Constants fold only where the result stays the plain tree's: powers
// of two anywhere, and constants that meet one term only.
TEST_F(ExactFolding, ConstantFactorsKeepTheValueOfTheirPlaceInAProduct) {
  struct Product {
    const char* text;
    Ld (*expected)(Ld x, Ld y);
  };
  const Product products[] = {
      {"trunc(100*x/y)", [](Ld x, Ld y) { return truncl(100 * x / y); }},
      {"x*100/y", [](Ld x, Ld y) { return x * 100 / y; }},
      {"x/y*100", [](Ld x, Ld y) { return x / y * 100; }},
      {"trunc(100/y*x)", [](Ld x, Ld y) { return truncl(100 / y * x); }},
      {"2/x*y", [](Ld x, Ld y) { return 2 / x * y; }},
      {"2/x/y", [](Ld x, Ld y) { return 2 / x / y; }},
      {"7/x*x", [](Ld x, Ld) { return 7 / x * x; }},
      {"3*x*y/7", [](Ld x, Ld y) { return 3 * x * y / 7; }},
      {"x*y*3", [](Ld x, Ld y) { return x * y * 3; }},
      {"x*y*3*0.1", [](Ld x, Ld y) { return x * y * 3 * k(0.1); }},
      {"0.1*x*3", [](Ld x, Ld) { return k(0.1) * x * 3; }},
      {"x*0.1*3+y", [](Ld x, Ld y) { return x * k(0.1) * 3 + y; }},
      {"3*0.1*x*2", [](Ld x, Ld) { return 3 * k(0.1) * x * 2; }},
      {"(x+y)*3*0.1", [](Ld x, Ld y) { return (x + y) * 3 * k(0.1); }},
      {"0.1*(x+y)*2", [](Ld x, Ld y) { return k(0.1) * (x + y) * 2; }},
      {"sqrt(x)*3*0.1", [](Ld x, Ld) { return sqrtl(x) * 3 * k(0.1); }},
      {"0.1*sqrt(x)*3+1", [](Ld x, Ld) { return k(0.1) * sqrtl(x) * 3 + 1; }},
      {"2*sqrt(x)*0.1", [](Ld x, Ld) { return 2 * sqrtl(x) * k(0.1); }},
  };
  for (const Product& p : products) {
    for (int n = 1; n <= 40; ++n) {
      for (int m = 1; m <= 40; ++m) {
        x = n;
        y = m;
        expectExact(p.text, p.expected(n, m));
      }
    }
    if (::testing::Test::HasFailure()) break;  // one text's failures say it all
  }
}

// Random sums and products of variables, numbers of every size, brackets and a call:
// the optimiser on and off give the same bits, or both fault.
TEST_F(ExactFolding, RandomSumsAndProductsGiveTheSameBitsOnBothPaths) {
  std::mt19937 rng(20261213u);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  static const std::vector<std::string> leaves = {"x",   "y", "i", "j",   "a[2]", "a[3]", "0.1",    "3",
                                                  "7",   "0.5", "2", "1e-5", "1.3", "100",  "sqrt(x)", "-y"};
  std::function<std::string(int, bool)> expression = [&](int depth, bool products) -> std::string {
    if (depth == 0 || pick(3) == 0) return leaves[pick(leaves.size())];
    std::string text = expression(depth - 1, products);
    for (size_t k = 0, n = 1 + pick(3); k < n; ++k) {
      text += products ? "*/"[pick(2)] : "+-*/"[pick(4)];
      if (pick(3) == 0) {
        text += '(';
        text += expression(depth - 1, products);
        text += ')';
      } else {
        text += expression(0, products);
      }
    }
    return text;
  };
  struct Outcome {
    bool faulted = true;
    Ld value = 0;
  };
  const auto outcome = [&](const std::string& text, bool optimise) {
    h.Optimise = optimise;
    h.CodeListOptimisation = optimise;
    Outcome out;
    TFunction func;
    try {
      h.Compile(text, TDestination{}, func);
    } catch (const std::exception&) {
      return out;
    }
    // Folding finds at compile time a fault that the plain code raises when it runs.
    if (func.Entry == 0) return out;
    try {
      out.value = ExcoRunRoutine(func.Entry);
      out.faulted = false;
    } catch (const std::exception&) {
    }
    TExcoH::FreeCode(func);
    return out;
  };
  x = 0.7;
  y = 1.3;
  for (const bool products : {true, false}) {
    for (int n = 0; n < 4000; ++n) {
      const std::string text = expression(3, products);
      const Outcome optimised = outcome(text, true);
      const Outcome plain = outcome(text, false);
      ASSERT_EQ(optimised.faulted, plain.faulted) << text;
      ASSERT_TRUE(plain.faulted || same(optimised.value, plain.value))
          << text << ": optimised " << bits(optimised.value) << ", plain " << bits(plain.value);
    }
  }
}

// A number is read as the constant type holds it: its Double, on both paths, also
// where several numbers combine before the text runs.
TEST_F(ExactFolding, NumbersAreTheConstantTypesValueOnBothPaths) {
  const std::vector<ExactCase> cases = {
      {"x+0.1", 0.7, 0, [](Ld x, Ld) { return x + k(0.1); }},
      {"3*0.1+x", 0.7, 0, [](Ld x, Ld) { return 3 * k(0.1) + x; }},
      {"x-0.1*3", 0.7, 0, [](Ld x, Ld) { return x - k(0.1) * 3; }},
      {"x*3*0.1", 0.7, 0, [](Ld x, Ld) { return x * 3 * k(0.1); }},
      {"0.1*x+0.2", 0.7, 0, [](Ld x, Ld) { return k(0.1) * x + k(0.2); }},
      {"sqrt(x)*0.1+0.3", 0.7, 0, [](Ld x, Ld) { return sqrtl(x) * k(0.1) + k(0.3); }},
      {"x*y*0.1", 0.7, 1.3, [](Ld x, Ld y) { return x * y * k(0.1); }},
  };
  for (const ExactCase& c : cases) {
    x = c.x;
    y = c.y;
    expectExact(c.text, c.expected(c.x, c.y));
  }
}

// The same with the other real constant types: a number is the type's value of it.
TEST_F(ExactFolding, NumbersFollowTheConstantTypeChosen) {
  x = 0.7;
  const Ld v = x, tenthAsSingle = 0.1f, tenthAsExtended = 0.1L;
  for (const auto& [type, tenth] : {std::pair{vt::Single, tenthAsSingle}, std::pair{vt::Extended, tenthAsExtended}}) {
    h.ConstType = type;
    expectExact("x+0.1", v + tenth);
    expectExact("3*0.1+x", 3 * tenth + v);
    expectExact("x*3*0.1", v * 3 * tenth);
    expectExact("x/0.1", v / tenth);
  }
  h.ConstType = vt::Double;
}

}  // namespace
