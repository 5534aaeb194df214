// Numbers made from doubles, and values read as doubles.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <locale>
#include <string>

#include "json/json_number.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "rollback_internal.h"
#include "test_support.h"

namespace morvane {
namespace {

// The same numbers every run: a xorshift generator from its seed.
struct XorShift {
  // The state must not be zero, because shifts and XORs of zero give zero again and the sequence
  // would stand still. Both seeds used below are nonzero.
  std::uint64_t state;
  // Each call advances the state and returns all 64 bits of it; callers cut that down with a
  // remainder or a mask. The type is unsigned, so a left shift simply drops the high bits.
  std::uint64_t operator()() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

using testing::MustParse;

struct DoubleCase {
  double value;
  // The expected text, to the byte; it also names the row when a comparison fails.
  const char* text;
};

// The rows pin where fixed notation ends: 0.0001 stays fixed but 0.00001 becomes 1E-5, and
// 999999999999999 stays fixed but 1e15 becomes 1E15. The form is chosen after rounding, so
// 999999999999999.9 is written 1E15. Trailing zeros go, which leaves the smallest normal double
// with 14 digits, and negative zero loses its sign.
TEST(DoubleToText, FollowsTheFifteenDigitRule) {
  const DoubleCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {0.25, "0.25"},
      {100.0, "100"},
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {0.000015, "1.5E-5"},
      {-1.5e-7, "-1.5E-7"},
      {2.0 / 3.0, "0.666666666666667"},
      {1.0 / 3.0, "0.333333333333333"},
      {0.1 + 0.2, "0.3"},
      {0.3 - 0.1, "0.2"},
      {1.005, "1.005"},
      // The nearest 18 digits end in ...1045, which the cut to 15 rounds up.
      {0.9340023556641045, "0.934002355664105"},
      {123.456, "123.456"},
      {-2.5, "-2.5"},
      {999999.99, "999999.99"},
      {999999999999999.0, "999999999999999"},
      {123456789012345.6, "123456789012346"},
      {999999999999999.9, "1E15"},
      {1e15, "1E15"},
      {1e16, "1E16"},
      {9007199254740992.0, "9.00719925474099E15"},
      {1e23, "1E23"},
      {1e100, "1E100"},
      {-1e100, "-1E100"},
      {1.5e300, "1.5E300"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {std::numeric_limits<double>::min(), "2.2250738585072E-308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DoubleToText(c.value), c.text);
  }
}

// Checks that numbers created through the document and through an array's Add are written by the
// same rule as DoubleToText, while a number given as text is not reformatted.
TEST(DoubleToText, NumbersMadeByTheDocumentUseTheRule) {
  TJSONDocument doc;
  EXPECT_EQ(doc.CreateNumber(0)->ToJSON(), "0");
  EXPECT_EQ(doc.CreateNumber(1)->ToJSON(), "1");
  EXPECT_EQ(doc.CreateNumber(2.0 / 3.0)->Value(), "0.666666666666667");
  // The given text is kept with its trailing zero; made from the double 1.5, the number would be
  // written 1.5.
  EXPECT_EQ(doc.CreateNumberText("1.50")->ToJSON(), "1.50");
  TJSONArray* array = doc.CreateArray();
  // The three values fall on different sides of the notation limits: 0.25 is fixed, 0.00001 is
  // just below the fixed range and 1e15 just above it.
  array->Add(0.25).Add(0.00001).Add(1e15);
  EXPECT_EQ(array->ToJSON(), "[0.25,1E-5,1E15]");
  EXPECT_EQ(array->Count(), 3u);
  EXPECT_TRUE(array->Items(1)->IsNumber());
}

// The shortcut from a decimal text straight to the double-to-text form must
// agree with reading the double and writing it.
TEST(DecimalTextToText, AgreesWithReadingTheDouble) {
  const struct {
    const char* text;
    // True demands that the shortcut handles the text. False leaves it free to refuse, and asks
    // for the right result if it does not.
    bool mustWork;
  } cases[] = {
      {"0", true},
      {"-0", true},
      {"1", true},
      {"1.50", true},
      {"0.10", true},
      {"100", true},
      {"1E5", true},
      {"1e15", true},
      {"1e16", true},
      {"0.00001", true},
      {"0.0001", true},
      {"-1.5e-7", true},
      {"0.1e1", true},
      {"100e-2", true},
      {"5E+2", true},
      {"0.000", true},
      {"123456789012345", true},
      {"999999999999999", true},
      {"1234.5678e-10", true},
      {"-98.7654321e20", true},
      {"0.0000000000001", true},
      {"123456789012345e-20", true},
      {"1234567890123456", false},
      {"0.9340023556641045", false},
      {"999999999999999.9", false},
      {"1.0000000000000001", false},
      {"4.9e-324", false},
      {"1.7976931348623157e308", false},
      {"1e400", false},
      {"1e-400", false},
      {"-e5", false},
      {"abc", false},
      {"", false},
      {"1.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The text starts out non-empty so that the test sees both that a result is appended, not
    // assigned, and that a refusal leaves the string as it was.
    std::string out = "prefix:";
    const bool worked = DecimalTextToText(c.text, out);
    if (c.mustWork) {
      EXPECT_TRUE(worked);
    }
    // For "1.50" the double is 1.5, so the string must become "prefix:1.5". This branch also
    // covers rows that are allowed to fail but happen to work.
    if (worked) {
      const std::optional<double> value = ReadDecimal(c.text);
      // This has to be an ASSERT because the value is dereferenced next. It also catches a
      // shortcut that accepts a text such as "abc", for which ReadDecimal has no value.
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(out, "prefix:" + DoubleToText(*value));
    } else {
      EXPECT_EQ(out, "prefix:");
    }
  }
}

// The 4.x stage writes its numbers as printf's "%.15g", made by exact
// whole-number arithmetic in the range its numbers take. Where that is done
// the text must be printf's to the byte, and it must be done for nearly
// every value in the range.
TEST(FifteenDigitText, IsPrintfsFifteenDigitForm) {
  // The reference result. std::to_chars with the general format and precision 15 is defined to
  // match printf's "%.15g" in the C locale, so it does not depend on the current locale. It writes
  // no terminating zero, hence the string is built up to the returned pointer.
  const auto printf15 = [](double value) {
    char text[40];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, result.ptr);
  };
  // FifteenDigitText returns the number of characters it wrote. A length of 0 means that it left
  // the value to printf, and shows here as an empty string.
  const auto fast = [](double value) {
    char text[32];
    return std::string(text, FifteenDigitText(value, text));
  };
  // Short decimals, the curve math's noise, carries into a new digit,
  // powers of ten on both sides of the logarithm's guess, and the edges of
  // fixed notation.
  const double made[] = {1,
                         -1,
                         0.5,
                         0.25,
                         -12.5,
                         100,
                         0.0001,
                         0.05,
                         1.234567,
                         359.5,
                         -0.000125,
                         0.3,
                         123456.789012,
                         0.1 + 0.2,
                         2.9999999999999996,
                         9.999999999999999,
                         99999.99999999999,
                         999999999.9999999,
                         1e-7,
                         1.5e-6,
                         0.00009999,
                         0.000099999999999999995,
                         1e8,
                         1e-5,
                         0.1 + 0.2 - 0.2,
                         179.00000000000003,
                         359.99999999999994};
  // The reference is never empty, so these values must be handled by the routine itself and not
  // left over. One that carries is 9.999999999999999: its 16 nines round at 15 digits to "10".
  for (double value : made) EXPECT_EQ(fast(value), printf15(value)) << printf15(value);
  // Left to printf: out of the range, and what is no number.
  const double others[] = {0,
                           -0.0,
                           1e9,
                           1e15 + 0.5,
                           9.9e-8,
                           4.9e-324,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  // The range is closed below and open above: 1e-7 is among the values that must be handled, while
  // 1e9 is among those that must be refused.
  for (double value : others) EXPECT_EQ(fast(value), "") << value;

  // Doubles of every bit pattern in the range, and decimals with noise.
  XorShift next{88172645463325252u};
  // tried counts the values within the range and made_ those the routine handled. They are
  // compared after the loop.
  int failures = 0, made_ = 0, tried = 0;
  // The loop ends after ten mismatches, so a broken routine does not flood the output.
  for (int i = 0; i < 400000 && failures < 10; ++i) {
    double value = 0;
    // One value in three comes from raw bits, one is a short decimal, and one is a decimal with
    // noise added.
    if (i % 3 == 0) {
      // A random mantissa and sign, the exponent within the range.
      const std::uint64_t bits = (next() & 0x800FFFFFFFFFFFFFu) |
                                 (static_cast<std::uint64_t>(1023 - 23 + next() % 53) << 52);
      // The mask keeps the sign and the 52 mantissa bits. The biased exponent runs from 1000 to
      // 1052, giving magnitudes from 2^-23, about 1.19e-7, to just under 2^30, about 1.07e9. The
      // few at 1e9 or above are dropped by the range check below.
      std::memcpy(&value, &bits, sizeof value);
    } else {
      static constexpr double kPlaces[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7};
      // The remainder is made signed before the subtraction, since an unsigned one would wrap
      // below zero. It gives whole numbers from -1000000000 to 1000000000; 1234567 over 1e3
      // becomes 1234.567.
      value = static_cast<double>(static_cast<std::int64_t>(next() % 2000000001) - 1000000000) /
              kPlaces[next() % 8];
      // Dividing by 7 fills the mantissa: 1 becomes about 0.528571428571429, which needs rounding
      // at the fifteenth digit, unlike a short decimal.
      if (i % 3 == 2) value = value * 3 / 7 + 0.1;
    }
    // Skips what the routine is expected to leave to printf, such as zero or a full 1e9, so that
    // these do not count against it.
    if (!(std::fabs(value) >= 1e-7 && std::fabs(value) < 1e9)) continue;
    ++tried;
    const std::string text = fast(value);
    // A refusal is no mismatch. It lowers made_ against tried and is judged by the share at the
    // end.
    if (text.empty()) continue;
    ++made_;
    if (text != printf15(value)) {
      ADD_FAILURE() << text << " for " << printf15(value);
      ++failures;
    }
  }
  // For 390000 tried values more than 389610 must have been handled, so fewer than 390 may be left
  // to printf. Without this check a routine that refused everything would pass the random part.
  EXPECT_GT(made_, tried - tried / 1000) << "values in the range were left to printf";
}

struct ReadCase {
  // The tests put the source between brackets and read it back as the first element of an array.
  const char* source;  // one JSON value
  double expected;
};

// The string rows allow what a JSON number does not: blanks around the number and a leading plus.
// A number too small for a double reads as zero, whereas one too large raises, as the next test
// shows.
TEST(JsonToDouble, ReadsNumbersStringsAndTruthValues) {
  const ReadCase cases[] = {
      {"0.5", 0.5},
      {"-0.015", -0.015},
      {"1E5", 100000.0},
      {"1e+2", 100.0},
      {"-1.5e-7", -1.5e-7},
      {"0", 0.0},
      {"12345678901234567890", 12345678901234567890.0},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"1e-400", 0.0},
      {"0.1", 0.1},
      {R"("0.5")", 0.5},
      {R"("  0.5  ")", 0.5},
      {R"("+2")", 2.0},
      {R"("-3")", -3.0},
      {R"("1e3")", 1000.0},
      {R"("-1.5E-2")", -0.015},
      {"true", 1.0},
      {"false", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = ParseJSONValue(std::string("[") + c.source + "]");
    ASSERT_TRUE(doc);
    // The comparison is exact, without a tolerance, so the reading must give the very double the
    // compiler makes of the literal. The cast holds because the source was wrapped in an array.
    EXPECT_EQ(JsonToDouble(static_cast<TJSONArray*>(doc->Root())->Items(0)), c.expected);
  }
}

// Separates three failures: text that is no number, a number beyond the largest double, and a kind
// of value that has no reading. The parser accepts -e5 as a number, so its refusal comes from the
// conversion.
TEST(JsonToDouble, RaisesForValuesWithoutAReading) {
  struct Case {
    const char* source;
    testing::Raised raised;
  };
  const Case cases[] = {
      {R"("abc")", {"EConvertError", "'abc' is not a valid floating point value"}},
      {R"("")", {"EConvertError", "'' is not a valid floating point value"}},
      {R"("1,5")", {"EConvertError", "'1,5' is not a valid floating point value"}},
      {R"("0x10")", {"EConvertError", "'0x10' is not a valid floating point value"}},
      {R"("1 2")", {"EConvertError", "'1 2' is not a valid floating point value"}},
      {"-e5", {"EConvertError", "'-e5' is not a valid floating point value"}},
      {"1e400", {"EOverflow", "Floating point overflow"}},
      {"-1e400", {"EOverflow", "Floating point overflow"}},
      {R"("2e308")", {"EOverflow", "Floating point overflow"}},
      {"null", {"EJSONException", "Conversion from TJSONNull to Double is not supported"}},
      {"{}", {"EJSONException", "Conversion from TJSONObject to Double is not supported"}},
      {"[1]", {"EJSONException", "Conversion from TJSONArray to Double is not supported"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = ParseJSONValue(std::string("[") + c.source + "]");
    ASSERT_TRUE(doc);
    TJSONValue* value = static_cast<TJSONArray*>(doc->Root())->Items(0);
    // The result is of no interest here; RaisedBy turns the exception into its kind and message
    // for the comparison.
    const testing::Raised raised = testing::RaisedBy([&] { JsonToDouble(value); });
    EXPECT_EQ(raised.kind, c.raised.kind);
    EXPECT_EQ(raised.message, c.raised.message);
  }
}

TEST(ReadDecimal, ReadsPlainDecimalTextOnly) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only when ok is true; the zeros in the refused rows are fillers.
    double value;
  };
  const Case cases[] = {
      {"0.5", true, 0.5},      {" 12 ", true, 12.0}, {"-1e3", true, -1000.0},
      {"+4.5E-1", true, 0.45}, {"abc", false, 0},    {"", false, 0},
      {"1,5", false, 0},       {"1 2", false, 0},    {"--1", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> value = ReadDecimal(c.text);
    EXPECT_EQ(value.has_value(), c.ok);
    // EXPECT_EQ does not end the test, so an unexpected empty result must be kept from being
    // dereferenced.
    if (c.ok && value) {
      EXPECT_EQ(*value, c.value);
    }
  }
}

// Short decimals take a quicker way than long ones and exponents: every
// text must still read as std::from_chars reads it, to the bit, at the
// edges of the quick way (2^53, 19 digits, 22 places) and at random.
TEST(ReadDecimal, ShortDecimalsReadToTheBit) {
  const auto exact = [](const std::string& text) {
    double v = 0;
    // std::from_chars does not accept a leading plus, so it is stepped over; a minus is read as
    // usual.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    std::from_chars(first, text.data() + text.size(), v);
    return v;
  };
  const auto same = [&](const std::string& text) {
    const std::optional<double> value = ReadDecimal(text);
    if (!value) return false;
    const double want = exact(text);
    // The bytes are compared because == holds 0.0 and -0.0 equal, which would hide a lost sign in
    // "-0". A text with no reading has already counted as a mismatch.
    return std::memcmp(&*value, &want, sizeof want) == 0;
  };
  const char* edges[] = {"9007199254740992",
                         "9007199254740993",
                         "-9007199254740993",
                         "900719925474099.3",
                         "0.9007199254740993",
                         "1234567890123456789",
                         "12345678901234567890",
                         "0.0000000000000000000000001",
                         "0.1",
                         "-0",
                         "-0.0",
                         "+0.25",
                         "0.3333333333333333",
                         "000000000000000000001.5",
                         "1.0000000000000000000001",
                         "123.4560000000000000000"};
  // 9007199254740993 is 2^53 + 1, which no double holds; it lies halfway between two doubles and
  // rounds to the even one, 9007199254740992. The limit of 22 places fits 10^22, the largest power
  // of ten a double holds exactly.
  for (const char* text : edges) EXPECT_TRUE(same(text)) << text;
  XorShift next{2463534242u};
  int failures = 0;
  for (int i = 0; i < 200000 && failures < 10; ++i) {
    std::string text = next() % 2 ? "-" : "";
    // Up to 9 digits before the point and 23 after it give as many as 32, so the random texts fall
    // on both sides of the 19-digit and 22-place edges.
    const int whole = static_cast<int>(next() % 10), places = static_cast<int>(next() % 24);
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + next() % 10);
    // Keeps the text from starting with the point when no whole digits were drawn.
    if (whole == 0) text += '0';
    if (places > 0) {
      text += '.';
      for (int d = 0; d < places; ++d) text += static_cast<char>('0' + next() % 10);
    }
    if (!same(text)) {
      ADD_FAILURE() << text;
      ++failures;
    }
  }
}

// Out of a double's range: too large is an infinity, too small a zero, each
// of the text's sign.
TEST(ReadDecimal, OutOfRangeKeepsTheSign) {
  struct Case {
    const char* text;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0.0}, {"-1e-400", -0.0}, {"+9e999", inf}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> value = ReadDecimal(c.text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
    // The sign needs its own check, since 0.0 and -0.0 compare equal above.
    EXPECT_EQ(std::signbit(*value), std::signbit(c.value));
  }
}

// A user locale whose decimal separator is a comma changes no number text.
class CommaLocale {
 public:
  // Sets both the C++ global locale and, where one is installed, a comma locale of the C library,
  // because number functions may consult either. The C++ locale in force is saved first.
  CommaLocale() : oldGlobal_(std::locale()) {
    // Under this facet a stream would write 1234567.5 as 1.234.567,5, so output that consulted it
    // would show at once.
    struct Comma : std::numpunct<char> {
      char do_decimal_point() const override { return ','; }
      char do_thousands_sep() const override { return '.'; }
      std::string do_grouping() const override { return "\3"; }
    };
    // The new locale takes ownership of the facet and deletes it with its last reference.
    std::locale::global(std::locale(std::locale::classic(), new Comma));
    // A null name only asks for the current setting. The answer is copied into a string, since a
    // later setlocale call may overwrite the buffer it points to.
    oldC_ = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
      // A name that is not installed gives null and changes nothing, so the next one is tried.
      if (std::setlocale(LC_ALL, name) != nullptr) {
        cLocale_ = name;
        break;
      }
    }
  }
  // Runs also when an ASSERT leaves the test early, so the changed locales do not reach later
  // tests.
  ~CommaLocale() {
    std::setlocale(LC_ALL, oldC_.c_str());
    std::locale::global(oldGlobal_);
  }
  const std::string& CLocaleName() const { return cLocale_; }

 private:
  std::locale oldGlobal_;
  std::string oldC_;
  // Stays empty when none of the names could be set.
  std::string cLocale_;
};

TEST(NumberText, DecimalPointIsAlwaysAFullStop) {
  // Must outlive all the checks below, as its destructor puts the old locales back.
  CommaLocale comma;
  if (comma.CLocaleName().empty()) {
    std::cout << "no comma C locale installed: only the C++ locale is changed\n";
  }
  EXPECT_EQ(DoubleToText(0.25), "0.25");
  // Long enough to show a thousands separator as well as a wrong decimal point.
  EXPECT_EQ(DoubleToText(1234567.5), "1234567.5");
  EXPECT_EQ(DoubleToText(-1.5e-7), "-1.5E-7");
  auto doc = MustParse(R"([1.5,"2.25",1234567.5])");
  ASSERT_TRUE(doc);
  auto* array = static_cast<TJSONArray*>(doc->Root());
  EXPECT_EQ(array->Items(0)->Value(), "1.5");
  EXPECT_EQ(array->Items(2)->Value(), "1234567.5");
  EXPECT_EQ(JsonToDouble(array->Items(0)), 1.5);
  EXPECT_EQ(JsonToDouble(array->Items(1)), 2.25);
  EXPECT_EQ(ReadDecimal("0.5"), 0.5);
  // The curve takes both numbers and number strings; the fourth value, absent from the input, is
  // written as 1, and the absent time and angle as 0.
  EXPECT_EQ(testing::RollKeyframe(R"({"curve":0.25,"c2":"0.5","c3":1.75})", "rotate"),
            R"({"time":0,"angle":0,"curve":[0.25,0.5,1.75,1]})");
  // A name given as the number 2.50 becomes the key "2.5", so this passes through number
  // formatting too.
  EXPECT_EQ(RollbackBytes(R"({"skins":[{"name":2.50,"attachments":{}}]})"),
            "{\"skins\":{\"2.5\":{}}}\r\n");
}

}  // namespace
}  // namespace morvane
