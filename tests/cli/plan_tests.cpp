// morvane-cli's plan and report pieces, linked directly: which names are our
// outputs, when two paths are one, and the --json line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "listing.h"
#include "path_keys.h"
#include "report.h"

// The console, as the reporter sees it: what was written to which stream.
namespace morvane::cli {
namespace {
// The whole test program shares this list, so entries of an earlier test are still in it: a test
// that compares it clears it first. One list for both streams keeps the order between them.
std::vector<std::pair<Stream, std::string>> written;
}  // namespace
// Stands in for the console's Write, so the reporter's output lands in the list. The text is
// copied because the view may point at a buffer that is gone when a test compares it.
bool Write(Stream stream, std::string_view utf8) {
  written.emplace_back(stream, std::string(utf8));
  return true;
}
}  // namespace morvane::cli

namespace {

using morvane::cli::JsonLine;
using morvane::cli::OurOutputOf;
using morvane::cli::PathKey;

// Only names go in, no files: a name is our output when taking one 37 from before its ending
// leaves a name in the list. a3737.json gives a37.json, not a.json, as one suffix comes off.
TEST(OurOutputOf, NamesBesideTheirInput) {
  struct Case {
    const char* name;
    std::vector<std::string> folder;  // the .json names of the folder
    const char* inputOf;              // null: not our output
  };
  // The ending matches in any letter case, the part before it exactly: A37.JSON belongs to A.json,
  // a37.json does not. The result is the list's spelling, A.json and not A.JSON.
  const Case cases[] = {
      {"a37.json", {"a.json", "a37.json"}, "a.json"},
      {"A37.JSON", {"A.json", "A37.JSON"}, "A.json"},
      {"a37.json", {"a37.json"}, nullptr},            // nothing beside it
      {"a37.json", {"A.json", "a37.json"}, nullptr},  // another name
      {"a3737.json", {"a37.json", "a3737.json"}, "a37.json"},
      {"37.json", {".json", "37.json"}, ".json"},
      {"a.json", {"a.json", "a37.json"}, nullptr},
      {"a37.txt", {"a.json"}, nullptr},
      {"a3.json", {"a.json"}, nullptr},
      {"lvl137.json", {"lvl1.json", "lvl137.json"}, "lvl1.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = OurOutputOf(c.name, c.folder);
    // An empty optional must not be read, so the ASSERT ends the test there. In the else branch
    // *got is evaluated only if the expectation fails, which is when it has a value.
    if (c.inputOf) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.inputOf);
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

TEST(OurOutputOf, AtlasesAndTheTargetsSuffix) {
  struct Case {
    const char* name;
    std::vector<std::string> folder;  // the input names of the folder
    const char* suffix;
    const char* inputOf;  // null: not our output
  };
  // .atlas.txt counts as one ending, with the suffix before the whole of it: a37.atlas.txt without
  // 37 is a.atlas.txt.
  const Case cases[] = {
      {"a37.atlas", {"a.atlas", "a37.atlas"}, "37", "a.atlas"},
      {"A37.ATLAS", {"A.atlas", "A37.ATLAS"}, "37", "A.atlas"},
      {"a37.atlas.txt", {"a.atlas.txt", "a37.atlas.txt"}, "37", "a.atlas.txt"},
      {"a38.atlas", {"a.atlas", "a38.atlas"}, "38", "a.atlas"},
      {"a38.json", {"a.json", "a38.json"}, "38", "a.json"},
      // The other target's suffix is no output of this run.
      {"a37.atlas", {"a.atlas", "a37.atlas"}, "38", nullptr},
      {"a38.json", {"a.json", "a38.json"}, "37", nullptr},
      // A skeleton and an atlas never pair up.
      {"a37.atlas", {"a.json", "a37.atlas"}, "37", nullptr},
      {"a37.json", {"a.atlas", "a37.json"}, "37", nullptr},
      // The output of a.atlas.txt is a37.atlas.txt, not a37.atlas.
      {"a37.atlas", {"a.atlas.txt", "a37.atlas"}, "37", nullptr},
      {"a37.atlas.txt", {"a.atlas", "a37.atlas.txt"}, "37", nullptr},
      {"a.atlas", {"a.atlas", "a37.atlas"}, "37", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.suffix);
    const auto got = OurOutputOf(c.name, c.folder, c.suffix);
    if (c.inputOf) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.inputOf);
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

TEST(PathKey, SpellingsOfOnePathMeet) {
  // The test creates none of these paths, so a key must not depend on the file being there. In the
  // last pair .. takes y away and leaves x/a.json.
  const std::pair<const char*, const char*> same[] = {
      {"a.json", "./a.json"},
      {"sub/../a.json", "a.json"},
      {"x/./y/../a.json", "x/a.json"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(PathKey(a), PathKey(b)) << a << " " << b;
  EXPECT_NE(PathKey("a.json"), PathKey("b/a.json"));
  EXPECT_TRUE(std::filesystem::path(PathKey("a.json")).is_absolute());
}

TEST(JsonLine, TextsAreJsonStringsWithUtf8AsItIs) {
  morvane::cli::Job job;
  job.input = "art/q\"b\\\x01/\xE5\xA4\xB4\xFF.json";
  job.output = "";
  morvane::cli::FileOutcome outcome;
  outcome.job = &job;
  outcome.report.status = morvane::command::Status::Failed;
  outcome.report.code = "not-found";
  outcome.report.message = "\xE6\x96\x87\xE4\xBB\xB6\n\t\xC0\xAF";
  outcome.report.warningsEnglish = {"a\x1f", "\x7f"};
  outcome.bytes = 12;
  outcome.written = 3;
  outcome.ms = 1.5;
  EXPECT_EQ(JsonLine(outcome),
            "{\"input\":\"art/q\\\"b\\\\\\u0001/\xE5\xA4\xB4\\ufffd.json\",\"output\":\"\","
            "\"status\":\"failed\",\"code\":\"not-found\","
            "\"message\":\"\xE6\x96\x87\xE4\xBB\xB6\\n\\t\\ufffd\\ufffd\","
            "\"warnings\":[\"a\\u001f\",\"\x7f\"],\"bytes\":12,\"written\":3,\"ms\":1.500}\n");
}

// The order of writes matters here: Print blanks the progress text, writes its line, then puts the
// progress back.
TEST(Reporter, ProgressGivesWayToEachLineAndIsClearedAtTheEnd) {
  using morvane::cli::Stream;
  using morvane::cli::written;
  morvane::cli::Job job;
  job.input = "art/hero.json";
  job.output = "art/hero37.json";
  morvane::cli::FileOutcome outcome;
  outcome.job = &job;
  outcome.report.status = morvane::command::Status::Written;
  written.clear();
  {
    morvane::cli::Reporter reporter({false, true, true});
    reporter.Progress(1, 1, job.input);  // one file: no progress
    reporter.Print(outcome);
    EXPECT_EQ(written, (std::vector<std::pair<Stream, std::string>>{
                           {Stream::Out, "art/hero.json -> art/hero37.json\n"}}));
    written.clear();
    // With two files the progress shows. The closing brace below destroys the reporter, which
    // writes the last blank, so the comparison has to come after it.
    reporter.Progress(1, 2, job.input);
    reporter.Print(outcome);
  }
  const std::string progress = "[1/2] art/hero.json";
  // As many spaces as the progress has characters, here 19, between two returns to the line's
  // start.
  const std::string blank = "\r" + std::string(progress.size(), ' ') + "\r";
  EXPECT_EQ(written, (std::vector<std::pair<Stream, std::string>>{
                         {Stream::Err, progress},
                         {Stream::Err, blank},
                         {Stream::Out, "art/hero.json -> art/hero37.json\n"},
                         {Stream::Err, progress},
                         {Stream::Err, blank},
                     }));
}

}  // namespace
