// One keyframe at a time: defaults put back and the four-number curve.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "stages/from4/from4.h"
#include "stages/key_parts.h"

#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "rollback_internal.h"
#include "stages/to37/to37.h"
#include "test_support.h"

namespace morvane {
namespace {

using testing::RollKeyframe;

// One row of the four suites below. All four fields are plain C strings filled by position, so the
// compiler cannot catch two that are swapped.
struct KeyframeCase {
  // Becomes the test's name through CaseName, so it must be unique within its suite.
  // "negative_zero" and "negative-zero" would clash, since both end up with the underscore.
  const char* what;
  // Name of the timeline the key stands under. It is matched exactly: "Rotate", "scales" and
  // "rotate " with a blank get none of the defaults of rotate or scale, just "time".
  const char* timeline;
  const char* before;
  // Expected output, compared as text, so member order counts. Missing defaults go behind the
  // members already there, and a lone converted curve moves behind those: angle, curve, c4 comes
  // out as angle, time, curve. Where "curve" is repeated, the first is replaced in its own place
  // instead.
  const char* after;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyframeCase. Without it a failing case would be shown as the raw bytes of four pointers rather
// than as readable JSON.
void PrintTo(const KeyframeCase& c, std::ostream* os) { *os << c.timeline << " " << c.before; }

// Holds no state. It exists to tie the one TEST_P body to the suites Defaults, Curves,
// CurveNumbersWrittenAfresh and CurvesLeftAlone; a new rule needs just another row or another
// instantiation.
class KeyframeRollback : public ::testing::TestWithParam<KeyframeCase> {};

TEST_P(KeyframeRollback, GivesTheOlderForm) {
  const KeyframeCase& c = GetParam();
  // The keyframe text goes first and the timeline second, the reverse of their order in
  // KeyframeCase.
  EXPECT_EQ(RollKeyframe(c.before, c.timeline), c.after);
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameterized test, and
// refuses empty or repeated names. Whatever else a label holds is turned into an underscore here,
// so labels that differ just in punctuation become the same name.
std::string CaseName(const ::testing::TestParamInfo<KeyframeCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 0x7F. An underscore is not alphanumeric either and is simply replaced
    // by itself.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// Defaults: "time" everywhere, "angle" under rotate, "x" and "y" under scale.
INSTANTIATE_TEST_SUITE_P(
    Defaults, KeyframeRollback,
    ::testing::Values(
        KeyframeCase{"rotate_empty", "rotate", "{}", R"({"time":0,"angle":0})"},
        KeyframeCase{"scale_empty", "scale", "{}", R"({"time":0,"x":1,"y":1})"},
        KeyframeCase{"translate_empty", "translate", "{}", R"({"time":0})"},
        KeyframeCase{"shear_empty", "shear", "{}", R"({"time":0})"},
        KeyframeCase{"scale_keeps_x", "scale", R"({"time":0.5,"x":1.2})",
                     R"({"time":0.5,"x":1.2,"y":1})"},
        KeyframeCase{"scale_keeps_y", "scale", R"({"y":2})", R"({"y":2,"time":0,"x":1})"},
        KeyframeCase{"rotate_keeps_angle", "rotate", R"({"angle":45})", R"({"angle":45,"time":0})"},
        KeyframeCase{"null_counts_as_present", "rotate", R"({"time":null,"angle":null})",
                     R"({"time":null,"angle":null})"},
        KeyframeCase{"string_counts_as_present", "scale", R"({"x":"a","y":[],"time":{}})",
                     R"({"x":"a","y":[],"time":{}})"},
        KeyframeCase{"other_timeline_no_angle", "color", R"({"color":"ff0000ff"})",
                     R"({"color":"ff0000ff","time":0})"},
        KeyframeCase{"name_member_only_time", "events", R"({"name":"a"})",
                     R"({"name":"a","time":0})"},
        KeyframeCase{"timeline_name_case_matters", "Rotate", "{}", R"({"time":0})"},
        KeyframeCase{"timeline_name_exact", "scales", "{}", R"({"time":0})"},
        KeyframeCase{"timeline_name_with_blank", "rotate ", "{}", R"({"time":0})"},
        KeyframeCase{"already_full", "rotate", R"({"time":0,"angle":10})",
                     R"({"time":0,"angle":10})"},
        KeyframeCase{"repeated_time_kept", "scale", R"({"time":1,"time":2,"x":3})",
                     R"({"time":1,"time":2,"x":3,"y":1})"},
        KeyframeCase{"nested_keyframes_untouched", "rotate", R"({"offsets":[{"slot":"a"}]})",
                     R"({"offsets":[{"slot":"a"}],"time":0,"angle":0})"}),
    CaseName);

// The 3.8 curve "curve", "c2", "c3", "c4" becomes one array; c2 stands for 0
// when left out, c3 and c4 for 1.
INSTANTIATE_TEST_SUITE_P(
    Curves, KeyframeRollback,
    ::testing::Values(
        KeyframeCase{"c4_only", "rotate", R"({"angle":45,"curve":0.25,"c4":0.8})",
                     R"({"angle":45,"time":0,"curve":[0.25,0,1,0.8]})"},
        KeyframeCase{"c3_only", "rotate", R"({"time":0.5,"angle":30,"curve":0.25,"c3":0.75})",
                     R"({"time":0.5,"angle":30,"curve":[0.25,0,0.75,1]})"},
        KeyframeCase{"all_points", "rotate",
                     R"({"time":0.2,"curve":0.3,"c2":0.1,"c3":0.7,"c4":0.9,"angle":-15})",
                     R"({"time":0.2,"angle":-15,"curve":[0.3,0.1,0.7,0.9]})"},
        KeyframeCase{"no_c2", "translate", R"({"time":1,"curve":0.1,"c3":0.2,"c4":0.3})",
                     R"({"time":1,"curve":[0.1,0,0.2,0.3]})"},
        KeyframeCase{"c2_only", "translate", R"({"time":1,"curve":0.5,"c2":0.25})",
                     R"({"time":1,"curve":[0.5,0.25,1,1]})"},
        KeyframeCase{"zero_alone", "translate", R"({"time":1,"curve":0})",
                     R"({"time":1,"curve":[0,0,1,1]})"},
        KeyframeCase{"other_timeline", "translate",
                     R"({"time":0.2,"x":5,"curve":0.1,"c2":0.2,"c3":0.3,"c4":0.4})",
                     R"({"time":0.2,"x":5,"curve":[0.1,0.2,0.3,0.4]})"},
        KeyframeCase{"points_before_curve", "translate",
                     R"({"c4":0.4,"c3":0.3,"c2":0.2,"x":1,"curve":0.1})",
                     R"({"x":1,"time":0,"curve":[0.1,0.2,0.3,0.4]})"},
        KeyframeCase{"curve_text_rewritten", "translate", R"({"time":0,"curve":0.250,"c3":1E0})",
                     R"({"time":0,"curve":[0.25,0,1,1]})"},
        KeyframeCase{"curve_exponent", "translate", R"({"time":0,"curve":2.5e-1,"c2":-0})",
                     R"({"time":0,"curve":[0.25,0,1,1]})"},
        KeyframeCase{"points_rewritten", "translate",
                     R"({"time":0,"curve":1,"c2":0.9340023556641045,"c3":1e-5,"c4":100.0})",
                     R"({"time":0,"curve":[1,0.934002355664105,1E-5,100]})"},
        KeyframeCase{"point_as_string", "translate", R"({"time":0,"curve":0.5,"c2":" 0.125"})",
                     R"({"time":0,"curve":[0.5,0.125,1,1]})"},
        KeyframeCase{"point_true_false", "translate",
                     R"({"time":0,"curve":0.5,"c2":true,"c3":false})",
                     R"({"time":0,"curve":[0.5,1,0,1]})"},
        KeyframeCase{"large_curve_converted", "translate", R"({"time":0,"curve":1000000})",
                     R"({"time":0,"curve":[1000000,0,1,1]})"},
        KeyframeCase{"negative_near_marker_converted", "translate",
                     R"({"time":0,"curve":-999999.5})", R"({"time":0,"curve":[-999999.5,0,1,1]})"},
        KeyframeCase{"just_below_marker_converted", "translate",
                     R"({"time":0,"curve":999998.99,"c2":1})",
                     R"({"time":0,"curve":[999998.99,1,1,1]})"},
        KeyframeCase{"huge_but_in_range", "translate", R"({"time":0,"curve":9.2e18})",
                     R"({"time":0,"curve":[9.2E18,0,1,1]})"},
        // The first curve is converted where it stands: readers that take
        // the first and readers that take the last each keep theirs.
        KeyframeCase{"two_curves", "translate",
                     R"({"time":1,"curve":0.5,"curve":"stepped","c2":0.1})",
                     R"({"time":1,"curve":[0.5,0.1,1,1],"curve":"stepped"})"},
        KeyframeCase{"two_number_curves", "translate",
                     R"({"mix":0.75,"curve":0.2,"curve":0.2,"c4":0.6})",
                     R"({"mix":0.75,"curve":[0.2,0,1,0.6],"curve":0.2,"time":0})"},
        KeyframeCase{"repeated_points_first_taken", "translate",
                     R"({"time":1,"curve":0.5,"c2":0.1,"c2":0.2})",
                     R"({"time":1,"c2":0.2,"curve":[0.5,0.1,1,1]})"},
        KeyframeCase{"escaped_curve_name", "translate", R"({"time":1,"cur\u0076e":0.5})",
                     R"({"time":1,"curve":[0.5,0,1,1]})"}),
    CaseName);

// The numbers of the new curve are written by the double-to-text rule, not
// copied from the file.
INSTANTIATE_TEST_SUITE_P(
    CurveNumbersWrittenAfresh, KeyframeRollback,
    ::testing::Values(
        KeyframeCase{"seventeen_digits", "t", R"({"time":0,"curve":1.0000000000000001})",
                     R"({"time":0,"curve":[1,0,1,1]})"},
        KeyframeCase{"exponent_forms", "t", R"({"time":0,"curve":0.1e1,"c2":5E+2,"c3":100e-2})",
                     R"({"time":0,"curve":[1,500,1,1]})"},
        KeyframeCase{"small_numbers", "t", R"({"time":0,"curve":1e-7,"c2":0.00010,"c3":0.001})",
                     R"({"time":0,"curve":[1E-7,0.0001,0.001,1]})"},
        KeyframeCase{
            "large_numbers", "t",
            R"({"time":0,"curve":123456789012345678,"c2":1e15,"c3":999999999999999.9,"c4":123456789012345})",
            R"({"time":0,"curve":[1.23456789012346E17,1E15,1E15,123456789012345]})"},
        KeyframeCase{"negative_zero", "t", R"({"time":0,"curve":-0.0,"c2":-0})",
                     R"({"time":0,"curve":[0,0,1,1]})"},
        KeyframeCase{"sixteen_digits_round_up", "t",
                     R"({"time":0,"curve":0.1234567890123456,"c2":2.0000000000000004})",
                     R"({"time":0,"curve":[0.123456789012346,2,1,1]})"},
        KeyframeCase{"trailing_zeros", "t", R"({"time":0,"curve":0.5000,"c2":10.0,"c3":7.50e1})",
                     R"({"time":0,"curve":[0.5,10,75,1]})"},
        KeyframeCase{"string_points_written_afresh", "t",
                     R"({"time":0,"curve":0.5,"c2":"  2.50  ","c3":"1e-6"})",
                     R"({"time":0,"curve":[0.5,2.5,1E-6,1]})"},
        KeyframeCase{"negative_points", "t", R"({"time":0,"curve":-2.5,"c2":-0.125,"c4":-1e-20})",
                     R"({"time":0,"curve":[-2.5,-0.125,1,-1E-20]})"}),
    CaseName);

// Curves that stay as they are, control points included.
INSTANTIATE_TEST_SUITE_P(
    CurvesLeftAlone, KeyframeRollback,
    ::testing::Values(
        KeyframeCase{"array_curve", "rotate", R"({"time":0,"angle":10,"curve":[0.25,0,0.75,1]})",
                     R"({"time":0,"angle":10,"curve":[0.25,0,0.75,1]})"},
        KeyframeCase{"stepped_string", "translate", R"({"time":0,"curve":"stepped","c2":0.5})",
                     R"({"time":0,"curve":"stepped","c2":0.5})"},
        KeyframeCase{"numeric_string", "translate", R"({"time":0,"curve":"0.5","c3":0.5})",
                     R"({"time":0,"curve":"0.5","c3":0.5})"},
        KeyframeCase{"marker_999999", "translate", R"({"time":0,"curve":999999,"c2":0.5})",
                     R"({"time":0,"curve":999999,"c2":0.5})"},
        KeyframeCase{"marker_999999_99", "translate", R"({"time":0,"curve":999999.99,"c4":2})",
                     R"({"time":0,"curve":999999.99,"c4":2})"},
        KeyframeCase{"marker_exponent", "translate", R"({"time":0,"curve":9.999995e5})",
                     R"({"time":0,"curve":9.999995e5})"},
        KeyframeCase{"object_curve", "translate", R"({"time":0,"curve":{"a":1},"c2":0.5})",
                     R"({"time":0,"curve":{"a":1},"c2":0.5})"},
        KeyframeCase{"true_curve", "translate", R"({"time":0,"curve":true})",
                     R"({"time":0,"curve":true})"},
        KeyframeCase{"null_curve", "translate", R"({"time":0,"curve":null,"c2":"x"})",
                     R"({"time":0,"curve":null,"c2":"x"})"},
        KeyframeCase{"points_without_curve", "translate",
                     R"({"time":0,"c2":0.1,"c3":0.2,"c4":0.3})",
                     R"({"time":0,"c2":0.1,"c3":0.2,"c4":0.3})"},
        KeyframeCase{"curve_name_case", "translate", R"({"time":0,"Curve":0.5,"c2":0.1})",
                     R"({"time":0,"Curve":0.5,"c2":0.1})"},
        KeyframeCase{"minus_e_curve", "translate", R"({"time":0,"curve":-e5,"c2":1})",
                     R"({"time":0,"curve":-e5,"c2":1})"}),
    CaseName);

// Covers the keys that are refused rather than converted. A control point that is present but
// unreadable raises instead of falling back to its default: "c3":null fails, while a key without
// c3 gets 1. The points are read just when the curve itself is converted, so "c2":"x" beside a
// null curve passes in CurvesLeftAlone.
TEST(KeyframeRollbackErrors, BadControlPointsAndCurvesRaise) {
  struct Case {
    const char* keyframe;
    // Class name of the exception and its text. No row leaves the class name empty, and an empty
    // one stands for "nothing raised", so a rollback that returns normally fails the comparison.
    testing::Raised raised;
  };
  // The curve fails in two ways by size. 1e400 is beyond the largest double, about 1.8e308, and
  // gives EOverflow. 9.3e18 is a fine double but lies past the signed 64-bit limit of about
  // 9.22e18 and gives EInvalidOp, whereas 9.2e18 still converts in the Curves suite. The text -e5
  // raises as a control point, yet as the curve itself it is left alone.
  const Case cases[] = {
      {R"({"time":0,"curve":0.5,"c2":"abc"})",
       {"EConvertError", "'abc' is not a valid floating point value"}},
      {R"({"time":0,"curve":0.5,"c3":""})",
       {"EConvertError", "'' is not a valid floating point value"}},
      {R"({"time":0,"curve":0.5,"c4":-e5})",
       {"EConvertError", "'-e5' is not a valid floating point value"}},
      {R"({"time":0,"curve":0.5,"c3":null})",
       {"EJSONException", "Conversion from TJSONNull to Double is not supported"}},
      {R"({"time":0,"curve":0.5,"c2":{}})",
       {"EJSONException", "Conversion from TJSONObject to Double is not supported"}},
      {R"({"time":0,"curve":0.5,"c4":[1]})",
       {"EJSONException", "Conversion from TJSONArray to Double is not supported"}},
      {R"({"time":0,"curve":1e400})", {"EOverflow", "Floating point overflow"}},
      {R"({"time":0,"curve":-1e400})", {"EOverflow", "Floating point overflow"}},
      {R"({"time":0,"curve":1e19})", {"EInvalidOp", "Invalid floating point operation"}},
      {R"({"time":0,"curve":9.3e18})", {"EInvalidOp", "Invalid floating point operation"}},
      {R"({"time":0,"curve":-9.3e18})", {"EInvalidOp", "Invalid floating point operation"}},
      {R"({"time":0,"curve":1.7976931348623157e308})",
       {"EInvalidOp", "Invalid floating point operation"}},
      // The 3.7 runtimes read a curve array as its first four numbers (the
      // C one crashes on fewer): any other array is refused. The key's path
      // is put in by the walk that finds it.
      {R"({"time":0,"curve":[0.5,0.5]})", {"ECurveError", messages::UnreadableCurve("")}},
      {R"({"time":0,"curve":[]})", {"ECurveError", messages::UnreadableCurve("")}},
      {R"({"time":0,"curve":[0.1,0.2,0.3,0.4,0.5]})",
       {"ECurveError", messages::UnreadableCurve("")}},
      {R"({"time":0,"curve":[0.1,0.2,0.3,"0.4"]})", {"ECurveError", messages::UnreadableCurve("")}},
      {R"({"time":0,"curve":[0.1,0.2,0.3,[0.4]],"c2":1})",
       {"ECurveError", messages::UnreadableCurve("")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyframe);
    auto doc = testing::MustParse(c.keyframe);
    // Stops the whole test, not just this row, because the next step dereferences the document.
    ASSERT_TRUE(doc);
    // Calls RollbackKeyframe directly on the parsed tree, so that what it throws is caught by
    // RaisedBy and kept as class name and message. "translate" is used because it has no defaults
    // beyond "time", which leaves the curve as the sole cause of a failure.
    const testing::Raised raised =
        testing::RaisedBy([&] { RollbackKeyframe(*AsObject(doc->Root()), "translate"); });
    // Expectations rather than assertions: a wrong class still lets the message be shown, and the
    // remaining rows still run.
    EXPECT_EQ(raised.kind, c.raised.kind);
    EXPECT_EQ(raised.message, c.raised.message);
  }
}

// Rolling back must be idempotent, so that a key already in the older form passes through
// unchanged. The rotate row first becomes angle 3, time 0, curve [0.25,0.1,0.2,1]. On the second
// pass time and angle are present and the curve is an array of four numbers, so nothing is left to
// do.
TEST(KeyframeRollbackAgain, ConvertedKeyframeStaysConverted) {
  const std::pair<const char*, const char*> cases[] = {
      {"rotate", R"({"curve":0.25,"c2":0.1,"c3":0.2,"angle":3})"},
      {"scale", R"({"x":2,"curve":0,"c4":0.5})"},
      {"translate", R"({"curve":"stepped"})"},
  };
  for (const auto& [timeline, keyframe] : cases) {
    SCOPED_TRACE(keyframe);
    const std::string once = RollKeyframe(keyframe, timeline);
    // Compares the text of both passes, so a member that merely changed its place would fail too.
    // What the first pass should give is checked by the suites above, not here.
    EXPECT_EQ(RollKeyframe(once, timeline), once);
  }
}

// Keys the 4.x stage makes are handed over in parts and written in the
// older form at once; that text must be what rolling back the same key
// written in the 3.8 form as a tree gives, with the same warnings and the
// same failures.
TEST(KeyframeFromParts, WritesWhatTheTreeRollbackGives) {
  using Curve = KeyParts::Curve;
  // A key as the 4.x stage hands it over. Numbers are kept as text because their spelling matters:
  // a curve number is written afresh, while a member keeps its own text. In
  // exponent_and_long_points the same 1e-05 therefore becomes 1E-5 in the curve and stays 1e-05
  // under "x".
  struct Case {
    const char* what;
    // Passed to RollbackKeyframe as the timeline name. In constraint_named_scale it is a
    // constraint that happens to be called "scale"; the writer has to treat that name just as the
    // tree rollback does.
    const char* holder;
    // Empty when the key is at 0 and the 3.8 form leaves "time" out. The older form needs it
    // spelled out, so the writer has to supply "time":0 itself.
    const char* time;
    // In output order, which the text comparison depends on. The third value is true for colours,
    // whose text such as 000000 has to be quoted; numbers and true or false go without it.
    std::vector<KeyPart> members;
    Curve curve;
    // The first curve number, which the 3.8 form holds in "curve" itself. An empty c2, c3 or c4 is
    // a point left out, standing for 0, 1 and 1: 0.3333333333333 alone gives
    // [0.3333333333333,0,1,1].
    const char* c1;
    const char* c2;
    const char* c3;
    const char* c4;
  };
  // Plain texts can be copied because the double-to-text rule would give the same characters. Just
  // past the edge it does not: 0.10 becomes 0.1, 0.00001 becomes 1E-5, -0 becomes 0, and
  // 1234567.123456789 is cut to 15 digits as 1234567.12345679. Six whole digits do not settle what
  // happens to a curve: 999999.5 stays a bare number, while 100000.5 is converted.
  const Case cases[] = {
      {"bezier_every_point",
       "rotate",
       "0.5",
       {{"angle", "12.25"}},
       Curve::Bezier,
       "0.25",
       "0.1",
       "0.75",
       "0.9"},
      {"points_left_out_at_0_1_1",
       "translate",
       "",
       {{"x", "1"}, {"y", "-2.5"}},
       Curve::Bezier,
       "0.3333333333333",
       "",
       "",
       ""},
      {"stepped_colour",
       "color",
       "1.2",
       {{"color", "ff00807f", true}},
       Curve::Stepped,
       "",
       "",
       "",
       ""},
      {"last_key_at_0",
       "twoColor",
       "",
       {{"light", "ffffffff", true}, {"dark", "000000", true}},
       Curve::None,
       "",
       "",
       "",
       ""},
      {"rotate_without_angle", "rotate", "", {}, Curve::Bezier, "0.5", "", "0.5", ""},
      {"scale_without_y", "scale", "2", {{"x", "3"}}, Curve::None, "", "", "", ""},
      {"ik_with_softness",
       "arm",
       "0.1",
       {{"mix", "0.5"}, {"softness", "12"}, {"bendPositive", "false"}, {"compress", "true"}},
       Curve::Bezier,
       "0.1",
       "0.2",
       "0.3",
       "0.4"},
      {"constraint_named_scale",
       "scale",
       "",
       {{"mix", "1"}, {"softness", "0"}},
       Curve::None,
       "",
       "",
       "",
       ""},
      {"curve_left_alone_at_999999",
       "translate",
       "3",
       {{"x", "1"}},
       Curve::Bezier,
       "999999.5",
       "0.5",
       "",
       ""},
      {"exponent_and_long_points",
       "translate",
       "0.00001",
       {{"x", "1e-05"}},
       Curve::Bezier,
       "1e-05",
       "-0.000123456789012345",
       "1.00000000000001",
       "123456789.123"},
      {"overflowing_curve", "translate", "", {}, Curve::Bezier, "1e400", "", "", ""},
      // Texts at the edges of what is written as it stands, and just past them.
      {"plain_texts_kept",
       "translate",
       "",
       {},
       Curve::Bezier,
       "99999.5",
       "0.0001",
       "-0.5",
       "123456789012345"},
      {"plain_texts_kept_too",
       "translate",
       "",
       {},
       Curve::Bezier,
       "0",
       "120",
       "100.25",
       "0.000123456789012345"},
      // Each with one text that is not, the others plain.
      {"zero_ending_a_fraction", "translate", "", {}, Curve::Bezier, "0.5", "0.10", "", ""},
      {"four_zeros_after_the_point", "translate", "", {}, Curve::Bezier, "0.5", "0.00001", "", ""},
      {"sixteen_digits", "translate", "", {}, Curve::Bezier, "0.5", "", "1234567.123456789", ""},
      {"sixteen_digits_after_zeros",
       "translate",
       "",
       {},
       Curve::Bezier,
       "0.5",
       "",
       "",
       "0.0001234567890123456"},
      {"sixteen_whole_digits",
       "translate",
       "",
       {},
       Curve::Bezier,
       "0.5",
       "1234567890123456",
       "",
       ""},
      {"negative_zero", "translate", "", {}, Curve::Bezier, "0.5", "-0", "", ""},
      {"curve_of_six_whole_digits", "translate", "", {}, Curve::Bezier, "100000.5", "2", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row, so no point or member of the row before can leak into this one.
    KeyParts key;
    key.holder = c.holder;
    key.time = c.time;
    key.members = c.members;
    key.curve = c.curve;
    key.c1 = c.c1;
    key.c2 = c.c2;
    key.c3 = c.c3;
    key.c4 = c.c4;
    // Kept apart from the two warning sets compared below, so that whatever KeyWriter may record
    // while it prepares the input cannot blur that comparison.
    RollbackWarnings none;
    std::string form38;
    // Both ways start from this one key: KeyWriter spells it in the 3.8 form, which is then parsed
    // and rolled back as the reference result. The text is also printed when a comparison fails,
    // to show which key the two disagree on.
    from4::KeyWriter(nullptr, none).Write(key, form38);

    RollbackWarnings treeWarnings, partsWarnings;
    // Declared outside the lambdas so that they can be read after a raise.
    std::string tree, parts;
    auto doc = testing::MustParse(form38);
    ASSERT_TRUE(doc);
    const testing::Raised treeRaised = testing::RaisedBy([&] {
      RollbackKeyframe(*AsObject(doc->Root()), c.holder, &treeWarnings);
      // Runs after the rollback and inside the same lambda, so a raise skips it and tree stays
      // empty.
      tree = doc->Root()->ToJSON();
    });
    // Works from the parts themselves and not from form38, so the two results are reached
    // independently once the key is filled in.
    const testing::Raised partsRaised =
        testing::RaisedBy([&] { WriteOlderKeyframe(key, parts, &partsWarnings); });
    // Two empty kinds match as well, so this also checks that neither way fails where the other
    // succeeds. The row with 1e400 has to raise in both.
    EXPECT_EQ(partsRaised.kind, treeRaised.kind) << form38;
    EXPECT_EQ(partsRaised.message, treeRaised.message);
    // After a raise there is no text to compare: tree was not filled, and parts may hold whatever
    // was written before the failure.
    if (treeRaised.kind.empty()) {
      EXPECT_EQ(parts, tree) << form38;
    }
    // Checked even when both ways raised. The rows with a "softness" member, 12 under "arm" and 0
    // under "scale", are there for this: the count must not depend on which way the key was
    // written.
    EXPECT_EQ(partsWarnings.ikSoftness, treeWarnings.ikSoftness);
  }
}

}  // namespace
}  // namespace morvane
