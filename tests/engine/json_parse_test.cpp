// What the JSON reader accepts and refuses, and the tree it builds.
#include <gtest/gtest.h>

#include <string>

#include "files/skeleton_files.h"
#include "json/json_internal.h"
#include "json/json_parse.h"
#include "morvane/json.h"
#include "morvane/skeleton_text.h"
#include "test_support.h"

namespace morvane {
namespace {

using namespace std::string_literals;

using testing::MustParse;
using testing::Reformat;

struct ParseCase {
  const char* what;
  std::string text;
  std::string written;  // ToJSON of the root
};

// Blanks outside strings go, but number texts stay as they were: 1.50 keeps its zero and 1e+5 its
// small letter and sign. Repeated names are both kept. The rows with -e5 pin a form that the JSON
// standard does not allow but this parser does.
TEST(JsonParse, AcceptsAndWritesBackCompact) {
  const ParseCase cases[] = {
      {"empty object", "{}", "{}"},
      {"empty array", "[]", "[]"},
      {"object then CR LF", "{}\r\n", "{}"},
      {"array then blanks", "[1] \t\r\n ", "[1]"},
      {"blanks before the root", " \t\r\n{}", "{}"},
      {"blanks everywhere allowed", "{ \"a\" : [ 1 , 2 ] , \"b\"\t:\n{ } }",
       R"({"a":[1,2],"b":{}})"},
      {"root number with nothing after", "5", "5"},
      {"root string", R"("s")", R"("s")"},
      {"root true", "true", "true"},
      {"root false", "false", "false"},
      {"root null", "null", "null"},
      {"number texts kept", "[1.50,1E5,0.10,-0,1e+5,-1.5e-7,0,-0.0]",
       "[1.50,1E5,0.10,-0,1e+5,-1.5e-7,0,-0.0]"},
      {"minus straight to exponent", "[-e5,-E+2,-e-1]", "[-e5,-E+2,-e-1]"},
      {"byte-order mark first", "\xEF\xBB\xBF{\"a\":1}", R"({"a":1})"},
      {"repeated names kept in order", R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
      {"nested containers", R"({"a":{"b":[[],{},[{"c":null}]]}})",
       R"({"a":{"b":[[],{},[{"c":null}]]}})"},
      {"literals inside", "[true,false,null]", "[true,false,null]"},
      {"empty name", R"({"":1})", R"({"":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Reformat(c.text), c.written);
  }
}

// Blanks may follow a root object or array but not a root number, string or literal: "{}\r\n" is
// accepted in the test above, while "5 " and "true\r\n" are refused here.
TEST(JsonParse, Refuses) {
  // The texts are std::string so that the row with a zero byte reaches the parser at full length.
  // The byte-order mark before "2]" is a literal of its own, because the digit 2 would otherwise
  // be taken into the hex escape.
  const std::pair<const char*, std::string> cases[] = {
      {"empty text", ""},
      {"blanks only", " \r\n\t"},
      {"number then CR LF", "5\r\n"},
      {"number then a space", "5 "},
      {"string then CR LF", "\"s\"\r\n"},
      {"literal then CR LF", "true\r\n"},
      {"second value", "{}{}"},
      {"character after the root", "{} x"},
      {"comma before }", R"({"a":1,})"},
      {"comma before ]", "[1,]"},
      {"comma before ] in numbers", "[1,2,]"},
      {"two commas", "[1,,2]"},
      {"leading comma", "[,1]"},
      {"members without comma", R"({"a":1 "b":2})"},
      {"elements without comma", "[1 2]"},
      {"name in single quotes", "{'a':1}"},
      {"bare name", "{a:1}"},
      {"number as name", "{1:1}"},
      {"name without value", R"({"a"})"},
      {"name without colon", R"({"a" 1})"},
      {"True", "[True]"},
      {"NULL", "[NULL]"},
      {"nul", "[nul]"},
      {"truex", "[truex]"},
      {"leading zero", "[01]"},
      {"leading zero after others", "[1,01]"},
      {"leading plus", "[+1]"},
      {"plus among numbers", "[1,+1]"},
      {"point without digits before", "[.5]"},
      {"minus point", "[-.5]"},
      {"point without digits after", "[1.]"},
      {"exponent without digits", "[1e]"},
      {"exponent sign without digits", "[1e+]"},
      {"lone minus", "[-]"},
      {"minus letter", "[-a]"},
      {"minus e without digits", "[-e]"},
      {"letter after a number", "[12x]"},
      {"hex number", "[0x10]"},
      {"backslash x", R"(["\x"])"},
      {"backslash u short", R"(["\u12"])"},
      {"backslash u not hex", R"(["\u12G4"])"},
      {"backslash capital U", R"(["\U0041"])"},
      {"unclosed string", R"(["abc)"},
      {"unclosed string at the end", "\"abc"},
      {"unclosed array", "[1"},
      {"unclosed object", R"({"a":1)"},
      {"lone open bracket", "["},
      {"second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF{}"},
      {"byte-order mark between tokens",
       "[1,\xEF\xBB\xBF"
       "2]"},
      {"no-break space between tokens", "{\xC2\xA0}"},
      {"ideographic space between tokens", "[\xE3\x80\x80]"},
      {"vertical tab is no blank", "\x0B{}"},
      {"form feed is no blank", "[1,\f2]"},
      {"zero byte outside a string", "[1,\0 2]"s},
      {"character beyond ASCII as value", "[\xC3\xA9]"},
      {"closing bracket alone", "]"},
      {"mismatched brackets", "[}"},
      {"colon in array", "[1:2]"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ParseJSONValue(text), nullptr);
  }
}

// Nested(2, "[", "]", "1") gives "[[1]]". The depth counts repeats of the opening text, not
// levels: one that opens an object and an array adds two levels each time.
std::string Nested(int depth, const char* open, const char* close, const char* inner) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Each refusal says why, on which line and at which byte of it, also when
// the parser has already compacted what came before (keyframe objects and
// number arrays are written over their own text as they are read).
TEST(JsonParse, RefusalGivesReasonLineAndColumn) {
  struct Case {
    const char* what;
    std::string text;
    // The reason, then the line and the byte column, both counted from 1.
    ParseError error;
  };
  // A bad number, literal or string is reported where it starts: "[1.]" gives column 2, not that
  // of the point. A missing separator is reported at the byte found in its place, and text that
  // ends too soon one past its last byte. In the row with a two-byte letter inside the string, x
  // is the sixth character but stands at column 7.
  const Case cases[] = {
      {"empty text", "", {"unexpected end of text", 1, 1}},
      {"members without comma", R"({"a":1 "b":2})", {"expected ',' or '}'", 1, 8}},
      {"elements without comma", "[1 2]", {"expected ',' or ']'", 1, 4}},
      {"comma before }", R"({"a":1,})", {"expected a member name", 1, 8}},
      {"name without colon", R"({"a" 1})", {"expected ':'", 1, 6}},
      {"leading comma", "[,1]", {"expected a value", 1, 2}},
      {"nul", "[nul]", {"invalid literal", 1, 2}},
      {"point without digits after", "[1.]", {"invalid number", 1, 2}},
      {"lone minus after others", "[1, -]", {"invalid number", 1, 5}},
      {"minus as a member's value", R"({"a":-})", {"invalid number", 1, 6}},
      {"backslash x", R"(["a\xb"])", {"invalid escape", 1, 4}},
      {"backslash u not hex", R"(["\u12G4"])", {"invalid escape", 1, 3}},
      {"unclosed string", R"(["abc)", {"unexpected end of text", 1, 6}},
      {"unclosed array", "[1,\n2", {"unexpected end of text", 2, 2}},
      {"broken UTF-8 in a string", "[\"ok\", \"a\xC3(\"]", {"invalid UTF-8 in string", 1, 8}},
      {"broken UTF-8 in an escaped string", "[\"\\n\xFF\"]", {"invalid UTF-8 in string", 1, 2}},
      {"513 arrays", Nested(513, "[", "]", ""), {"nesting deeper than 512", 1, 513}},
      {"character after the root", "{} x", {"text after the value", 1, 4}},
      {"second value on the next line", "{}\n{}", {"text after the value", 2, 1}},
      {"column in bytes", "[\"\xC3\xA9\" x]", {"expected ',' or ']'", 1, 7}},
      {"byte-order mark not counted", "\xEF\xBB\xBF{,}", {"expected a member name", 1, 2}},
      {"LF, CR and CR LF each end a line",
       "{\"a\": 1,\n\"b\": 2,\r\"c\": 3,\r\n\"d\"\n\r\n}",
       {"expected ':'", 6, 1}},
      {"line breaks in a number array", "[\r\n1,\r2,\n\r\nx]", {"expected a value", 5, 1}},
      {"after objects of an array over lines",
       "[{\"a\":\n 1},\n{\"b\":\n2}] x",
       {"text after the value", 4, 5}},
      {"after a number array over lines",
       "{\"v\": [1,\n2,\n3], \"w\": [ {\"x\":\n[4,\n 5]}\n ] \"z\"}",
       {"expected ',' or '}'", 6, 4}},
      {"inside an object of an array", "[{\"t\": [1,\n2],\n \"u\": }]", {"expected a value", 3, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both ways of parsing must give the same reason and position. Compacting moves bytes within
    // the buffer, so a position counted from the moved text would be wrong.
    for (bool compact : {false, true}) {
      SCOPED_TRACE(compact ? "compacting" : "plain");
      ParseOptions options;
      options.mode = compact ? ParseMode::CanonicalLines : ParseMode::Plain;
      options.compactArrayObjects = compact;
      ParseError error;
      // The bounds cover the whole text; this overload is the one that takes options and fills in
      // the error.
      EXPECT_EQ(ParseJSONValue(c.text, 0, c.text.size(), options, &error), nullptr);
      EXPECT_EQ(error, c.error);
    }
  }
}

// The innermost container counts as a level: 511 arrays around [1,2] make 512 and pass, while 512
// around it make 513 and fail. In the mixed rows 256 repeats of two levels make 512, and the inner
// {} adds one more.
TEST(JsonParse, NestingLimitIs512) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"512 arrays", Nested(512, "[", "]", ""), true},
      {"513 arrays", Nested(513, "[", "]", ""), false},
      {"511 arrays around numbers", Nested(511, "[", "]", "[1,2]"), true},
      {"512 arrays around numbers", Nested(512, "[", "]", "[1,2]"), false},
      {"511 objects around an empty object", Nested(511, R"({"a":)", "}", "{}"), true},
      {"512 objects around an empty object", Nested(512, R"({"a":)", "}", "{}"), false},
      {"mixed, 512 levels", Nested(256, R"({"a":[)", "]}", ""), true},
      {"mixed, 513 levels", Nested(256, R"({"a":[)", "]}", "{}"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = ParseJSONValue(c.text);
    EXPECT_EQ(doc != nullptr, c.accepted);
    if (doc) {
      // These texts hold no blanks, so the compact output must equal the input. This also shows
      // that writing copes with the full depth.
      EXPECT_EQ(doc->Root()->ToJSON(), c.text);
    }
  }
}

TEST(JsonParse, BuildsTheKindsItReads) {
  auto doc = MustParse(R"({"o":{},"a":[],"s":"x","n":1.5,"t":true,"f":false,"z":null})");
  ASSERT_TRUE(doc);
  TJSONObject* root = AsObject(doc->Root());
  // Ends the test on a wrong count before the members are looked up by name.
  ASSERT_EQ(root->Count(), 7u);
  const std::pair<const char*, const char*> kinds[] = {
      {"o", "TJSONObject"}, {"a", "TJSONArray"}, {"s", "TJSONString"}, {"n", "TJSONNumber"},
      {"t", "TJSONTrue"},   {"f", "TJSONFalse"}, {"z", "TJSONNull"},
  };
  for (const auto& [name, kind] : kinds) {
    SCOPED_TRACE(name);
    TJSONValue* value = root->GetValue(name);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->ClassName(), kind);
  }
  EXPECT_TRUE(root->GetValue("n")->IsNumber());
  // A number also answers true to IsString, but a string does not answer true to IsNumber. Code
  // that tells the two apart must ask IsNumber.
  EXPECT_TRUE(root->GetValue("n")->IsString());
  EXPECT_TRUE(root->GetValue("s")->IsString());
  EXPECT_FALSE(root->GetValue("s")->IsNumber());
  // True and false are separate kinds, not one kind with a value.
  EXPECT_EQ(root->GetValue("t")->Kind(), JsonKind::True);
  EXPECT_EQ(root->GetValue("f")->Kind(), JsonKind::False);
}

// Reads the elements one by one and only then adds to the array, so the new element must join
// those already handed out. The next test adds before any element is read.
TEST(JsonParse, ArraysOfNumbersGiveTheirElements) {
  auto doc = MustParse("[ 1 , 2.50,-3e2 ,\r\n-0 ]");
  ASSERT_TRUE(doc);
  auto* array = static_cast<TJSONArray*>(doc->Root());
  ASSERT_TRUE(array->IsArray());
  ASSERT_EQ(array->Count(), 4u);
  const char* texts[] = {"1", "2.50", "-3e2", "-0"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(array->Items(i), nullptr);
    EXPECT_TRUE(array->Items(i)->IsNumber());
    // The element gives its source text, so 2.50 keeps its zero and -0 its sign.
    EXPECT_EQ(array->Items(i)->ToJSON(), texts[i]);
  }
  array->Add(0.25);
  EXPECT_EQ(array->Count(), 5u);
  EXPECT_EQ(array->ToJSON(), "[1,2.50,-3e2,-0,0.25]");
}

TEST(JsonParse, ArrayOfNumbersCanGrowBeforeItsElementsAreRead) {
  auto doc = MustParse(R"({"v":[1,2,3]})");
  ASSERT_TRUE(doc);
  auto* array = static_cast<TJSONArray*>(AsObject(doc->Root())->GetValue("v"));
  // No element has been asked for yet, so Add must work on the array just as the parser left it,
  // without losing or reordering the three numbers.
  array->Add(4);
  EXPECT_EQ(array->Count(), 4u);
  EXPECT_EQ(doc->Root()->ToJSON(), R"({"v":[1,2,3,4]})");
}

// Objects in arrays may be kept as their compact text, and an array of
// nothing but such objects as its own: the tree must read and write the same.
// Arrays of numbers are read by a fast path for plain decimals: a number in
// an array must be accepted exactly when it is accepted on its own, and be
// written back as it was.
TEST(JsonParse, NumbersInArraysFollowTheNumberGrammar) {
  const std::string numbers[] = {
      "0",
      "-0",
      "7",
      "-7",
      "0.5",
      "-0.5",
      "10.25",
      "123456789012345",
      "1234567890123456",
      "12345678901234567",
      "0.12345678901234",
      "-0.123456789012345",
      "1e5",
      "1E+5",
      "-2.5e-3",
      "-e5",
      "-E5",
      "0e0",
      "01",
      "-01",
      "00.5",
      "1.",
      "-1.",
      ".5",
      "-.5",
      "-",
      "--1",
      "+1",
      "1.2.3",
      "1..2",
      "1e",
      "1e+",
      "0x10",
      "1-2",
      "1+2",
      "- 1",
      "1.5e",
      "0.",
      "9.9999999999999",
  };
  for (const std::string& n : numbers) {
    SCOPED_TRACE(n);
    // The expected verdict comes from the parser itself: the same text as a root value. No row
    // states whether it is valid, so the test checks agreement between the two paths, and the
    // tests above check the grammar.
    const bool alone = ParseJSONValue(n, ParseMode::Plain) != nullptr;
    // The number stands alone, between others with blanks around it, and twice across a line
    // break, so it is met as first, middle and last element.
    for (const std::string& text :
         {"[" + n + "]", "[ 1, " + n + ", 2 ]", "[" + n + ",\n\t" + n + "]"}) {
      SCOPED_TRACE(text);
      TJSONDocumentPtr doc = ParseJSONValue(text, ParseMode::Plain);
      EXPECT_EQ(doc != nullptr, alone);
      if (doc) {
        // Dropping the blanks gives the expected output, because a number that was accepted
        // contains none. The row "- 1" does contain one, but is expected to be refused.
        std::string compact;
        for (char c : text)
          if (c != ' ' && c != '\n' && c != '\t') compact += c;
        EXPECT_EQ(doc->Root()->ToJSON(), compact);
      }
    }
  }
}

TEST(JsonParse, ArraysKeptCompactGiveTheirElements) {
  // This object is 5008 bytes long, too large to be kept as compact text. One such element is
  // enough to keep the whole array from being compact, as its row expects.
  const std::string big = "{\"s\":\"" + std::string(5000, 'x') + "\"}";
  const struct {
    const char* what;
    std::string text;
    bool compact;  // the root array is kept as compact text
  } cases[] = {
      {"objects", "[ {\"a\": 1}, {\"b\": [1, 2]},\n\t{} ]", true},
      {"one object", "[{\"a\": \"\u00e9\\/\"}]", true},
      {"objects in objects in arrays", "[ {\"k\": [ {\"x\": 1}, {\"y\": {\"z\": [ {} ]}} ]} ]",
       true},
      {"an object and a number", "[ {\"a\": 1}, 2 ]", false},
      {"an object and an array", "[ {\"a\": 1}, [ {} ] ]", false},
      {"an object too large to keep compact", "[ {\"a\": 1}, " + big + " ]", false},
      {"no elements", "[ ]", false},
      {"numbers", "[ 1, 2 ]", false},
  };
  ParseOptions compact;
  // Without this option the array would be built in the usual way; the plain parse of the same
  // text serves as the reference.
  compact.compactArrayObjects = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TJSONDocumentPtr plain = ParseJSONValue(c.text, ParseMode::Plain);
    TJSONDocumentPtr kept = ParseJSONValue(c.text, 0, c.text.size(), compact);
    // Both documents are dereferenced below, so the test must end here if either parse failed.
    ASSERT_TRUE(plain && kept);
    auto* array = static_cast<TJSONArray*>(kept->Root());
    const auto* expected = static_cast<TJSONArray*>(plain->Root());
    // Must be checked before the elements are read, because reading them ends the compact form. An
    // array is compact when it has elements and all of them are small enough objects; a number, an
    // array or an oversized object among them prevents it.
    EXPECT_EQ(array->IsCompact(), c.compact);
    // Writes the array before any element is read, so for the compact rows this tests output
    // straight from the kept form.
    EXPECT_EQ(array->ToJSON(), expected->ToJSON());
    ASSERT_EQ(array->Count(), expected->Count());
    for (std::size_t i = 0; i < array->Count(); ++i)
      EXPECT_EQ(array->Items(i)->ToJSON(), const_cast<TJSONArray*>(expected)->Items(i)->ToJSON())
          << i;
    // Once the elements have been handed out, the array may no longer rely on its old text, or
    // changes made to them would be missing from the output.
    EXPECT_FALSE(array->IsCompact());
    // The added value is made by the document that owns the array. The count and the text that
    // follow show that growing works after the change of form.
    array->AddElement(kept->CreateNull());
    EXPECT_EQ(array->Count(), expected->Count() + 1);
    const std::string written = expected->ToJSON();
    // Builds the expected text by putting ",null" before the closing bracket: [1,2] becomes
    // [1,2,null]. An empty array is just two characters long and must not get the comma.
    EXPECT_EQ(array->ToJSON(),
              written.size() == 2 ? "[null]" : written.substr(0, written.size() - 1) + ",null]");
  }
}

TEST(JsonParse, PackedNumbersMadeByTheDocument) {
  TJSONDocument doc;
  // The text has no brackets, and the count given must match its numbers, here 4. Keep makes the
  // text last as long as the document, since the array goes on referring to it.
  TJSONArray* array = CreatePackedNumbers(doc, doc.Keep("1,2.50,-3e2,-e5"), 4);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->ToJSON(), "[1,2.50,-3e2,-e5]");
  EXPECT_EQ(array->Count(), 4u);
  // Elements are cut from the packed text as they stand, so 2.50 keeps its zero and -e5 its odd
  // form.
  EXPECT_EQ(array->Items(1)->ToJSON(), "2.50");
  EXPECT_EQ(array->Items(3)->ToJSON(), "-e5");
  // Adding a double after the elements were read writes it by the fifteen-digit rule behind the
  // kept texts.
  array->Add(0.5);
  EXPECT_EQ(array->ToJSON(), "[1,2.50,-3e2,-e5,0.5]");
  TJSONObject* object = doc.CreateObject();
  // A packed array can be a member's value like other arrays, and is written here without its
  // element having been read.
  object->AddPair("v", CreatePackedNumbers(doc, doc.Keep("7"), 1));
  EXPECT_EQ(object->ToJSON(), R"({"v":[7]})");
}

TEST(JsonParse, ReadsASliceOfABuffer) {
  // The bounds are byte offsets with the end excluded: the object fills offsets 2 to 10, so the
  // slice ends at 11 and the letters on either side are not seen.
  auto doc = ParseJSONValue(std::string("xx{\"a\":[1]}yy"), 2, 11, ParseMode::Plain);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Root()->ToJSON(), R"({"a":[1]})");
  // With the end at 12 the first y belongs to the slice and counts as text after the value.
  EXPECT_EQ(ParseJSONValue(std::string("xx{\"a\":[1]}yy"), 2, 12, ParseMode::Plain), nullptr);
}

// Parsing as canonical lines must see exactly what parsing the canonical
// text sees.
TEST(JsonParse, CanonicalLinesModeMatchesCanonicalText) {
  // The rows do not say which texts are valid; they ask for the same outcome both ways. Several
  // hold a zero byte, which needs the s suffix to survive in the std::string.
  const std::pair<const char*, std::string> cases[] = {
      {"object", "{}"},
      {"object with LF", "{}\n"},
      {"object with CR", "{}\r"},
      {"root number", "5"},
      {"root string", "\"s\""},
      {"root literal with LF", "null\n"},
      {"empty", ""},
      {"line break only", "\n"},
      {"LF in a string", "{\"a\":\"x\ny\"}"},
      {"CR in a string", "{\"a\":\"x\ry\"}"},
      {"CR LF in a string", "{\"a\":\"x\r\ny\"}"},
      {"LF CR in a string", "{\"a\":\"x\n\ry\"}"},
      {"CR CR LF in a string", "{\"a\":\"x\r\r\ny\"}"},
      {"line break at the end of a string", "[\"x\n\"]"},
      {"line breaks between tokens", "{\"a\":\n1,\r\"b\":\r\n[1,\n\n2]}"},
      {"zero byte after the root", "{}\0garbage"s},
      {"zero byte in a string", "{\"a\":\"x\0y\"}"s},
      {"zero byte right after a CR", "[1]\r\0"s},
      {"byte-order mark", "\xEF\xBB\xBF[1]\n"},
      {"escaped line break stays", "[\"a\\nb\\rc\"]\n"},
      {"not JSON", "hello\n"},
  };
  for (const auto& [what, raw] : cases) {
    SCOPED_TRACE(what);
    // One pass reads the raw text and treats line breaks on the way; the other converts the text
    // first and then parses it plainly. The first must give the second's result without the
    // converted copy.
    auto viaMode = ParseJSONValue(raw, ParseMode::CanonicalLines);
    auto viaText = ParseJSONValue(CanonicalLines(raw), ParseMode::Plain);
    // Ends the test when just one of the two parses succeeded, so that both roots can be read
    // below.
    ASSERT_EQ(viaMode != nullptr, viaText != nullptr);
    if (viaMode) {
      EXPECT_EQ(viaMode->Root()->ToJSON(), viaText->Root()->ToJSON());
    }
  }
}

TEST(JsonParse, CanonicalLinesModeTurnsLineBreaksInStringsIntoCrLf) {
  // LF, CR and CR LF each count as one break, but LF followed by CR counts as two and gives CR LF
  // twice. The expected texts are raw strings, so \r\n in them is the escaped form that ToJSON
  // writes, not real line breaks.
  const std::pair<std::string, std::string> cases[] = {
      {"[\"x\ny\"]", R"(["x\r\ny"])"},
      {"[\"x\ry\"]", R"(["x\r\ny"])"},
      {"[\"x\r\ny\"]", R"(["x\r\ny"])"},
      {"[\"x\n\ry\"]", R"(["x\r\n\r\ny"])"},
  };
  for (const auto& [raw, written] : cases) {
    SCOPED_TRACE(raw);
    auto doc = ParseJSONValue(raw, ParseMode::CanonicalLines);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Root()->ToJSON(), written);
  }
  // A root number reads as if CR LF followed it, so it is refused.
  EXPECT_EQ(ParseJSONValue("5", ParseMode::CanonicalLines), nullptr);
}

}  // namespace
}  // namespace morvane
