// The last stage for the 3.6 and 3.5 targets: on the 3.7 form, 3.6 keeps
// everything and counts what it ignores; 3.5 loses the dark colour,
// two-colour timelines (kept as colour timelines of the light colour),
// clipping and point attachments with every key that names them. Then the
// whole rollback of 3.8 and 4.x files to those targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvane/rollback.h"
#include "rollback_internal.h"
#include "stages/to35.h"
#include "stages/to36.h"
#include "test_support.h"

namespace morvane {
namespace {

using testing::MustParse;

// The steps below 3.7 that a 3.7 file passes through to target.
void RollbackBelow37(TJSONObject& root, RollbackTarget target, RollbackWarnings& warnings) {
  // The start is a fixed 3.7 whatever version the document states, so a test document needs no
  // skeleton block. For the 3.7 and 3.8 targets no stage below may run, which the table checks
  // with inputs a stage would change or count.
  const Route route = RouteFor(SpineVersion{3, 7}, target);
  // The order is the route's and not this loop's. Both stages work on the same root and add to the
  // same warnings, so for a target that needs both the counts are the sum over the way down. A
  // stage of another kind is passed over.
  for (const Stage stage : route.Stages()) {
    if (stage == Stage::To36) RollbackTo36(root, warnings);
    if (stage == Stage::To35) RollbackTo35(root, warnings);
  }
}

// One row of the table: in is taken down to target, then both the document and the warnings must
// match. A row that expects no change still tests something, since its warnings say what was
// counted.
struct StageCase {
  const char* name;
  RollbackTarget target;
  std::string in;
  std::string out;  // empty: the same as in
  // Compared as a whole. A field that a row does not name has its default value, so a count that
  // turns up in the wrong field fails the row just as a wrong number does.
  RollbackWarnings warnings;
};

// Some inputs are shared between rows with different targets, so that one text shows what each
// target makes of it. The rows own copies of the strings, and the locals may go when the function
// returns.
std::vector<StageCase> StageCases() {
  // Mixes members that are true, false and absent, in the setup and in keys. Of the four
  // constraints and three IK keys only 4 are counted, and of the three events only 1, so a stage
  // that counted each entry would fail.
  const std::string ignoredBy36 =
      R"({"ik":[{"name":"a","compress":true},{"name":"b","stretch":true,"uniform":true},)"
      R"({"name":"c","uniform":true},{"name":"d","stretch":false}],)"
      R"("events":{"e":{"audio":"a.ogg","volume":0.5},"f":{"audio":""},"g":{"int":1}},)"
      R"("animations":{"run":{"ik":{"a":[{"compress":true},{"stretch":true},{"mix":0}]}}}})";
  // Slot s has both a clipping attachment and a plain one, t has only a point, and u has only a
  // plain one. The attachment keys of s name the plain one, then the clipping one, then none, so
  // each kind of key is tried beside the others.
  const std::string lostBy35 =
      R"({"slots":[{"name":"s","bone":"root","dark":"101010","attachment":"clip"},)"
      R"({"name":"t","bone":"root","attachment":"p"},{"name":"u","bone":"root","attachment":"r"}],)"
      R"("skins":{"default":{"s":{"clip":{"type":"clipping","end":"t","vertexCount":3,"vertices":[0,0,1,0,0,1]},)"
      R"("r":{"width":1,"height":1}},"t":{"p":{"type":"point","x":1}},"u":{"r":{"width":2,"height":2}}}},)"
      R"("animations":{"run":{"slots":{"s":{"attachment":[{"name":"r"},{"time":1,"name":"clip"},{"time":2,"name":null}]},)"
      R"("t":{"attachment":[{"name":"p"}]}},)"
      R"("deform":{"default":{"s":{"clip":[{"vertices":[1,1]}],"r":[{"vertices":[2,2]}]}}}}}})";
  // Keys and setup are treated differently: a setup slot loses its attachment member, while a key
  // stays at its time with the name null. The key at time 1 must stay, for without it the
  // attachment r shown at time 0 would remain until time 2. Slot t keeps an empty object in the
  // skin, and the deform keys of clip go while those of r stay.
  const std::string lostBy35Out =
      R"({"slots":[{"name":"s","bone":"root"},{"name":"t","bone":"root"},{"name":"u","bone":"root","attachment":"r"}],)"
      R"("skins":{"default":{"s":{"r":{"width":1,"height":1}},"t":{},"u":{"r":{"width":2,"height":2}}}},)"
      R"("animations":{"run":{"slots":{"s":{"attachment":[{"name":"r"},{"time":1,"name":null},{"time":2,"name":null}]},)"
      R"("t":{"attachment":[{"name":null}]}},)"
      R"("deform":{"default":{"s":{"r":[{"vertices":[2,2]}]}}}}}})";
  // For two-colour keys, light ff0000ff with dark 00ff00 becomes color ff0000ff, with time and
  // curve kept; an empty timeline is renamed and counted too, which gives 2. Where a slot has both
  // timelines, their order in the file decides: color 11111111 before light 22222222 leaves
  // 22222222, but light 44444444 before color 66666666 leaves 66666666. Transform constraints are
  // counted once each, so l, r and lr give 3 although lr sets both flags, and off gives none.
  return {
      {"3.6 keeps IK stretch and event audio and counts them", RollbackTarget::Spine36, ignoredBy36,
       "", RollbackWarnings{.ikStretch = 4, .eventAudio = 1}},
      {"3.5 counts them too", RollbackTarget::Spine35, ignoredBy36, "",
       RollbackWarnings{.ikStretch = 4, .eventAudio = 1}},
      {"3.7 is not this stage's", RollbackTarget::Spine37, lostBy35, "", {}},
      {"nor is 3.8", RollbackTarget::Spine38, ignoredBy36, "", {}},
      {"3.6 reads two-colour tint, clipping and points", RollbackTarget::Spine36, lostBy35, "", {}},
      {"3.5 loses clipping and points with the keys and setup attachments naming them",
       RollbackTarget::Spine35, lostBy35, lostBy35Out,
       RollbackWarnings{.darkSlots = 1, .clippingAttachments = 1, .pointAttachments = 1}},
      {"a name another skin keeps for the slot stays named", RollbackTarget::Spine35,
       R"({"slots":[{"name":"s","attachment":"x"}],"skins":{"default":{"s":{"x":{"type":"point"}}},)"
       R"("alt":{"s":{"x":{"width":1}}}},"animations":{"a":{"slots":{"s":{"attachment":[{"name":"x"}]}},)"
       R"("deform":{"default":{"s":{"x":[{}]}},"alt":{"s":{"x":[{}]}}}}}})",
       R"({"slots":[{"name":"s","attachment":"x"}],"skins":{"default":{"s":{}},)"
       R"("alt":{"s":{"x":{"width":1}}}},"animations":{"a":{"slots":{"s":{"attachment":[{"name":"x"}]}},)"
       R"("deform":{"default":{"s":{}},"alt":{"s":{"x":[{}]}}}}}})",
       RollbackWarnings{.pointAttachments = 1}},
      {"the same name in another slot is another attachment", RollbackTarget::Spine35,
       R"({"slots":[{"name":"s","attachment":"x"},{"name":"t","attachment":"x"}],)"
       R"("skins":{"default":{"s":{"x":{"type":"clipping"}},"t":{"x":{}}}}})",
       R"({"slots":[{"name":"s"},{"name":"t","attachment":"x"}],"skins":{"default":{"s":{},"t":{"x":{}}}}})",
       RollbackWarnings{.clippingAttachments = 1}},
      {"two-colour keys become colour keys of their light colour", RollbackTarget::Spine35,
       R"({"animations":{"a":{"slots":{"s":{"attachment":[{"name":null}],)"
       R"("twoColor":[{"light":"ff0000ff","dark":"00ff00","curve":[0.2,0,0.7,1]},{"time":1,"dark":"000000","light":"00000080"}]},)"
       R"("t":{"twoColor":[]}}}}})",
       R"({"animations":{"a":{"slots":{"s":{"attachment":[{"name":null}],)"
       R"("color":[{"color":"ff0000ff","curve":[0.2,0,0.7,1]},{"time":1,"color":"00000080"}]},)"
       R"("t":{"color":[]}}}}})",
       RollbackWarnings{.twoColorTimelines = 2}},
      {"beside a colour timeline the later one wins, as 3.6 applies them in order",
       RollbackTarget::Spine35,
       R"({"animations":{"a":{"slots":{"s":{"color":[{"color":"11111111"}],"twoColor":[{"light":"22222222","dark":"333333"}]},)"
       R"("t":{"twoColor":[{"light":"44444444","dark":"555555"}],"color":[{"color":"66666666"}]}}}}})",
       R"({"animations":{"a":{"slots":{"s":{"color":[{"color":"22222222"}]},)"
       R"("t":{"color":[{"color":"66666666"}]}}}}})",
       RollbackWarnings{.twoColorTimelines = 2}},
      // 3.5 applies every transform constraint as an absolute world one.
      {"3.5 counts local and relative transform constraints, and keeps them",
       RollbackTarget::Spine35,
       R"({"transform":[{"name":"w"},{"name":"l","local":true},{"name":"r","relative":true},)"
       R"({"name":"lr","local":true,"relative":true},{"name":"off","local":false,"relative":false}]})",
       "", RollbackWarnings{.transformModes = 3}},
      {"3.6 has them",
       RollbackTarget::Spine36,
       R"({"transform":[{"name":"l","local":true},{"name":"r","relative":true}]})",
       "",
       {}},
      {"what is not of the shape looked for is left alone",
       RollbackTarget::Spine35,
       R"({"slots":{"dark":1},"skins":[{"s":{"c":{"type":"clipping"}}}],"ik":{"stretch":true},)"
       R"("events":[{"audio":"a"}],"transform":{"local":true},"animations":{"a":{"slots":[1],"deform":[],"ik":{"x":{"stretch":true}}},"b":2}})",
       "",
       {}},
  };
}

// Each row is parsed, changed in place and written out again, and that text is compared with the
// expected one after it went through the same parser and writer.
TEST(To35Test, TheLastStageAlone) {
  for (const StageCase& c : StageCases()) {
    SCOPED_TRACE(c.name);
    // A new document for each row, since the stages change it in place and several rows share an
    // input text.
    TJSONDocumentPtr doc = MustParse(c.in);
    // Stops the test here on a null document, because the next steps dereference it.
    ASSERT_TRUE(doc);
    // Must start empty for each row, as the stages add to it and the counts of one row would show
    // up in the next.
    RollbackWarnings warnings;
    // The root is dereferenced as an object without a check, so each input in the table has to
    // have an object at its top.
    RollbackBelow37(*AsObject(doc->Root()), c.target, warnings);
    // Parsing both sides evens out the way the table's text is spelled, but the order of members
    // still counts: a color timeline put at another place in its slot would fail. For an empty out
    // the input is parsed afresh, because doc has already been changed.
    EXPECT_EQ(doc->Root()->ToJSON(), c.out.empty() ? MustParse(c.in)->Root()->ToJSON()
                                                   : MustParse(c.out)->Root()->ToJSON());
    // For the rows whose document stays as it was, this is what tells one target from another.
    EXPECT_EQ(warnings, c.warnings);
  }
}

// Path constraints that 3.6 and 3.5 pose otherwise: percent spacing under
// chainScale, or turning bones with the first at the path's start.
TEST(To35Test, PathConstraintsPosedOtherwiseAreCounted) {
  // Holds the members of a single path constraint, which the loop wraps into a document. The rows
  // go in near pairs that differ in one member, so each condition is seen to matter by itself.
  struct Case {
    const char* path;
    // At most 1, as there is one constraint. The defaults matter here: with no members at all the
    // constraint is counted, so an absent position is taken as 0 and an absent rotateMix as
    // turning. Setting rotateMix to 0 or position to 12 brings the count to 0.
    std::size_t counted;
  } cases[] = {
      {R"({"spacingMode":"percent","rotateMode":"chainScale","position":0.5})", 1},
      {R"({"spacingMode":"length","rotateMode":"chainScale","position":0.5})", 0},
      {R"({"spacingMode":"percent","rotateMode":"chain","position":0.5})", 0},
      {R"({})", 1},  // turns, from the path's start
      {R"({"position":0,"rotateMix":0.5})", 1},
      {R"({"rotateMix":0})", 0},
      {R"({"position":12})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Both targets must give the same number. If two stages on the way to 3.5 each counted the
    // constraint, 3.5 would report 2 where 3.6 reports 1.
    for (RollbackTarget target : {RollbackTarget::Spine36, RollbackTarget::Spine35}) {
      // The rotateMix row, for example, becomes {"path":[{"rotateMix":0}]}. Nothing else is in the
      // document, so the stages must also cope with missing bones, slots and animations.
      TJSONDocumentPtr doc = MustParse(std::string(R"({"path":[)") + c.path + "]}");
      RollbackWarnings warnings;
      RollbackBelow37(*AsObject(doc->Root()), target, warnings);
      // Only the warnings are checked; the other fields have their defaults, so no other kind of
      // loss may be reported for these constraints.
      EXPECT_EQ(warnings, RollbackWarnings{.pathSolver = c.counted});
    }
  }
}

// Sets the two options these tests vary and leaves the others at their defaults. Without relabel
// the output goes on stating the version of the input, which the expected texts below rely on.
RollbackOptions To(RollbackTarget target, bool relabel = false) {
  RollbackOptions options;
  options.target = target;
  options.relabel = relabel;
  return options;
}

// A 3.8 file with two-colour tint and clipping goes through the 3.8 to 3.7
// stage first: skins object, four-number curves, then the last stage.
TEST(To35Test, A38FileRolledBackTo36And35) {
  // Holds what both stages have to change: skins as a list, a curve given as the single number
  // 0.25, and a first key without a time. On the way down the curve becomes [0.25,0,1,1], the key
  // gets a time of 0, and the skins object ends up behind the animations.
  const std::string in =
      R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"}],)"
      R"("slots":[{"name":"s","bone":"root","dark":"000000","attachment":"c"}],)"
      R"("skins":[{"name":"default","attachments":{"s":{"c":{"type":"clipping","vertexCount":3,"vertices":[0,0,1,0,0,1]}}}}],)"
      R"("animations":{"a":{"slots":{"s":{"twoColor":[{"light":"ff0000ff","dark":"00ff00","curve":0.25},{"time":1,"light":"ffffffff","dark":"000000"}]}}}}})";
  // The two rows differ in relabel as well as in target: the 3.6 output still says 3.8.99, while
  // the 3.5 output says 3.5.51.
  struct Case {
    RollbackTarget target;
    bool relabel;
    std::string out;
    RollbackWarnings warnings;
  } cases[] = {
      {RollbackTarget::Spine36,
       false,
       R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"}],)"
       R"("slots":[{"name":"s","bone":"root","dark":"000000","attachment":"c"}],)"
       R"("animations":{"a":{"slots":{"s":{"twoColor":[{"light":"ff0000ff","dark":"00ff00","time":0,"curve":[0.25,0,1,1]},)"
       R"({"time":1,"light":"ffffffff","dark":"000000"}]}}}},)"
       R"("skins":{"default":{"s":{"c":{"type":"clipping","vertexCount":3,"vertices":[0,0,1,0,0,1]}}}}})",
       {}},
      {RollbackTarget::Spine35, true,
       R"({"skeleton":{"spine":"3.5.51"},"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],)"
       R"("animations":{"a":{"slots":{"s":{"color":[{"color":"ff0000ff","time":0,"curve":[0.25,0,1,1]},)"
       R"({"time":1,"color":"ffffffff"}]}}}},"skins":{"default":{"s":{}}}})",
       RollbackWarnings{.twoColorTimelines = 1, .darkSlots = 1, .clippingAttachments = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(OutputSuffix(c.target));
    // A new result for each target, so that neither outcome nor warnings can be left over from the
    // row before.
    RollbackResult result;
    // Goes in by the entry point that takes bytes, so reading the version, choosing the route,
    // running the stages and writing are tested together.
    const std::string out = RollbackBytes(in, result, To(c.target, c.relabel));
    EXPECT_EQ(result.outcome, RollbackOutcome::Written);
    // The written text is the compact JSON followed by one CR LF, which the expected document does
    // not contain and which is added here.
    EXPECT_EQ(out, MustParse(c.out)->Root()->ToJSON() + "\r\n");
    EXPECT_EQ(result.warnings, c.warnings);
    // Output has to be recognised for its target even where the version was not changed, as in the
    // 3.6 row, so the stated version cannot be the only sign.
    EXPECT_TRUE(IsRollbackOutput(out, c.target));
  }
}

// --relabel states the last editor of the target's line; 3.8 is never
// relabelled; 3.5 to 3.7 files are already in the older form for every
// target.
TEST(To35Test, LabelsAndVersions) {
  // The smallest document with a version: any other difference in the output would come from the
  // relabelling itself.
  const std::string in = R"({"skeleton":{"spine":"3.8.99"}})";
  const struct {
    RollbackTarget target;
    const char* label;
  } labels[] = {{RollbackTarget::Spine37, "3.7.94"},
                {RollbackTarget::Spine36, "3.6.53"},
                {RollbackTarget::Spine35, "3.5.51"}};
  for (const auto& l : labels) {
    RollbackResult result;
    // The whole text is compared, so for 3.6 it must be exactly {"skeleton":{"spine":"3.6.53"}}
    // and the line end, with no member added.
    EXPECT_EQ(RollbackBytes(in, result, To(l.target, true)),
              std::string(R"({"skeleton":{"spine":")") + l.label + "\"}}\r\n");
  }
}

// A 3.7 or 3.6 export is in the 3.7 form already: to an older target it
// goes through the last stage alone; at or below the target it is skipped.
TEST(To35Test, OlderExportsGoDownToAnOlderTarget) {
  // Only the tail of a document: it is joined behind the skeleton member, and its last brace
  // closes the root that the loop opens. The dark colour is the one thing in it that 3.5 has to
  // lose.
  const std::string body =
      R"("slots":[{"name":"s","bone":"root","dark":"000000"}],"skins":{"default":{"s":{}}}})";
  // Relabel stays off for these rows, so written output repeats the stated version even when the
  // target is older.
  const struct {
    const char* stated;
    RollbackTarget target;
    RollbackOutcome outcome;
    std::string out;  // written; empty when nothing is
    RollbackWarnings warnings;
  } cases[] = {
      {"3.7.94",
       RollbackTarget::Spine36,
       RollbackOutcome::Written,
       R"({"skeleton":{"spine":"3.7.94"},"slots":[{"name":"s","bone":"root","dark":"000000"}],"skins":{"default":{"s":{}}}})",
       {}},
      {"3.7.94", RollbackTarget::Spine35, RollbackOutcome::Written,
       R"({"skeleton":{"spine":"3.7.94"},"slots":[{"name":"s","bone":"root"}],"skins":{"default":{"s":{}}}})",
       RollbackWarnings{.darkSlots = 1}},
      {"3.6.53", RollbackTarget::Spine35, RollbackOutcome::Written,
       R"({"skeleton":{"spine":"3.6.53"},"slots":[{"name":"s","bone":"root"}],"skins":{"default":{"s":{}}}})",
       RollbackWarnings{.darkSlots = 1}},
      {"3.6.53", RollbackTarget::Spine36, RollbackOutcome::AlreadyOlderForm, "", {}},
      {"3.5.51", RollbackTarget::Spine36, RollbackOutcome::AlreadyOlderForm, "", {}},
      {"3.5.51", RollbackTarget::Spine35, RollbackOutcome::AlreadyOlderForm, "", {}},
      {"3.7.94", RollbackTarget::Spine37, RollbackOutcome::AlreadyOlderForm, "", {}},
      {"3.6.53", RollbackTarget::Spine38, RollbackOutcome::AlreadyOlderForm, "", {}},
  };
  for (const auto& c : cases) {
    // A failing row is named by version and suffix, for example "3.7.94 to 36".
    SCOPED_TRACE(std::string(c.stated) + " to " + std::string(OutputSuffix(c.target)));
    RollbackResult result;
    const std::string out = RollbackBytes(
        std::string(R"({"skeleton":{"spine":")") + c.stated + "\"}," + body, result, To(c.target));
    EXPECT_EQ(result.outcome, c.outcome);
    // A skipped file gives an empty string and not a copy of its input, so a caller has to look at
    // the outcome before using the text.
    EXPECT_EQ(out, c.out.empty() ? "" : c.out + "\r\n");
    // A skipped file must not report losses either: 3.6.53 to 3.6 has the dark colour in it and
    // still counts nothing.
    EXPECT_EQ(result.warnings, c.warnings);
  }
}

// A 4.x file goes 4.x -> 3.8 -> 3.7 -> 3.5: its two-colour keys end as
// colour keys, its clipping attachment is gone.
TEST(To35Test, A4xFileRolledBackTo35) {
  // Here the two-colour timeline has its 4.x name, rgba2. It has to be renamed on the way before
  // the last stage can turn it into a colour timeline.
  const std::string in =
      R"({"skeleton":{"spine":"4.2.22"},"bones":[{"name":"root"}],)"
      R"("slots":[{"name":"s","bone":"root","dark":"000000"}],)"
      R"("skins":[{"name":"default","attachments":{"s":{"c":{"type":"clipping","vertexCount":3,"vertices":[0,0,1,0,0,1]}}}}],)"
      R"("animations":{"a":{"slots":{"s":{"rgba2":[{"light":"ff0000ff","dark":"00ff00"}]}}}}})";
  RollbackResult result;
  const std::string out = RollbackBytes(in, result, To(RollbackTarget::Spine35));
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  // A plain search is enough, since the word stands in the input only as the slot's member and the
  // key's member, and both have to go.
  EXPECT_EQ(out.find("dark"), std::string::npos) << out;
  EXPECT_EQ(out.find("clipping"), std::string::npos) << out;
  // The input key has no time; the time of 0 is added on the way down, as in the 3.8 test above.
  EXPECT_NE(out.find(R"("color":[{"color":"ff0000ff","time":0}])"), std::string::npos) << out;
  // The parentheses are needed: without them the preprocessor would split the braces at their
  // commas into more macro arguments.
  EXPECT_EQ(result.warnings,
            (RollbackWarnings{.twoColorTimelines = 1, .darkSlots = 1, .clippingAttachments = 1}));
}

// The 3.6 stage reads again keys the 4.x stage kept as compact text in the
// arena; a mesh's packed numbers among them were read sixteen bytes at a
// time past the copy's end (AddressSanitizer told) until such copies got
// the read buffer's padding.
TEST(To35Test, KeysKeptInTheArenaAreReadAgainSafely) {
  // The deform key holds a number array of one element, the packed numbers meant above, with very
  // little text after it.
  const std::string in =
      R"({"skeleton":{"spine":"4.0"},"animations":{"v":{"bones":{"t":{"rotate":[{"value":83492},)"
      R"({"time":4}]}},"deform":{"d":{"i":{"l":[{"time":8,"vertices":[1]}]}}}}}})";
  // Pins the length of the text, so an edit that makes it longer or shorter stops the test before
  // the loop.
  ASSERT_EQ(in.size(), 158u);
  for (const RollbackTarget target : {RollbackTarget::Spine36, RollbackTarget::Spine35}) {
    RollbackResult result;
    const std::string out = RollbackBytes(in, result, To(target));
    EXPECT_EQ(result.outcome, RollbackOutcome::Written);
    // The key must come through both readings with its time and its single vertex number
    // unchanged.
    EXPECT_NE(out.find(R"("deform":{"d":{"i":{"l":[{"time":8,"vertices":[1]}]}}})"),
              std::string::npos)
        << out;
  }
}

// The suffix is the target's two version digits without the dot. The tests above also use it to
// name a failing row.
TEST(To35Test, OutputNames) {
  EXPECT_EQ(OutputSuffix(RollbackTarget::Spine37), "37");
  EXPECT_EQ(OutputSuffix(RollbackTarget::Spine38), "38");
  EXPECT_EQ(OutputSuffix(RollbackTarget::Spine36), "36");
  EXPECT_EQ(OutputSuffix(RollbackTarget::Spine35), "35");
}

}  // namespace
}  // namespace morvane
