// The output name beside the input, and the extension test it rests on.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "morvane/output_name.h"

namespace morvane {
namespace {

// The suffix goes in before the last dot of the last path component, so "a.json/hero.json" changes
// after "hero" and "hero.json.json" keeps its first ".json". The letter case of the extension is
// carried over. A 37 already there is not looked for: "hero37.json" gives "hero3737.json".
TEST(RollbackOutputPath, PutsThirtySevenBeforeTheFinalExtension) {
  // In the non-ASCII case the literal is split before 37, because a hex escape takes in every hex
  // digit that follows: "\x84" joined to "37" would be read as one escape.
  const std::pair<std::string, std::string> cases[] = {
      {"hero.json", "hero37.json"},
      {"/anim/hero.json", "/anim/hero37.json"},
      {"/anim/HERO.JSON", "/anim/HERO37.JSON"},
      {"/anim/hero.Json", "/anim/hero37.Json"},
      {"/anim/hero.jSoN", "/anim/hero37.jSoN"},
      {"a.json/hero.json", "a.json/hero37.json"},
      {"/d/A.JSON/hero.json", "/d/A.JSON/hero37.json"},
      {"hero.json.json", "hero.json37.json"},
      {"hero .json", "hero 37.json"},
      {" hero.json", " hero37.json"},
      {"a.b.c.json", "a.b.c37.json"},
      {".json", "37.json"},
      {"/anim/.json", "/anim/37.json"},
      {"dir.x/file.JSON", "dir.x/file37.JSON"},
      {"/\xE5\x8A\xA8\xE7\x94\xBB/\xE8\x8B\xB1\xE9\x9B\x84.json",
       "/\xE5\x8A\xA8\xE7\x94\xBB/\xE8\x8B\xB1\xE9\x9B\x84"
       "37.json"},
      {"hero37.json", "hero3737.json"},
  };
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(RollbackOutputPath(input), std::optional<std::string>(output));
  }
}

// A binary skeleton keeps its ending as spelt; an output of the other form
// takes that form's plain ending.
TEST(SkeletonOutputPath, NamesEachFormFromEitherInput) {
  struct Case {
    const char* input;
    FileForm form;
    std::optional<std::string> output;
  };
  // Keeping the ending covers both parts of ".skel.bytes". A lone ".bytes", a further ".txt", a
  // trailing slash or no extension gives no name.
  const Case cases[] = {
      {"hero.skel", FileForm::Skel, "hero37.skel"},
      {"hero.skel.bytes", FileForm::Skel, "hero37.skel.bytes"},
      {"/a/HERO.SKEL.BYTES", FileForm::Skel, "/a/HERO37.SKEL.BYTES"},
      {"hero.Skel", FileForm::Skel, "hero37.Skel"},
      {"hero.json", FileForm::Skel, "hero37.skel"},
      {"hero.JSON", FileForm::Skel, "hero37.skel"},
      {"hero.skel", FileForm::Json, "hero37.json"},
      {"hero.skel.bytes", FileForm::Json, "hero37.json"},
      {"hero.json", FileForm::Json, "hero37.json"},
      {"a.skel/hero.json", FileForm::Json, "a.skel/hero37.json"},
      {".skel", FileForm::Skel, "37.skel"},
      {"hero.bytes", FileForm::Skel, std::nullopt},
      {"hero.skel.txt", FileForm::Json, std::nullopt},
      {"hero.skel/", FileForm::Skel, std::nullopt},
      {"hero", FileForm::Json, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(SkeletonOutputPath(c.input, "37", c.form), c.output);
  }
  // The suffix is the caller's text, put in as given, so another target's number takes the same
  // path through the code.
  EXPECT_EQ(SkeletonOutputPath("hero.skel", "38", FileForm::Skel), "hero38.skel");
}

// ".bytes" counts when ".skel" stands before it, so "hero.bytes" is Json, as is "skel", which has
// no dot. Json is the answer for whatever is not binary and does not promise a ".json" name.
TEST(FormOfName, BinaryEndingsInAnyLetterCaseAndJsonOtherwise) {
  const std::pair<const char*, FileForm> cases[] = {
      {"hero.skel", FileForm::Skel},       {"HERO.SKEL", FileForm::Skel},
      {"hero.skel.bytes", FileForm::Skel}, {"hero.Skel.Bytes", FileForm::Skel},
      {"hero.json", FileForm::Json},       {"hero.bytes", FileForm::Json},
      {"hero.skeleton", FileForm::Json},   {"skel", FileForm::Json},
  };
  for (const auto& [name, form] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FormOfName(name), form);
    EXPECT_EQ(HasSkelExtension(name), form == FileForm::Skel);
  }
}

// A trailing blank, line feed or slash is part of the name and spoils the extension; nothing is
// trimmed first. Letter case is folded for ASCII, so full-width letters do not match.
TEST(RollbackOutputPath, RefusesOtherExtensions) {
  const char* cases[] = {
      "",
      "hero",
      "hero.jsn",
      "hero.json5",
      "hero.txt",
      "hero.js",
      "hero.jsonx",
      "hero.json ",
      "hero.json\n",
      "a.json/hero",
      "hero.json/",
      "/d/a.json/",
      "hero.",
      "json",
      "hero_json",
      "hero.\xEF\xBC\xAA\xEF\xBC\xB3\xEF\xBC\xAF\xEF\xBC\xAE",  // full-width letters
  };
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(RollbackOutputPath(input), std::nullopt);
    EXPECT_FALSE(HasJsonExtension(input));
  }
}

// The dot belongs to the extension, so "b." gives "." and not an empty string. A name that is all
// extension, ".json", is returned whole, where std::filesystem would call it a stem without one.
TEST(PathExtension, RunsFromTheLastDotAfterTheLastSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"hero.json", ".json"},
      {"a/b.c.json", ".json"},
      {"a.json/b", ""},
      {"b", ""},
      {"b.", "."},
      {".json", ".json"},
      {"a/.json", ".json"},
      {"a.b/c.d", ".d"},
      {"", ""},
      {"hero .JSON", ".JSON"},
      {"x.json ", ".json "},
  };
  for (const auto& [path, extension] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(PathExtension(path), extension);
  }
}

TEST(HasJsonExtension, AnyLetterCase) {
  const char* cases[] = {"a.json", "a.JSON", "a.Json", "a.jSOn", "x/y.z/a.JsOn"};
  for (const char* path : cases) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(HasJsonExtension(path));
  }
}

// The cut works on single bytes of 0x20 and below. DEL, the no-break space and U+3000 are above
// that and stay, so no UTF-8 sequence is cut apart.
TEST(TrimControl, CutsCodesUpToThirtyTwoAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t a b \r\n", "a b"},
      {"\x01x\x1F", "x"},
      {"x", "x"},
      {"\xC3\xA9", "\xC3\xA9"},
      {" \xE4\xB8\xAD ", "\xE4\xB8\xAD"},
      {"\xE3\x80\x80x\xE3\x80\x80", "\xE3\x80\x80x\xE3\x80\x80"},  // U+3000 stays
      {"\x7F"
       "a\x7F",
       "\x7F"
       "a\x7F"},
      {"\xC2\xA0"
       "a",
       "\xC2\xA0"
       "a"},
  };
  for (const auto& [text, trimmed] : cases) {
    // PrintToString escapes the control bytes, which would otherwise be lost in the failure
    // message.
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(TrimControl(text), trimmed);
  }
}

}  // namespace
}  // namespace morvane
