// Atlases: 4.x atlases rolled back to the 3.x form, read back by a check of
// that form of our own; the errors of broken lines; telling the forms and
// our own output apart; the file rollback and the output name.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "atlas/atlas_internal.h"
#include "morvane/atlas.h"
#include "morvane/errors.h"
#include "morvane/output_name.h"
#include "test_support.h"

namespace morvane {

// GoogleTest finds this printer by argument-dependent lookup, so a failed comparison of warnings
// shows the four counts instead of raw bytes. It has to stand in morvane itself: that lookup does
// not see into the unnamed namespace below. The fields print in the same order as the braces used
// in the tests, so {1, 1, 0, 1} reads as one premultiplied page, one scaled page, no dropped pad
// and one dropped entry.
std::ostream& operator<<(std::ostream& os, const AtlasWarnings& w) {
  return os << "{premultipliedPages " << w.premultipliedPages << ", scaledPages " << w.scaledPages
            << ", droppedPads " << w.droppedPads << ", droppedEntries " << w.droppedEntries << "}";
}

namespace {

using namespace std::string_literals;
using testing::ReadBytes;
using testing::ReadFixture;
using testing::ScratchDir;
using testing::WriteBytes;

// The exact text an EEncodingError must carry. It names neither a line nor a byte, so the same
// sentence serves each case of RefusesBytesThatAreNotUtf8.
constexpr const char* kEncodingMessage =
    "No mapping for the Unicode character exists in the target multi-byte code page";

// ---- The 3.x form, checked as the 3.8 and 3.7 C readers walk it ------------

// What a walk of the 3.x form read, or why it stopped.
struct OldFormCheck {
  // Holds the first problem met, with its line counted from 1. The walk stops there, so later
  // problems do not show until this one is gone.
  std::string failure;  // empty when every line stands where the readers need it
  // Raised as soon as a page's name is met, before its entries are checked, so after a failure the
  // broken page is already counted. Regions are counted the same way.
  int pages = 0;
  int regions = 0;
};

// The C readers split at LF, skip blank lines between pages, and then take
// each line for what its place says: after a page's name an optional size,
// format, filter and repeat; after a region's name rotate, xy, size, an
// optional split (four values) with an optional pad after it, orig, offset
// and index. Here every such line must also be spelt as the editor spells
// it, with exact value counts and no CR; rotate must be
// true or false, as 3.7 needs. Independent of the engine's own reader.
OldFormCheck CheckOldForm(std::string_view text) {
  // An empty text passes with no pages and no regions. That test comes first because front() and
  // back() on an empty view are undefined.
  OldFormCheck check;
  if (text.empty()) return check;
  // A lone LF meets both conditions with its single character, so the form of an atlas without
  // pages passes too.
  if (text.front() != '\n' || text.back() != '\n') {
    check.failure = "the text must start and end with LF";
    return check;
  }
  // Cuts the text at each LF and keeps the lines without it. As the text is known to end with LF,
  // nothing is left over after the last cut: "\np.png\n" gives "" and "p.png".
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', start)) {
    lines.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  // A minus is allowed, a plus or a blank is not. Leading zeros would pass here; the spelling of
  // numbers is held by the comparisons with expected output instead.
  const std::string n = "(-?[0-9]+)";
  // The order of the names does not matter although MipMap begins several others: regex_match
  // demands the whole line, so a short match is given up for the longer name.
  const std::string filter =
      "(Nearest|Linear|MipMap|MipMapNearestNearest|MipMapLinearNearest|MipMapNearestLinear|"
      "MipMapLinearLinear)";
  // Page entries stand at the margin and have no blank after the comma, while the region entries
  // below take two leading blanks and ", " between values. The checker must keep both spellings
  // apart, which is why "size" has two expressions.
  const std::regex pageSize("size: " + n + "," + n);
  const std::regex format(
      "format: (Alpha|Intensity|LuminanceAlpha|RGB565|RGBA4444|RGB888|RGBA8888)");
  const std::regex filters("filter: " + filter + "," + filter);
  const std::regex repeat("repeat: (none|x|y|xy)");
  const std::regex rotate("  rotate: (true|false)");
  // The s suffix makes the first operand a std::string. Without it, two character pointers would
  // be added, which does not compile.
  const auto pair = [&](const char* key) { return std::regex("  "s + key + ": " + n + ", " + n); };
  const auto four = [&](const char* key) {
    return std::regex("  "s + key + ": " + n + ", " + n + ", " + n + ", " + n);
  };
  const std::regex xy = pair("xy"), size = pair("size"), orig = pair("orig"),
                   offset = pair("offset"), split = four("split"), pad = four("pad");
  const std::regex index("  index: " + n);

  // The index of the next unread line, shared by reference with both lambdas below. take moves it
  // on and fail reports it, so it must be declared before them.
  std::size_t i = 0;
  // Returns a copy of the finished check, so a caller can leave with "return fail(...)" in one
  // step. When an expected line is missing, i still points at the line found in its place, and
  // that is the number reported.
  const auto fail = [&](const std::string& why) {
    check.failure = "line " + std::to_string(i + 1) + ": " + why;
    return check;
  };
  // Consumes a line only when it matches in full. A mismatch leaves i where it was, which is what
  // makes optional lines possible: the next form is tried on the same line. Running out of lines
  // counts as a mismatch, so a text cut short ends in a failure instead of a read past the end.
  const auto take = [&](const std::regex& form) {
    if (i >= lines.size() || !std::regex_match(lines[i], form)) return false;
    ++i;
    return true;
  };
  // The entry forms above leave no room for a trailing blank; names are the
  // user's, byte for byte.
  for (const std::string& line : lines)
    if (line.find('\r') != std::string::npos) return fail("a CR");
  // Decides what a line that is not blank means: false makes it a page's name, true a region's
  // name. A blank line clears the flag and a complete page header sets it, so regions can follow
  // one another until the next blank line.
  bool inPage = false;
  while (i < lines.size()) {
    // Several blank lines in a row are harmless, so the extra LF that opens our own output passes
    // as well as the editor's single one.
    if (lines[i].empty()) {
      inPage = false;
      ++i;
      continue;
    }
    if (!inPage) {
      ++check.pages;
      ++i;  // the page's name
      // The result is dropped because the size is optional. A misspelt one is still caught: "size:
      // 64, 64" is not taken, stays the current line and makes the format check fail.
      take(pageSize);
      if (!take(format)) return fail("format expected");
      if (!take(filters)) return fail("filter expected");
      if (!take(repeat)) return fail("repeat expected");
      inPage = true;
      continue;
    }
    // A complete region ends with its index, so an indented line here is a surplus or misplaced
    // entry. Without this check it would be taken for the name of another region. front() needs a
    // character, which the blank-line branch above guarantees.
    if (lines[i].front() == ' ') return fail("a region name starts with a blank");
    ++check.regions;
    ++i;  // the region's name
    if (!take(rotate)) return fail("rotate expected");
    if (!take(xy)) return fail("xy expected");
    if (!take(size)) return fail("size expected");
    // The pad is tried only after a split has matched, since the readers look for it nowhere else.
    if (take(split)) take(pad);
    // A pad still standing here was not introduced by a split. The orig check would fail on it as
    // well; this gives the failure its real cause.
    if (i < lines.size() && std::regex_match(lines[i], pad)) return fail("pad without split");
    if (!take(orig)) return fail("orig expected");
    if (!take(offset)) return fail("offset expected");
    if (!take(index)) return fail("index expected");
  }
  // Reached at the end of the text, also right after a page header, so a page without regions is
  // valid.
  return check;
}

// For tests that also look at the outcome, form, warnings or byte count. The returned text is
// empty when the input already has the older form, and exceptions pass through to the caller.
std::string Rolled(std::string_view bytes, AtlasResult& result) {
  return RollbackAtlasBytes(bytes, result);
}

// For tests that need only the text or the exception. The outcome is lost, so an empty return
// cannot be told apart by its cause here.
std::string Rolled(std::string_view bytes) {
  AtlasResult result;
  return RollbackAtlasBytes(bytes, result);
}

// Tests the checker itself, since the rollback tests below lean on an empty failure as proof. One
// correct text must pass, and each variant with a single change must be refused; a checker that
// accepted too much would otherwise make those tests pass for nothing.
TEST(OldFormCheck, RefusesWhatTheReadersTripOn) {
  const std::string good =
      "\np.png\nsize: 4,4\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\nr\n"
      "  rotate: false\n  xy: 1, 2\n  size: 3, 4\n  orig: 3, 4\n  offset: 0, 0\n  index: -1\n";
  EXPECT_EQ(CheckOldForm(good).failure, "");
  // Each pair replaces one piece of the good text. Dropping the index line, for example, leaves
  // take without a line to read and ends in "index expected", while "index: -1 " fails because the
  // expression must cover the trailing blank too. "rotate: 90" is refused although 3.8 can read
  // degrees, because 3.7 cannot.
  const std::pair<std::string, std::string> broken[] = {
      {"  xy: 1, 2\n", "  xy: 1\n"},
      {"  orig: 3, 4\n", "  pad: 1, 1, 1, 1\n  orig: 3, 4\n"},
      {"  rotate: false\n", "  rotate: 90\n"},
      {"repeat: none\n", ""},
      {"  index: -1\n", ""},
      {"  index: -1\n", "  index: -1 \n"},
      {"format: RGBA8888\n", "format: RGBA8888\r\n"},
      {"filter: Nearest,Nearest\n", "filter: Nearest, Nearest\n"},
  };
  for (const auto& [from, to] : broken) {
    SCOPED_TRACE(to);
    std::string text = good;
    // Changes the first occurrence. The piece must be in the good text: otherwise find gives npos
    // and replace throws std::out_of_range, so an outdated pair cannot pass silently.
    text.replace(text.find(from), from.size(), to);
    EXPECT_NE(CheckOldForm(text).failure, "");
  }
}

// ---- 4.x to 3.x ------------------------------------------------------------------

TEST(AtlasFixture, RollsBackToTheExpectedFile) {
  AtlasResult result;
  const std::string output = Rolled(ReadFixture("atlas/knight.atlas"), result);
  EXPECT_EQ(output, ReadFixture("atlas/knight.expected.atlas"));
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  EXPECT_EQ(result.form, AtlasForm::New);
  // One page with premultiplied alpha, one scaled page, no pad dropped and one entry without a
  // place in the 3.x form.
  EXPECT_EQ(result.warnings, (AtlasWarnings{1, 1, 0, 1}));
  // The comparison above shows only that output and fixture agree. This walk would catch a mistake
  // present in both, such as entries in an order the readers cannot follow.
  const OldFormCheck check = CheckOldForm(output);
  EXPECT_EQ(check.failure, "");
  EXPECT_EQ(check.pages, 2);
  EXPECT_EQ(check.regions, 7);
}

// The line ends and the mark of the input must leave no trace: LF, lone CR, CR LF and CR LF after
// a mark all have to give the same bytes, with LF ends and no mark.
TEST(AtlasFixture, SameOutputWithOtherLineEndsAndAMark) {
  const std::string lf = ReadFixture("atlas/knight.atlas");
  std::string cr = lf, crlf;
  for (char& c : cr) c = c == '\n' ? '\r' : c;
  // Both branches are std::string so that the conditional has one type; each LF grows to two bytes
  // and other bytes are copied as they are.
  for (char c : lf) crlf += c == '\n' ? "\r\n"s : std::string(1, c);
  const std::string expected = ReadFixture("atlas/knight.expected.atlas");
  EXPECT_EQ(Rolled(cr), expected);
  EXPECT_EQ(Rolled(crlf), expected);
  EXPECT_EQ(Rolled("\xEF\xBB\xBF" + crlf), expected);
}

// A page as the 3.x form writes it, for the cases below.
std::string OldPage(const std::string& name = "p.png",
                    const std::string& lines =
                        "size: 64,64\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n") {
  // The leading LF is the blank line that separates pages, so expected files are built by plain
  // concatenation. A case that changes one entry passes the whole block again, in the order size,
  // format, filter, repeat.
  return "\n" + name + "\n" + lines;
}

// A region as the 3.x form writes it.
std::string OldRegion(const std::string& name = "r", const std::string& rotate = "false",
                      const std::string& middle = "  xy: 1, 2\n  size: 3, 4\n",
                      const std::string& end = "  orig: 3, 4\n  offset: 0, 0\n  index: -1\n") {
  // The region is cut where the cases differ: middle runs from xy up to an optional split and pad,
  // end holds orig, offset and index. The indentation and the LFs belong to the arguments.
  return name + "\n  rotate: " + rotate + "\n" + middle + end;
}

// One conversion for the table below. The output is written without the extra LF that marks our
// files; the test adds it.
struct RollCase {
  const char* what;
  std::string input;
  std::string output;
  // Defaults to zero counts, and the test compares it in each case, so a case that names no
  // warnings also asserts that none were raised.
  AtlasWarnings warnings = {};
};

// Runs each input through the rollback and then checks the result three ways: against the expected
// bytes, with the independent walk of the 3.x form, and by feeding it back, which must be
// recognised as finished.
TEST(RollbackAtlasBytes, WritesTheOldForm) {
  // The plain region many cases share. Bounds 1, 2, 3, 4 become xy 1, 2 and size 3, 4; with no
  // other entries, orig repeats the size, offset is 0, 0, index is -1 and rotate is false, which
  // is just what OldRegion() gives by default.
  const std::string region = "r\nbounds: 1, 2, 3, 4\n";
  // Offsets 2, 3, 34, 45 become offset 2, 3 and orig 34, 45, but 5, 6, 0, 0 keeps the offset and
  // takes orig from the size, 3, 4. Bounds of 9, 9, 9, 9 give way to a later xy and size. A
  // missing page size is left out, while a missing format, filter or repeat is filled in. A scale
  // of 1 still counts as a scaled page, and mipmaps as a dropped entry. Headers alone give an
  // atlas of no pages, a single LF.
  const RollCase cases[] = {
      {"minimal page and region", "p.png\nsize: 64, 64\n" + region, OldPage() + OldRegion()},
      {"page without entries", "p.png\n" + region,
       OldPage("p.png", "format: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n") + OldRegion()},
      {"page without regions", "p.png\nsize: 64, 64\nscale: 1\n", OldPage(), {0, 1, 0, 0}},
      {"every page entry, out of order",
       "p.png\nrepeat: x\npma: true\nfilter: MipMapLinearLinear, Linear\nscale: 0.5\n"
       "format: RGBA4444\nsize: 2048, 1024\nmipmaps: 3\n" +
           region,
       OldPage(
           "p.png",
           "size: 2048,1024\nformat: RGBA4444\nfilter: MipMapLinearLinear,Linear\nrepeat: x\n") +
           OldRegion(),
       {1, 1, 0, 1}},
      {"repeat y", "p.png\nsize: 64,64\nrepeat: y\n" + region,
       OldPage("p.png", "size: 64,64\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: y\n") +
           OldRegion()},
      {"repeat xy", "p.png\nsize: 64,64\nrepeat: xy\n" + region,
       OldPage("p.png", "size: 64,64\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: xy\n") +
           OldRegion()},
      {"repeat none", "p.png\nsize: 64,64\nrepeat: none\n" + region, OldPage() + OldRegion()},
      {"pma false", "p.png\nsize: 64,64\npma: false\n" + region, OldPage() + OldRegion()},
      {"region entries in any order",
       "p.png\nsize: 64,64\nr\nindex: 7\noffsets: 1, 2, 5, 6\nrotate: true\nbounds: 1, 2, 3, 4\n",
       OldPage() + OldRegion("r", "true", "  xy: 1, 2\n  size: 3, 4\n",
                             "  orig: 5, 6\n  offset: 1, 2\n  index: 7\n")},
      {"bounds and offsets",
       "p.png\nsize: 64,64\nr\nbounds: 10, 20, 30, 40\noffsets: 2, 3, 34, 45\n",
       OldPage() + OldRegion("r", "false", "  xy: 10, 20\n  size: 30, 40\n",
                             "  orig: 34, 45\n  offset: 2, 3\n  index: -1\n")},
      {"offsets with no original size",
       "p.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4\noffsets: 5, 6, 0, 0\n",
       OldPage() + OldRegion("r", "false", "  xy: 1, 2\n  size: 3, 4\n",
                             "  orig: 3, 4\n  offset: 5, 6\n  index: -1\n")},
      {"the entries of the 3.x form, out of order",
       "p.png\nsize: 64,64\nr\nsize: 3, 4\noffset: 1, 1\nxy: 1, 2\norig: 5, 5\nrotate: false\n",
       OldPage() + OldRegion("r", "false", "  xy: 1, 2\n  size: 3, 4\n",
                             "  orig: 5, 5\n  offset: 1, 1\n  index: -1\n")},
      {"later entries win", "p.png\nsize: 64,64\nr\nbounds: 9, 9, 9, 9\nxy: 1, 2\nsize: 3, 4\n",
       OldPage() + OldRegion()},
      {"rotate true", "p.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4\nrotate: true\n",
       OldPage() + OldRegion("r", "true")},
      {"rotate 90", "p.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4\nrotate: 90\n",
       OldPage() + OldRegion("r", "true")},
      {"rotate 0", "p.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4\nrotate: 0\n",
       OldPage() + OldRegion("r", "false")},
      {"rotate false", "p.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4\nrotate: false\n",
       OldPage() + OldRegion("r", "false")},
      {"split and pad",
       "p.png\nsize: 64,64\nr\npad: 5, 6, 7, 8\nbounds: 1, 2, 3, 4\nsplit: 1, 2, 3, 4\n",
       OldPage() + OldRegion("r", "false",
                             "  xy: 1, 2\n  size: 3, 4\n  split: 1, 2, 3, 4\n  pad: 5, 6, 7, 8\n")},
      {"split alone", "p.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4\nsplit: 0, 0, -1, 10\n",
       OldPage() + OldRegion("r", "false", "  xy: 1, 2\n  size: 3, 4\n  split: 0, 0, -1, 10\n")},
      {"pad without split",
       "p.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4\npad: 5, 6, 7, 8\n",
       OldPage() + OldRegion(),
       {0, 0, 1, 0}},
      {"index present", "p.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4\nindex: 12\n",
       OldPage() + OldRegion("r", "false", "  xy: 1, 2\n  size: 3, 4\n",
                             "  orig: 3, 4\n  offset: 0, 0\n  index: 12\n")},
      {"other region entries",
       "p.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4\nhue: 3\nrgb: 1, 2, 3\n",
       OldPage() + OldRegion(),
       {0, 0, 0, 2}},
      {"numbers as written and as the writer spells them",
       "p.png\nsize: +64,064\nr\nbounds: -0, +2, 0003, 4\n",
       OldPage() + OldRegion("r", "false", "  xy: 0, 2\n  size: 3, 4\n")},
      {"several pages",
       "a.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4\n\n\n\nb.png\nsize: 64,64\ns\nbounds: 1, 2, 3, 4\n"
       "t\nbounds: 1, 2, 3, 4\n\nc.png\nsize: 8,8\n",
       OldPage("a.png") + OldRegion() + OldPage("b.png") + OldRegion("s") + OldRegion("t") +
           OldPage("c.png",
                   "size: 8,8\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n")},
      {"header lines before the first page",
       "\n\nversion: 4.2.11\nmade by: packer\np.png\nsize: 64,64\n" + region,
       OldPage() + OldRegion()},
      {"a name with ':' after a blank line is a page",
       "a.png\nsize: 64,64\n\nb:c.png\nsize: 64,64\n" + region,
       OldPage("a.png") + OldPage("b:c.png") + OldRegion()},
      {"CR LF", "p.png\r\nsize: 64,64\r\nr\r\nbounds: 1, 2, 3, 4\r\n", OldPage() + OldRegion()},
      {"lone CR", "p.png\rsize: 64,64\rr\rbounds: 1, 2, 3, 4", OldPage() + OldRegion()},
      {"no line end at the end", "p.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4",
       OldPage() + OldRegion()},
      {"blank lines of blanks",
       " \t\n\np.png\nsize: 64,64\nr\nbounds: 1, 2, 3, 4\n \t \n\v\nq.png\n",
       OldPage() + OldRegion() +
           OldPage("q.png", "format: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n")},
      {"indented entries, blanks around values",
       "  p.png\n\tsize:64 ,\t64\nr\n\t  bounds :  1,2 , 3,4  \n", OldPage() + OldRegion()},
      {"names with blanks and UTF-8",
       "\xE8\x8B\xB1\xE9\x9B\x84 sheet.png\nsize: 64,64\nleft arm/\xE5\x89\x91\tA\nbounds: 1, 2, 3, 4\n",
       OldPage("\xE8\x8B\xB1\xE9\x9B\x84 sheet.png") + OldRegion("left arm/\xE5\x89\x91\tA")},
      {"a name's trailing blanks stay, as the C readers keep them",
       "p.png\nsize: 64,64\nr \nbounds: 1, 2, 3, 4\n", OldPage() + OldRegion("r ")},
      {"values kept as text",
       "p.png\nsize: 64,64\nformat: RGB888\nfilter: Linear, MipMapNearestNearest\n" + region,
       OldPage("p.png",
               "size: 64,64\nformat: RGB888\nfilter: Linear,MipMapNearestNearest\nrepeat: none\n") +
           OldRegion()},
      {"a mark", "\xEF\xBB\xBFp.png\nsize: 64,64\n" + region, OldPage() + OldRegion()},
      {"headers only", "version: 4.2\n", ""},
  };
  for (const RollCase& c : cases) {
    SCOPED_TRACE(c.what);
    AtlasResult result;
    const std::string output = Rolled(c.input, result);
    // Our mark first: one blank line more than the editor writes.
    EXPECT_EQ(output, "\n" + c.output);
    EXPECT_EQ(result.outcome, RollbackOutcome::Written);
    EXPECT_EQ(result.form, AtlasForm::New);
    EXPECT_EQ(result.warnings, c.warnings);
    // Counts the bytes as handed in, so a mark and both bytes of a CR LF are included although
    // neither reaches the output.
    EXPECT_EQ(result.bytesRead, c.input.size());
    EXPECT_EQ(CheckOldForm(output).failure, "");
    // The output is the 3.x form, and ours.
    EXPECT_TRUE(IsAtlasRollbackOutput(output));
    // A second pass must change nothing: our output is recognised as the 3.x form and no text
    // comes back. This also holds for the lone LF produced from headers only.
    AtlasResult again;
    EXPECT_EQ(Rolled(output, again), "");
    EXPECT_EQ(again.outcome, RollbackOutcome::AlreadyOlderForm);
  }
}

// The values the 3.x readers take: an unknown filter or format name passes
// as written, as the 4.x readers would take it; that is the user's choice.
TEST(ReadAtlas, KeepsTheModelOfEachForm) {
  const Atlas atlas = ReadAtlas(
      "h: 1\np.png\nsize: 8, 9\npma: true\nscale: 0.5\nfoo: a, b\nr\nbounds: 1, 2, 3, 4\n"
      "offsets: 5, 6, 7, 8\nrotate: 90\nindex: 3\nsplit: 1, 2, 3, 4\npad: 4, 3, 2, 1\nkv: 9\n");
  // ASSERT ends the test here on a mismatch, before pages[0] could index an empty vector. The size
  // checks further down guard their indexes the same way.
  ASSERT_EQ(atlas.form, AtlasForm::New);
  ASSERT_EQ(atlas.pages.size(), 1u);
  const AtlasPage& page = atlas.pages[0];
  EXPECT_EQ(page.name, "p.png");
  EXPECT_EQ(page.line, 2u);
  EXPECT_EQ(page.size, (std::array<int, 2>{8, 9}));
  EXPECT_TRUE(page.pma);
  // Scale and foo are kept as entries because the model has no field for them; pma has its own
  // field and does not appear. The scale is still told apart when the rollback counts its
  // warnings.
  ASSERT_EQ(page.otherEntries.size(), 2u);
  EXPECT_EQ(page.otherEntries[0].key, "scale");
  // The blank after the comma in "foo: a, b" is not part of the second value.
  EXPECT_EQ(page.otherEntries[1].values, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(page.otherEntries[1].line, 6u);
  ASSERT_EQ(page.regions.size(), 1u);
  const AtlasRegion& r = page.regions[0];
  EXPECT_EQ(r.line, 7u);
  EXPECT_EQ(r.degrees, 90);
  // Compared as one array so that a failure shows the eight numbers together. Bounds fill x, y,
  // width and height; offsets fill the two offsets and then the original size.
  EXPECT_EQ((std::array<int, 8>{r.x, r.y, r.width, r.height, r.offsetX, r.offsetY, r.originalWidth,
                                r.originalHeight}),
            (std::array<int, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(r.index, 3);
  EXPECT_EQ(r.split, (std::array<int, 4>{1, 2, 3, 4}));
  EXPECT_EQ(r.pad, (std::array<int, 4>{4, 3, 2, 1}));
  ASSERT_EQ(r.otherEntries.size(), 1u);
  EXPECT_EQ(r.otherEntries[0].key, "kv");

  // The same model read from the other form. The expected fixture is used, so its content is
  // checked here independently of the writer that should reproduce it.
  const std::optional<Atlas> old = ReadOldAtlas(ReadFixture("atlas/knight.expected.atlas"));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->form, AtlasForm::Old);
  ASSERT_EQ(old->pages.size(), 2u);
  EXPECT_EQ(old->pages[1].format, "RGB565");
  EXPECT_EQ(old->pages[1].minFilter, "MipMapLinearLinear");
  // The 3.x form has a single word for both directions; only "xy" sets the two flags together.
  EXPECT_TRUE(old->pages[1].repeatX && old->pages[1].repeatY);
  // Together with the seven regions counted in the fixture test, this leaves one region on the
  // second page.
  ASSERT_EQ(old->pages[0].regions.size(), 6u);
  EXPECT_EQ(old->pages[0].regions[4].pad, (std::array<int, 4>{4, 4, 2, 2}));
  // The 3.x form writes "rotate: true" here, and the model turns it into degrees, so both forms
  // share one field.
  EXPECT_EQ(old->pages[0].regions[2].degrees, 90);
  // An index of 0 is a real value and must stay distinct from -1, which stands for no index.
  EXPECT_EQ(old->pages[0].regions[2].index, 0);
}

// ---- Errors ---------------------------------------------------------------------

struct ErrorCase {
  const char* what;
  std::string input;
  // The complete text of the exception, compared byte for byte. It starts with "Atlas line N:",
  // and the test also compares that number with the one the exception carries.
  std::string message;
  AtlasProblem problem;
};

// Changing the wording of a message, or the line it names, breaks these cases. Each one must raise
// an EAtlasError; an exception of another type leaves the loop and fails the test.
TEST(RollbackAtlasBytes, RefusesBrokenLinesNamingTheLine) {
  const std::string page = "p.png\nsize: 64,64\n";
  const ErrorCase cases[] = {
      {"an indented entry without ':'", page + "r\n  bounds 1, 2, 3, 4\n",
       "Atlas line 4: an indented line without ':' (an entry reads \"name: value\")",
       AtlasProblem::NoColon},
      {"a tab-indented one after entries", page + "r\nbounds: 1, 2, 3, 4\n\trotate true\n",
       "Atlas line 5: an indented line without ':' (an entry reads \"name: value\")",
       AtlasProblem::NoColon},
      {"the bounds lost their ':'", page + "r\nbounds 1, 2, 3, 4\ns\nbounds: 1, 2, 3, 4\n",
       "Atlas line 3: region \"r\" has no bounds", AtlasProblem::NoBounds},
      {"the last region without bounds", page + "r\nbounds: 1, 2, 3, 4\ns\n",
       "Atlas line 5: region \"s\" has no bounds", AtlasProblem::NoBounds},
      {"xy without size", page + "r\nxy: 1, 2\nindex: 1\n",
       "Atlas line 3: region \"r\" has no bounds", AtlasProblem::NoBounds},
      {"size without xy", page + "r\nsize: 1, 2\n", "Atlas line 3: region \"r\" has no bounds",
       AtlasProblem::NoBounds},
      {"three bounds", page + "r\nbounds: 1, 2, 3\n",
       "Atlas line 4: \"bounds\" takes 4 values, not 3", AtlasProblem::ValueCount},
      {"five bounds", page + "r\nbounds: 1, 2, 3, 4, 5\n",
       "Atlas line 4: \"bounds\" takes 4 values, not 5", AtlasProblem::ValueCount},
      {"a bound that is no number", page + "r\nbounds: 1, 2, x, 4\n",
       "Atlas line 4: \"bounds\" value \"x\" is not a whole number", AtlasProblem::NotANumber},
      {"a fraction", page + "r\nbounds: 1.5, 2, 3, 4\n",
       "Atlas line 4: \"bounds\" value \"1.5\" is not a whole number", AtlasProblem::NotANumber},
      {"an empty bound", page + "r\nbounds: 1, , 3, 4\n",
       "Atlas line 4: \"bounds\" value \"\" is not a whole number", AtlasProblem::NotANumber},
      {"a sign alone", page + "r\nbounds: -, 2, 3, 4\n",
       "Atlas line 4: \"bounds\" value \"-\" is not a whole number", AtlasProblem::NotANumber},
      {"two signs", page + "r\nbounds: +-1, 2, 3, 4\n",
       "Atlas line 4: \"bounds\" value \"+-1\" is not a whole number", AtlasProblem::NotANumber},
      {"beyond 32 bits", page + "r\nbounds: 1, 2, 3, 2147483648\n",
       "Atlas line 4: \"bounds\" value \"2147483648\" is out of range", AtlasProblem::NotANumber},
      {"a page size of one value", "p.png\nsize: 64\n",
       "Atlas line 2: \"size\" takes 2 values, not 1", AtlasProblem::ValueCount},
      {"one filter", page + "filter: Linear\n", "Atlas line 3: \"filter\" takes 2 values, not 1",
       AtlasProblem::ValueCount},
      {"an empty filter", page + "filter: Linear,\n", "Atlas line 3: \"filter\" has an empty value",
       AtlasProblem::EmptyValue},
      {"an empty format", page + "format:\n", "Atlas line 3: \"format\" has an empty value",
       AtlasProblem::EmptyValue},
      {"two formats", page + "format: RGB888, RGBA8888\n",
       "Atlas line 3: \"format\" takes 1 value, not 2", AtlasProblem::ValueCount},
      {"an empty repeat", page + "repeat: \n", "Atlas line 3: \"repeat\" has an empty value",
       AtlasProblem::EmptyValue},
      {"an empty pma", page + "pma:\n", "Atlas line 3: \"pma\" has an empty value",
       AtlasProblem::EmptyValue},
      {"a rotation of words", page + "r\nbounds: 1, 2, 3, 4\nrotate: yes\n",
       "Atlas line 5: \"rotate\" value \"yes\" is not a whole number", AtlasProblem::NotANumber},
      {"two indexes", page + "r\nbounds: 1, 2, 3, 4\nindex: 1, 2\n",
       "Atlas line 5: \"index\" takes 1 value, not 2", AtlasProblem::ValueCount},
      {"a short split", page + "r\nbounds: 1, 2, 3, 4\nsplit: 1, 2\n",
       "Atlas line 5: \"split\" takes 4 values, not 2", AtlasProblem::ValueCount},
      {"a pad of words", page + "r\nbounds: 1, 2, 3, 4\npad: a, b, c, d\n",
       "Atlas line 5: \"pad\" value \"a\" is not a whole number", AtlasProblem::NotANumber},
      {"short offsets", page + "r\nbounds: 1, 2, 3, 4\noffsets: 1, 2\n",
       "Atlas line 5: \"offsets\" takes 4 values, not 2", AtlasProblem::ValueCount},
      {"legacy orig of one value", page + "r\nbounds: 1, 2, 3, 4\norig: 3\n",
       "Atlas line 5: \"orig\" takes 2 values, not 1", AtlasProblem::ValueCount},
      {"lines counted after CR LF, CR and a mark",
       "\xEF\xBB\xBF\r\nh: 1\r\np.png\rsize: 64,64\r\nr\nbounds: 1\n",
       "Atlas line 6: \"bounds\" takes 4 values, not 1", AtlasProblem::ValueCount},
      {"a long value is cut in the message",
       page + "r\nbounds: 1, 2, 3, " + std::string(70, '9') + "\n",
       "Atlas line 4: \"bounds\" value \"" + std::string(60, '9') + "\"... is out of range",
       AtlasProblem::NotANumber},
      {"a zero byte", page + "r\0\nbounds: 1, 2, 3, 4\n"s, "Atlas line 3: a zero byte",
       AtlasProblem::ZeroByte},
      {"a zero byte after CR LF", "p.png\r\n\0"s, "Atlas line 2: a zero byte",
       AtlasProblem::ZeroByte},
      {"rotated 45 degrees", page + "head\nbounds: 1, 2, 3, 4\nrotate: 45\n",
       "Atlas line 3: region \"head\" is rotated by 45 degrees; a 3.x atlas holds only 0 and 90",
       AtlasProblem::Rotation},
      {"rotated 270 degrees",
       page + "r\nbounds: 1, 2, 3, 4\n\nq.png\nhead\nrotate: 270\nbounds: 1, 2, 3, 4\n",
       "Atlas line 7: region \"head\" is rotated by 270 degrees; a 3.x atlas holds only 0 and 90",
       AtlasProblem::Rotation},
      {"rotated -90 degrees", page + "r\nbounds: 1, 2, 3, 4\nrotate: -90\n",
       "Atlas line 3: region \"r\" is rotated by -90 degrees; a 3.x atlas holds only 0 and 90",
       AtlasProblem::Rotation},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    AtlasResult result;
    try {
      Rolled(c.input, result);
      // Reached only if the rollback returned normally. ADD_FAILURE records the failure without
      // throwing, so the remaining cases still run.
      ADD_FAILURE() << "nothing was raised";
    } catch (const EAtlasError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_STREQ(e.KindName(), "EAtlasError");
      EXPECT_EQ(e.Problem(), c.problem);
      EXPECT_EQ("Atlas line " + std::to_string(e.Line()) + ":",
                c.message.substr(0, c.message.find(':') + 1));
    }
  }
}

// Callers can build their own message from the parts of the exception: Subject names the region or
// the entry at fault and Value holds the offending text as it was written.
TEST(RollbackAtlasBytes, ErrorsNameWhatIsAtFault) {
  // Hands the exception back as a copy so that its parts can be examined outside the handler. The
  // return type is spelt out because the two return statements have different types. An empty
  // optional means nothing was raised.
  const auto raised = [](const std::string& text) -> std::optional<EAtlasError> {
    try {
      Rolled(text);
    } catch (const EAtlasError& e) {
      return e;
    }
    return std::nullopt;
  };
  // For a rotation the subject is the region's name, byte for byte, and not the key "rotate".
  const std::optional<EAtlasError> rotation =
      raised("p.png\n\xE5\x89\x91\nbounds: 1, 2, 3, 4\nrotate: 180\n");
  ASSERT_TRUE(rotation);
  EXPECT_EQ(rotation->Subject(), "\xE5\x89\x91");
  EXPECT_EQ(rotation->Value(), "180");
  // This region has no bounds either, yet the bad offset is what gets reported: a value is checked
  // when its line is read, while missing bounds can be known only once the region is over.
  const std::optional<EAtlasError> number = raised("p.png\nr\noffsets: 1, 2, 3, 4x\n");
  ASSERT_TRUE(number);
  EXPECT_EQ(number->Subject(), "offsets");
  EXPECT_EQ(number->Value(), "4x");
  EXPECT_EQ(number->Line(), 3u);
}

TEST(RollbackAtlasBytes, RefusesBytesThatAreNotUtf8) {
  // The second text holds zero bytes as well as invalid ones and must still raise the encoding
  // error, so the encoding is checked before the search for zero bytes. It needs the s suffix,
  // since a plain literal would end at the first zero. The last text begins with valid marks, so
  // the check has to go on past them.
  const std::string cases[] = {
      "p.png\nr\xFF\nbounds: 1, 2, 3, 4\n",
      "\xFF\xFEp\0.\0"s,
      "p.png\n\xC0\xAF\n",
      "\xEF\xBB\xBF\xEF\xBB\xBF\xED\xA0\x80",
  };
  for (const std::string& bytes : cases) {
    // PrintToString escapes the invalid bytes, which keeps the trace readable in the test's log.
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_THROW_MSG(Rolled(bytes), EEncodingError, kEncodingMessage);
  }
}

// ---- Telling the forms apart ------------------------------------------------------

TEST(RollbackAtlasBytes, LeavesTheOldFormAlone) {
  // OldRegion's defaults give a complete region, used by the cases whose point lies in the page or
  // in the line ends.
  const std::string region = OldRegion();
  // Recognition goes by the order of the lines and is looser than CheckOldForm: missing
  // indentation, blanks around commas, CR LF, a mark and rotation in degrees are all accepted. A
  // rotation of 45 causes no error here because nothing is converted, whereas the same value in a
  // 4.x region is refused. A region named "a: b" works because its place, not its colon, makes it
  // a name. Empty and blank texts count as the older form too.
  const std::pair<const char*, std::string> cases[] = {
      {"the editor's form", ReadFixture("atlas/knight.expected.atlas")},
      {"empty", ""},
      {"blank lines only", "\n \n\t\n"},
      {"a page without regions", OldPage()},
      {"no blank line first", OldPage().substr(1) + region},
      {"a page without size",
       OldPage("p.png", "format: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n") + region},
      {"CR LF and a mark",
       "\xEF\xBB\xBF\r\np.png\r\nsize: 64,64\r\nformat: RGBA8888\r\n"
       "filter: Nearest,Nearest\r\nrepeat: none\r\nr\r\n  rotate: false\r\n"
       "  xy: 1, 2\r\n  size: 3, 4\r\n  orig: 3, 4\r\n  offset: 0, 0\r\n"
       "  index: -1\r\n"},
      {"no indentation, blanks after commas as the reader likes",
       OldPage() + "r\nrotate: true\nxy:1,2\nsize: 3 ,4\norig: 3, 4\noffset: 0, 0\nindex: 5\n"},
      {"rotated by degrees, which 3.8 reads", OldPage() + OldRegion("r", "45")},
      {"split and pad", OldPage() + OldRegion("r", "false",
                                              "  xy: 1, 2\n  size: 3, 4\n"
                                              "  split: 1, 2, 3, 4\n  pad: 1, 1, 1, 1\n")},
      {"a region name with ':'", OldPage() + OldRegion("a: b")},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    AtlasResult result;
    // Nothing to write is reported by an empty text together with the outcome below; the input is
    // not echoed back.
    EXPECT_EQ(Rolled(text, result), "");
    EXPECT_EQ(result.outcome, RollbackOutcome::AlreadyOlderForm);
    EXPECT_EQ(result.form, AtlasForm::Old);
    EXPECT_EQ(result.bytesRead, text.size());
  }
}

// Texts the 3.8 reader would refuse, or take with other meanings, are read
// as the 4.x form.
TEST(RollbackAtlasBytes, ReadsWhatThe38ReaderRefusesAsTheNewForm) {
  // Each text is close to the 3.x form but breaks its fixed order or vocabulary. Read as 4.x,
  // where entries may come in any order and some may be absent, it can be put right: the missing
  // index becomes -1, orig and offset are written in their proper order and the pad without a
  // split is dropped. The unknown repeat word cannot survive, because the check of the output
  // takes just none, x, y and xy.
  const std::pair<const char*, std::string> cases[] = {
      {"index missing", OldPage() + "r\n  rotate: false\n  xy: 1, 2\n  size: 3, 4\n  orig: 3, 4\n"
                                    "  offset: 0, 0\n"},
      {"offset before orig", OldPage() + "r\n  rotate: false\n  xy: 1, 2\n  size: 3, 4\n"
                                         "  offset: 0, 0\n  orig: 3, 4\n  index: -1\n"},
      {"a pad without split", OldPage() + OldRegion("r", "false",
                                                    "  xy: 1, 2\n  size: 3, 4\n"
                                                    "  pad: 1, 1, 1, 1\n")},
      {"repeat of another word", OldPage("p.png",
                                         "size: 64,64\nformat: RGBA8888\n"
                                         "filter: Nearest,Nearest\nrepeat: yes\n") +
                                     OldRegion()},
      // 3.8 C would take filter as the format and pma as the filter.
      {"pages only, with four entries each",
       "p.png\nsize: 64,64\nfilter: Linear,Linear\n"
       "pma: true\nscale: 0.5\n"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    AtlasResult result;
    const std::string output = Rolled(text, result);
    EXPECT_EQ(result.outcome, RollbackOutcome::Written);
    EXPECT_EQ(result.form, AtlasForm::New);
    EXPECT_EQ(CheckOldForm(output).failure, "");
  }
}

// This answer decides whether an existing file may be overwritten, so it is far stricter than
// recognising the 3.x form: a file that differs in a single byte of spelling has to count as the
// user's.
TEST(IsAtlasRollbackOutput, TellsOurOutputFromOtherFiles) {
  const std::string ours = ReadFixture("atlas/knight.expected.atlas");
  EXPECT_TRUE(IsAtlasRollbackOutput(ours));
  EXPECT_TRUE(IsAtlasRollbackOutput("\n"));  // an atlas of no pages
  std::string crlf;
  for (char c : ours) crlf += c == '\n' ? "\r\n"s : std::string(1, c);
  // Works on a copy of our output and changes the first occurrence. If the fixture no longer
  // contains the piece, replace throws, so a case cannot quietly turn into a test of the unchanged
  // text.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = ours;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Several of these are sound 3.x atlases, which the rollback would leave alone, yet not our
  // output. Our files open with two LFs: removing one gives the editor's form, removing both
  // leaves the page name first. "02" and "rotate: 90" have a meaning the reader accepts, but our
  // writer never spells them so.
  const std::pair<const char*, std::string> others[] = {
      {"a mark", "\xEF\xBB\xBF" + ours},
      {"CR LF", crlf},
      {"the 3.x editor's form: one blank line first", ours.substr(1)},
      {"no blank line first", ours.substr(2)},
      {"a blank line more at the end", ours + "\n"},
      {"no LF at the end", ours.substr(0, ours.size() - 1)},
      {"a trailing blank", replaced("repeat: none\n", "repeat: none \n")},
      {"tab indentation", replaced("  rotate: true\n", "\trotate: true\n")},
      {"rotate as degrees", replaced("  rotate: true\n", "  rotate: 90\n")},
      {"a blank after the size's comma", replaced("size: 512,256", "size: 512, 256")},
      {"a number spelt otherwise", replaced("xy: 2, 2", "xy: 02, 2")},
      {"the 4.x input", ReadFixture("atlas/knight.atlas")},
      {"not UTF-8", replaced("body", "b\xFFy")},
      {"a zero byte", replaced("body", "b\0y"s)},
      {"a skeleton", ReadFixture("hero.json")},
  };
  for (const auto& [what, text] : others) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(IsAtlasRollbackOutput(text));
  }
}

// ---- Files -------------------------------------------------------------------------

TEST(RollbackAtlasFile, WritesTheOldFormBesideTheInput) {
  ScratchDir dir;
  const std::string input = dir / "knight.atlas";
  WriteBytes(input, ReadFixture("atlas/knight.atlas"));
  // Dereferenced without a test because the input ends in .atlas, for which a name is always
  // found. The default suffix makes it knight37.atlas.
  const std::string output = *AtlasOutputPath(input);
  const AtlasResult result = RollbackAtlasFile(input, output);
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  EXPECT_EQ(result.warnings, (AtlasWarnings{1, 1, 0, 1}));
  EXPECT_EQ(result.bytesRead, ReadFixture("atlas/knight.atlas").size());
  EXPECT_EQ(ReadBytes(output), ReadFixture("atlas/knight.expected.atlas"));
  // Lists the whole folder, so a temporary file left behind by the writing would fail the test
  // too.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"knight.atlas", "knight37.atlas"}));
}

// A missing input and an input already in the older form are ordinary outcomes, not exceptions.
TEST(RollbackAtlasFile, WritesNothingWhenThereIsNothingToDo) {
  ScratchDir dir;
  const std::string output = dir / "out.atlas";
  EXPECT_EQ(RollbackAtlasFile(dir / "missing.atlas", output).outcome,
            RollbackOutcome::InputMissing);
  const std::string old = dir / "old.atlas";
  WriteBytes(old, ReadFixture("atlas/knight.expected.atlas"));
  const AtlasResult result = RollbackAtlasFile(old, output);
  EXPECT_EQ(result.outcome, RollbackOutcome::AlreadyOlderForm);
  EXPECT_EQ(result.form, AtlasForm::Old);
  // One look at the folder covers both calls: neither of them may have created out.atlas.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old.atlas"});
}

// An error must leave the folder as it was, whether or not an output already stands there. Both
// are tried for each broken input.
TEST(RollbackAtlasFile, WritesNothingOnAnError) {
  struct Case {
    const char* what;
    // A std::string and not a pointer, because one input contains a zero byte and would otherwise
    // be cut short.
    std::string input;
    const char* kind;
  };
  const Case cases[] = {
      {"a broken line", "p.png\nr\nbounds: 1, 2\n", "EAtlasError"},
      {"a rotation", "p.png\nr\nbounds: 1, 2, 3, 4\nrotate: 45\n", "EAtlasError"},
      {"a zero byte", "p.png\nr\nbounds: 1, 2, 3, 4\0\n"s, "EAtlasError"},
      {"not UTF-8", "p.png\nr\xFF\nbounds: 1, 2, 3, 4\n", "EEncodingError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool existing : {false, true}) {
      ScratchDir dir;
      const std::string input = dir / "in.atlas";
      const std::string output = dir / "in37.atlas";
      WriteBytes(input, c.input);
      // A genuine rollback output, which an ordinary run is allowed to replace. If it survives,
      // that is due to the error and not to the protection of other people's files.
      const std::string before = Rolled("p.png\nr\nbounds: 1, 2, 3, 4\n");
      if (existing) WriteBytes(output, before);
      const testing::Raised raised = testing::RaisedBy([&] { RollbackAtlasFile(input, output); });
      EXPECT_EQ(raised.kind, c.kind);
      if (existing) {
        EXPECT_EQ(ReadBytes(output), before);
        // No extra name may appear beside the two files, so the failed run must also have cleaned
        // up after itself.
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.atlas", "in37.atlas"}));
      } else {
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.atlas"});
      }
    }
  }
}

// A file that is not recognised as our output must stay as it is, even if it holds the same atlas.
// The caller learns this from the outcome and can repeat the call with replaceAnyOutput.
TEST(RollbackAtlasFile, KeepsAUsersFileAtTheOutput) {
  const std::string mine = ReadFixture("atlas/knight.expected.atlas");
  std::string crlf;
  for (char c : mine) crlf += c == '\n' ? "\r\n"s : std::string(1, c);
  // Two of these differ from our output only in their line ends or in the one LF missing at the
  // start. That small difference is all that protects them, so loosening the recognition would
  // cost users their files.
  const std::pair<const char*, std::string> users[] = {
      {"a 4.x atlas", ReadFixture("atlas/knight.atlas")},
      {"a 3.x atlas with CR LF", crlf},
      // The same atlas as the 3.x editor exports it: a user's file.
      {"a 3.x export", mine.substr(1)},
      {"notes", "remember the sword\n"},
      {"not UTF-8", "\xFF\xFE"},
  };
  for (const auto& [what, bytes] : users) {
    SCOPED_TRACE(what);
    ScratchDir dir;
    const std::string input = dir / "knight.atlas";
    const std::string output = dir / "knight37.atlas";
    WriteBytes(input, ReadFixture("atlas/knight.atlas"));
    WriteBytes(output, bytes);
    EXPECT_EQ(ExamineExistingAtlas(output), ExistingFile::Other);
    // The refusal is an outcome and not an exception; the two checks after it show that the bytes
    // are untouched and that no other file was made.
    EXPECT_EQ(RollbackAtlasFile(input, output).outcome, RollbackOutcome::OutputExists);
    EXPECT_EQ(ReadBytes(output), bytes);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"knight.atlas", "knight37.atlas"}));
    RollbackOptions replace;
    // The option lifts the protection for any file, including the one that is not valid UTF-8, and
    // the result is then the same as in an empty folder.
    replace.replaceAnyOutput = true;
    EXPECT_EQ(RollbackAtlasFile(input, output, replace).outcome, RollbackOutcome::Written);
    EXPECT_EQ(ReadBytes(output), mine);
  }
}

// Our own output can be written over without the option, even when it came from another atlas.
// Repeated runs rely on this.
TEST(RollbackAtlasFile, ReplacesItsOwnOutput) {
  ScratchDir dir;
  const std::string input = dir / "knight.atlas";
  const std::string output = dir / "knight37.atlas";
  // Asked before anything is written: no file at the path is an answer of its own, not an error.
  EXPECT_EQ(ExamineExistingAtlas(output), ExistingFile::None);
  // An earlier rollback of another atlas stands there.
  WriteBytes(output, Rolled("p.png\nr\nbounds: 1, 2, 3, 4\n"));
  EXPECT_EQ(ExamineExistingAtlas(output), ExistingFile::RollbackOutput);
  WriteBytes(input, ReadFixture("atlas/knight.atlas"));
  EXPECT_EQ(RollbackAtlasFile(input, output).outcome, RollbackOutcome::Written);
  // The earlier, shorter atlas must be replaced completely, with nothing of it left in the file.
  EXPECT_EQ(ReadBytes(output), ReadFixture("atlas/knight.expected.atlas"));
  // And a rerun finds its own output.
  EXPECT_EQ(RollbackAtlasFile(input, output).outcome, RollbackOutcome::Written);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"knight.atlas", "knight37.atlas"}));
}

TEST(RollbackAtlasFile, AFolderAtTheOutputIsNoFileToWrite) {
  ScratchDir dir;
  const std::string input = dir / "knight.atlas";
  WriteBytes(input, ReadFixture("atlas/knight.atlas"));
  std::filesystem::create_directory(dir / "knight37.atlas");
  // A folder is not an existing file, so the rollback is not stopped with OutputExists and goes on
  // to the writing. There the name cannot be created as a file, which raises the exception
  // expected below.
  EXPECT_EQ(ExamineExistingAtlas(dir / "knight37.atlas"), ExistingFile::None);
  EXPECT_EQ(testing::RaisedBy([&] { RollbackAtlasFile(input, dir / "knight37.atlas"); }).kind,
            "EFCreateError");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "knight37.atlas"));
}

// ---- The output name ------------------------------------------------------------

TEST(AtlasOutputPath, PutsTheSuffixBeforeAtlas) {
  struct Case {
    const char* input;
    const char* suffix;
    const char* output;
  };
  // The extension is found in any letter case and kept as spelt, and ".atlas.txt" counts as one
  // extension, so the suffix goes before ".atlas" in hero.atlas.txt. In hero.txt.atlas just the
  // last part is the extension, which gives hero.txt37.atlas. A folder called a.atlas is not
  // touched, and an empty stem is allowed. The last expected name is split into two literals
  // because the hex escape would otherwise swallow the digits 3 and 7.
  const Case cases[] = {
      {"hero.atlas", "37", "hero37.atlas"},
      {"hero.atlas", "38", "hero38.atlas"},
      {"/art/HERO.ATLAS", "37", "/art/HERO37.ATLAS"},
      {"a.atlas/hero.Atlas", "37", "a.atlas/hero37.Atlas"},
      {"hero.atlas.txt", "37", "hero37.atlas.txt"},
      {"hero.ATLAS.Txt", "38", "hero38.ATLAS.Txt"},
      {"hero.txt.atlas", "37", "hero.txt37.atlas"},
      {".atlas", "37", "37.atlas"},
      {"\xE8\x8B\xB1\xE9\x9B\x84.atlas", "37",
       "\xE8\x8B\xB1\xE9\x9B\x84"
       "37.atlas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_TRUE(HasAtlasExtension(c.input));
    EXPECT_EQ(AtlasOutputPath(c.input, c.suffix), std::optional<std::string>(c.output));
  }
  EXPECT_EQ(AtlasOutputPath("hero.atlas"), std::optional<std::string>("hero37.atlas"));
}

TEST(AtlasOutputPath, RefusesOtherNames) {
  // The extension must end the last part of the path: a trailing blank, a trailing slash, a
  // further letter or another extension after .atlas.txt rules the name out, and so does an .atlas
  // that belongs to the folder.
  const char* cases[] = {"",
                         "hero",
                         "hero.json",
                         "hero.atlas ",
                         "hero.atlas/",
                         "hero.atlasx",
                         "hero.atlas.txt.bak",
                         "heroatlas",
                         "hero.txt",
                         "a.atlas/hero"};
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(HasAtlasExtension(input));
    // Must agree with HasAtlasExtension: a name that is refused has no output path at all, rather
    // than one made up from another extension.
    EXPECT_EQ(AtlasOutputPath(input), std::nullopt);
  }
}

// The atlas beside a skeleton, as both morvane-cli and the window take it.
// A name ending in "/" is made a folder, "name>target" a link to target.
TEST(FindAtlasBeside, TakesOneAtlasOfTheSkeletonsName) {
  struct Case {
    const char* what;
    // The entries to create in an empty folder, in this order. A link may come before its target
    // or have none.
    std::vector<std::string> beside;
    const char* found;  // nullptr: none
    // Stands last with a default so that most cases can leave it out.
    const char* skeleton = "hero.json";
  };
  // The exact spelling .atlas wins, then the exact .atlas.txt, then other spellings in byte order;
  // capitals sort before small letters, so hero.ATLAS comes before hero.Atlas and hero.atlas.TXT.
  // The stem must match in letter case: Hero.atlas is not taken for hero.json. From the skeleton's
  // name the last extension is removed, so hero.skel.json looks for hero.skel.atlas; .skel.bytes
  // goes as a whole and looks for hero.atlas.
  const Case cases[] = {
      {".atlas", {"hero.atlas"}, "hero.atlas"},
      {"in capitals", {"hero.ATLAS"}, "hero.ATLAS"},
      {"Unity's .atlas.txt", {"hero.atlas.txt"}, "hero.atlas.txt"},
      {"Unity's in mixed case", {"hero.Atlas.txt"}, "hero.Atlas.txt"},
      {"both: .atlas first", {"hero.atlas.txt", "hero.atlas"}, "hero.atlas"},
      {".atlas spelt so before all others",
       {"hero.ATLAS", "hero.Atlas.txt", "hero.atlas.txt", "hero.atlas"},
       "hero.atlas"},
      {"then .atlas.txt spelt so", {"hero.ATLAS", "hero.atlas.txt"}, "hero.atlas.txt"},
      {"then the others by bytes", {"hero.atlas.TXT", "hero.Atlas", "hero.ATLAS"}, "hero.ATLAS"},
      {"none", {"hero.png", "hero.txt"}, nullptr},
      {"names that only look like it",
       {"Hero.atlas", "hero2.atlas", "hero.atlas5", "hero.x.atlas", "heroatlas",
        "hero.atlas.txt.bak"},
       nullptr},
      {"a folder is no atlas", {"hero.atlas/"}, nullptr},
      {"a folder passed over for a file", {"hero.atlas/", "hero.atlas.txt"}, "hero.atlas.txt"},
      {"a link to an atlas", {"pages.atlas", "hero.atlas>pages.atlas"}, "hero.atlas"},
      {"a dangling link", {"hero.atlas>gone.atlas"}, nullptr},
      {"a link to a folder", {"pages/", "hero.atlas>pages"}, nullptr},
      {"the skeleton's extension in capitals", {"hero.atlas"}, "hero.atlas", "hero.JSON"},
      {"beside a .skel", {"hero.atlas"}, "hero.atlas", "hero.skel"},
      {"beside Unity's .skel.bytes", {"hero.atlas.txt"}, "hero.atlas.txt", "hero.skel.bytes"},
      {"beside a .SKEL.BYTES", {"hero.atlas"}, "hero.atlas", "hero.SKEL.BYTES"},
      {"a .skel.bytes keeps no .skel part", {"hero.skel.atlas"}, nullptr, "hero.skel.bytes"},
      {"a .bytes alone goes as any extension", {"hero.x.atlas"}, "hero.x.atlas", "hero.x.bytes"},
      {"only the last extension goes",
       {"hero.atlas", "hero.skel.atlas"},
       "hero.skel.atlas",
       "hero.skel.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // Cleared when a link could not be made. The case is then skipped, since its folder does not
    // hold what the case describes.
    bool made = true;
    for (const std::string& name : c.beside) {
      std::error_code ec;
      if (const std::size_t arrow = name.find('>'); arrow != std::string::npos) {
        // The target comes first and the link second. The target is relative, so it is resolved
        // from the folder that holds the link and not from the current one. It need not exist,
        // which is how the dangling link is made.
        std::filesystem::create_symlink(name.substr(arrow + 1), dir.Path() / name.substr(0, arrow),
                                        ec);
        made = made && !ec;  // Windows may refuse links to a user without the right
      } else if (name.ends_with('/')) {
        // The slash only marks the entry as a folder in the table and is cut off before the folder
        // is made.
        std::filesystem::create_directory(dir.Path() / name.substr(0, name.size() - 1));
      } else {
        WriteBytes(dir.Path() / name, "page.png\n");
      }
    }
    // A file system that ignores letter case holds one file for hero.atlas
    // and hero.ATLAS: such a case is for one that does not.
    if (!made || dir.Entries().size() != c.beside.size()) continue;
    // The result carries the skeleton's folder in front, so the expected name is joined to the
    // scratch folder in the same way.
    const std::optional<std::string> expected = c.found ? std::optional<std::string>(dir / c.found)
                                                        : std::nullopt;
    EXPECT_EQ(FindAtlasBeside(dir / c.skeleton), expected);
  }
}

// A skeleton named without a folder: its atlas is looked for in the current
// folder, and named without one too.
TEST(FindAtlasBeside, ASkeletonWithoutAFolderLooksInTheCurrentOne) {
  ScratchDir dir;
  WriteBytes(dir.Path() / "hero.ATLAS", "page.png\n");
  // The current folder belongs to the whole process and other tests may depend on it, so it is
  // saved here and put back below.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  // Both results are stored first and compared after the folder is restored. The restoring also
  // has to come before the scratch folder goes away, as some systems refuse to delete the current
  // folder.
  const std::optional<std::string> found = FindAtlasBeside("hero.json");
  const std::optional<std::string> none = FindAtlasBeside("lone.json");
  std::filesystem::current_path(before);
  // The name comes back as it is spelt on disk and without a folder in front, to match the way the
  // skeleton was named.
  EXPECT_EQ(found, std::optional<std::string>("hero.ATLAS"));
  EXPECT_EQ(none, std::nullopt);
}

}  // namespace
}  // namespace morvane
