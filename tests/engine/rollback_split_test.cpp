// Large texts are read by two threads: a second one reads the animations
// from a guessed member start on. Wherever it starts, right or wrong, the
// outcome must be the one a single thread gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "files/skeleton_files.h"
#include "json/json_layout.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "stages/to37/to37.h"
#include "test_support.h"

namespace morvane {
namespace {

using testing::ReadFixture;

// Never split: texts this small stay far below the size.
constexpr ReadSplit kOneThread{~std::size_t{0}, 0};

struct Outcome {
  bool parsed = false;
  std::string out;
  // Why and where the text was refused: the same wherever a split falls.
  std::optional<ParseError> error;
  testing::Raised raised;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  if (!o.raised.kind.empty()) return os << o.raised;
  if (o.error)
    return os << "(not parsed: " << o.error->line << ":" << o.error->column << ": "
              << o.error->reason << ")";
  return os << (o.parsed ? o.out : std::string("(not parsed)"));
}

Outcome RollBack(const std::string& text, ReadSplit split) {
  Outcome o;
  RollbackResult result;
  o.raised = testing::RaisedBy([&] { o.out = RollbackBytes(text, result, true, split); });
  o.parsed = o.raised.kind.empty() && result.outcome != RollbackOutcome::NotParsed;
  o.error = result.parseError;
  return o;
}

// One animation as the editor writes it, its members one tab deeper than
// the root's: bone timelines, a deform with vertices, a path timeline and
// a draw order.
std::string Animation(const std::string& indent, int n, const std::string& curve = "0.25") {
  const std::string i1 = indent + "\t", i2 = i1 + "\t", i3 = i2 + "\t", i4 = i3 + "\t";
  const std::string k = std::to_string(n);
  return indent + "\"anim-" + k + "\": {\n" + i1 + "\"bones\": {\n" + i2 + "\"bone-" + k +
         "\": {\n" + i3 + "\"rotate\": [\n" + i4 + "{ \"curve\": " + curve + ", \"c3\": 0.75 },\n" +
         i4 + "{ \"time\": 0.5, \"angle\": -12.5, \"curve\": \"stepped\" },\n" + i4 +
         "{ \"time\": 1 }\n" + i3 + "],\n" + i3 +
         "\"scale\": [ { \"x\": 1.5, \"curve\": 0, \"c2\": 0.1, \"c4\": 0.9 }, { \"time\": 2 } ]\n" +
         i2 + "}\n" + i1 + "},\n" + i1 +
         "\"deform\": { \"default\": { \"slot\": { \"mesh\": [ { \"vertices\": [ 1, -2.5,\n" + i2 +
         "3e2 ] } ] } } },\n" + i1 +
         "\"path\": { \"chain\": { \"position\": [ { \"position\": 0.5 } ] } },\n" + i1 +
         "\"drawOrder\": [ { \"offsets\": [ { \"slot\": \"a\", \"offset\": 2 } ] } ]\n" + indent +
         "}";
}

// A skeleton as the editor writes it. rootIndent opens the root's member
// lines; the animations' members stand one tab deeper.
// curves[n], where given, is the first keyframe's curve in animation n.
std::string Skeleton(const std::string& rootIndent, int animations, const std::string& tail = "",
                     const std::vector<std::string>& curves = {}) {
  const std::string r = rootIndent;
  std::string text = "{\n" + r + "\"skeleton\": { \"hash\": \"h\", \"spine\": \"3.8.99\" },\n" + r +
                     "\"bones\": [\n" + r + "\t{ \"name\": \"root\" },\n" + r +
                     "\t{ \"name\": \"b\", \"parent\": \"root\" }\n" + r + "],\n" + r +
                     "\"skins\": [\n" + r +
                     "\t{ \"name\": \"default\", \"attachments\": { \"s\": {} } }\n" + r + "],\n" +
                     r + "\"events\": {\n" + r + "\t\"step\": {},\n" + r +
                     "\t\"jump\": { \"int\": 1 }\n" + r + "},\n" + r + "\"animations\": {\n";
  for (int n = 0; n < animations; ++n) {
    if (n) text += ",\n";
    const auto at = static_cast<std::size_t>(n);
    text += at < curves.size() ? Animation(r + "\t", n, curves[at]) : Animation(r + "\t", n);
  }
  text += "\n" + r + "}" + tail + "\n}\n";
  return text;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// Nested arrays that take the text to exactly `depth` levels inside the
// member of an animation.
std::string NestedTo(int depth) {
  // root 1, animations 2, the animation 3: the arrays start at 4.
  const int arrays = depth - 3;
  return std::string(static_cast<std::size_t>(arrays), '[') +
         std::string(static_cast<std::size_t>(arrays), ']');
}

// A 4.2 export in the editor's layout, read whole before its stage: 4.x
// keys (values, curve arrays, split channels) in every animation. Animation
// n of `broken` has its keys out of time order.
std::string Skeleton42(int animations, const std::vector<int>& broken = {}) {
  std::string text =
      "{\n\"skeleton\": { \"hash\": \"h\", \"spine\": \"4.2.11\" },\n"
      "\"bones\": [\n\t{ \"name\": \"root\" },\n\t{ \"name\": \"b\", \"parent\": \"root\" }\n],\n"
      "\"slots\": [\n\t{ \"name\": \"s\", \"bone\": \"b\" }\n],\n"
      "\"skins\": [\n\t{ \"name\": \"default\", \"attachments\": { \"s\": {} } }\n],\n"
      "\"animations\": {\n";
  for (int n = 0; n < animations; ++n) {
    const bool bad = std::find(broken.begin(), broken.end(), n) != broken.end();
    if (n) text += ",\n";
    text +=
        "\t\"anim-" + std::to_string(n) +
        "\": {\n"
        "\t\t\"bones\": {\n\t\t\t\"b\": {\n"
        "\t\t\t\t\"rotate\": [ { \"value\": 10, \"curve\": [ 0.25, 10, 0.75, 200 ] }, { \"time\": " +
        (bad ? "-1" : "1") +
        ", \"value\": 200 } ],\n"
        "\t\t\t\t\"translatex\": [ { \"value\": 1, \"curve\": [ 0.1, 1, 0.3, 2 ] }, { \"time\": 1, \"value\": 3 } ],\n"
        "\t\t\t\t\"translatey\": [ { \"time\": 0.5, \"value\": 2 } ]\n"
        "\t\t\t}\n\t\t},\n"
        "\t\t\"drawOrder\": [ { \"offsets\": [ { \"slot\": \"s\", \"offset\": 0 } ] } ]\n"
        "\t}";
  }
  return text + "\n}\n}\n";
}

struct SplitCase {
  const char* name;
  std::string text;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

std::vector<SplitCase> SplitCases() {
  const std::string editor = Skeleton("", 4);
  return {
      {"editor style, root members unindented", editor},
      {"root members indented one tab", Skeleton("\t", 3)},
      {"the example skeleton", ReadFixture("hero.json")},
      {"CR LF line ends", Replaced(Replaced(editor, "\n\t\"anim-1", "\r\n\t\"anim-1"),
                                   "\n\t\"anim-2", "\r\n\t\"anim-2")},
      // A string that holds a line break, a tab and then ends: looks like a
      // member start after a comma.
      {"a guess inside a string",
       Replaced(editor, "\"step\": {}", "\"step\": { \"string\": \"a,\n\t\" }")},
      {"a later keyframe fails", Skeleton("", 4, "", {"0.25", "0.25", "0.25", "1e300"})},
      {"an earlier and a later keyframe fail",
       Skeleton("", 4, "", {"1e999", "0.25", "0.25", "1e300"})},
      {"a late syntax error",
       Replaced(editor, "\"offset\": 2 } ] } ]\n\t}\n}", "\"offset\": 2 } ] } ]\n\t}\n}}")},
      {"an early syntax error",
       Replaced(editor, "\"jump\": { \"int\": 1 }", "\"jump\": { \"int\": 1, }")},
      {"a second animations member is not walked",
       Skeleton("", 2, ",\n\"animations\": {\n" + Animation("\t", 7) + "\n}")},
      {"nesting at the limit late",
       Replaced(editor, "\"drawOrder\": [ {",
                "\"deep\": " + NestedTo(512) + ",\n\t\t\"drawOrder\": [ {")},
      {"nesting beyond the limit late",
       Replaced(editor, "\"drawOrder\": [ {",
                "\"deep\": " + NestedTo(513) + ",\n\t\t\"drawOrder\": [ {")},
      // A 4.x file is read whole, then rolled back: the tree must not
      // depend on where the second thread started, nor the first failure.
      {"a 4.2 file", Skeleton42(4)},
      {"a 4.2 file whose later animation fails", Skeleton42(4, {3})},
      {"a 4.2 file whose earlier and later animations fail", Skeleton42(4, {1, 3})},
  };
}

class SplitAnywhere : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitAnywhere, GivesWhatOneThreadGives) {
  const std::string& text = GetParam().text;
  const Outcome one = RollBack(text, kOneThread);
  for (std::size_t at = 1; at < text.size(); ++at) {
    const Outcome two = RollBack(text, ReadSplit{0, at});
    if (two != one) {
      ADD_FAILURE() << "second thread from byte " << at << " (" << text.substr(at, 20)
                    << "): " << two << "\none thread: " << one;
      return;
    }
  }
  EXPECT_EQ(RollBack(text, ReadSplit{0, 0}), one) << "from the guessed member start";
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitAnywhere, ::testing::ValuesIn(SplitCases()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(SplitAnywhere, OutcomesDifferAcrossCases) {
  // The cases above mean something only if they reach different ends.
  const auto cases = SplitCases();
  auto outcome = [&](const char* name) {
    for (const SplitCase& c : cases)
      if (std::string(c.name) == name) return RollBack(c.text, kOneThread);
    ADD_FAILURE() << name;
    return Outcome{};
  };
  EXPECT_TRUE(outcome("editor style, root members unindented").parsed);
  EXPECT_EQ(outcome("a later keyframe fails").raised.kind, "EInvalidOp");
  EXPECT_EQ(outcome("an earlier and a later keyframe fail").raised.kind, "EOverflow");
  EXPECT_EQ(outcome("a late syntax error").error, (ParseError{"text after the value", 80, 1}));
  EXPECT_EQ(outcome("an early syntax error").error, (ParseError{"expected a member name", 12, 22}));
  EXPECT_TRUE(outcome("nesting at the limit late").parsed);
  EXPECT_FALSE(outcome("nesting beyond the limit late").parsed);
  EXPECT_EQ(outcome("nesting beyond the limit late").error->reason, "nesting deeper than 512");
  EXPECT_NE(outcome("a 4.2 file").out.find("\"anim-3\":{\"bones\""), std::string::npos);
  EXPECT_EQ(outcome("a 4.2 file whose later animation fails").raised.message,
            "animations/anim-3/bones/b/rotate/1: keys are out of time order");
  EXPECT_EQ(outcome("a 4.2 file whose earlier and later animations fail").raised.message,
            "animations/anim-1/bones/b/rotate/1: keys are out of time order");
}

// The guess must find a member start of the animations in the editor's
// layouts, or the second thread never helps.
TEST(SplitGuess, FindsAnAnimationInTabIndentedTexts) {
  const struct {
    const char* name;
    std::string text;
    std::size_t parts;
  } cases[] = {
      {"root members unindented", Skeleton("", 6), 1},
      {"root members one tab in", Skeleton("\t", 6), 1},
      {"indented with spaces", Skeleton("  ", 6), 0},
      {"no animations", Skeleton("", 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SkeletonReader reader(ReadSplit{0, 0});
    TJSONDocumentPtr doc = reader.Read(DecodeSkeletonBytes(c.text));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(JsonLayout::PartCount(*doc), c.parts);
    EXPECT_EQ(reader.Finish(*doc).ToJSON() + "\r\n", RollBack(c.text, kOneThread).out);
  }
}

}  // namespace
}  // namespace morvane
