// The 4.1 -> 4.0 stage alone: sequences become frame attachments and
// attachment keys, the animations' deform keys move back to "deform",
// everything else stays number for number, and what 4.0 poses otherwise
// is counted or named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "stages/to40.h"
#include "test_support.h"

namespace morvane {
namespace {

using testing::MustParse;

// One row for the stage: in is changed in place, then the text and the warnings are both compared.
// An empty out means the stage may count or name a loss but must leave the document alone.
struct Case {
  const char* name;
  std::string in;
  std::string out;  // empty: the same as in
  RollbackWarnings warnings;
};

// The expected entry for one constraint: the constraint's name comes first and the bone whose
// scale comes near 0 second. That bone need not be the direct parent, as deep is two levels below
// thin.
NamedLoss NearSingular(const char* ik, const char* bone) {
  NamedLoss loss;
  loss.kind = NamedLoss::Kind::IkNearSingular;
  loss.names = {ik, bone};
  return loss;
}

// In the IK row, own is not named although it moves thin itself, because only the bones above the
// constrained one matter. For flipped, the keys 1 and -1 are both far from 0, but the way between
// them crosses it. In the scale row y and the key of keyed give 2; none leaves mixScaleY out
// beside a mixScaleX of 0, and both leaves the two out, so neither is counted.
std::vector<Case> Cases() {
  // In the sequence row, count 3 and digits 2 give the paths a01, a02 and a03. The first frame
  // keeps the name a, so the setup slot still finds it. With a delay of 0.5 the frame changes at
  // 0.5, 1 and 1.5, each written 0.0000025 early; the second key then holds index 1, which is a02,
  // from exactly 1.5.
  return {
      {"the version is one a 4.0 loader takes; other numbers and curves stay",
       R"({"skeleton":{"hash":"h","spine":"4.1.54"},"bones":[{"name":"root","scaleX":0.50}],)"
       R"("animations":{"a":{"bones":{"root":{"rotate":[{"value":1,"curve":[0.1,1,0.2,3]},{"time":0.5,"value":3}]}}}}})",
       R"({"skeleton":{"hash":"h","spine":"4.0.64"},"bones":[{"name":"root","scaleX":0.50}],)"
       R"("animations":{"a":{"bones":{"root":{"rotate":[{"value":1,"curve":[0.1,1,0.2,3]},{"time":0.5,"value":3}]}}}}})",
       {}},
      {"linked meshes say deform, false too",
       R"({"skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","uvs":[0,0,1,0,0,1],)"
       R"("triangles":[0,1,2],"vertices":[0,0,1,0,0,1],"hull":3},"l":{"type":"linkedmesh","parent":"m","timelines":false}}}}]})",
       R"({"skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","uvs":[0,0,1,0,0,1],)"
       R"("triangles":[0,1,2],"vertices":[0,0,1,0,0,1],"hull":3},"l":{"type":"linkedmesh","parent":"m","deform":false}}}}]})",
       {}},
      {"a sequence is one attachment per frame and its keys attachment keys",
       R"({"slots":[{"name":"s","bone":"root","attachment":"a"}],)"
       R"("skins":[{"name":"default","attachments":{"s":{"a":{"width":10,"height":10,"sequence":{"count":3,"digits":2}}}}}],)"
       R"("animations":{"run":{"attachments":{"default":{"s":{"a":{"sequence":[{"mode":"loop","delay":0.5},)"
       R"({"time":1.5,"index":1}]}}}}}}})",
       R"({"slots":[{"name":"s","bone":"root","attachment":"a"}],)"
       R"("skins":[{"name":"default","attachments":{"s":{"a":{"width":10,"height":10,"path":"a01"},)"
       R"("a02":{"width":10,"height":10,"path":"a02"},"a03":{"width":10,"height":10,"path":"a03"}}}}],)"
       // Each change a little before its time, as the runtime's frame count
       // rounds (the 4.x -> 3.8 stage's keys); the loop is back at its first
       // frame just before the hold.
       R"("animations":{"run":{"slots":{"s":{"attachment":[{"name":"a"},{"time":0.4999975,"name":"a02"},)"
       R"({"time":0.9999975,"name":"a03"},{"time":1.4999975,"name":"a"},{"time":1.5,"name":"a02"}]}}}}})",
       {}},
      {"deform keys move from attachments to deform as they are",
       R"({"animations":{"a":{"slots":{"s":{"rgba":[{"color":"ffffffff"}]}},)"
       R"("attachments":{"default":{"s":{"m":{"deform":[{"time":0.25,"offset":2,"vertices":[1.50,2]}]}}}}}}})",
       R"({"animations":{"a":{"slots":{"s":{"rgba":[{"color":"ffffffff"}]}},)"
       R"("deform":{"default":{"s":{"m":[{"time":0.25,"offset":2,"vertices":[1.50,2]}]}}}}}})",
       {}},
      {"attachment keys without a name name none",
       R"({"animations":{"a":{"slots":{"s":{"attachment":[{"time":0.5},{"time":1,"name":"x"}]}}}}})",
       R"({"animations":{"a":{"slots":{"s":{"attachment":[{"time":0.5,"name":null},{"time":1,"name":"x"}]}}}}})",
       {}},
      // 4.1 takes the inverse of a matrix within 0.0001 of singular as 0.
      {"IK below a bone whose scale comes near 0, in the setup or between keys",
       R"({"bones":[{"name":"root"},{"name":"thin","parent":"root","scaleY":0.005},{"name":"c","parent":"thin"},)"
       R"({"name":"d","parent":"c"},{"name":"flip","parent":"root"},{"name":"e","parent":"flip"},{"name":"f","parent":"root"}],)"
       R"("ik":[{"name":"deep","bones":["d"],"target":"root"},{"name":"own","bones":["thin"],"target":"root"},)"
       R"({"name":"flipped","bones":["e"],"target":"root"},{"name":"fine","bones":["f"],"target":"root"}],)"
       R"("animations":{"a":{"bones":{"flip":{"scalex":[{"value":1},{"time":1,"value":-1}]},"f":{"scale":[{"x":2}]}}}}})",
       "",
       RollbackWarnings{.named = {NearSingular("deep", "thin"), NearSingular("flipped", "flip")}}},
      {"transform constraints that scale y alone, in the setup or a key",
       R"({"transform":[{"name":"y","mixRotate":0,"mixX":0,"mixScaleX":0,"mixScaleY":0.5,"mixShearY":0},)"
       R"({"name":"none","mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0},)"
       R"({"name":"both","mixRotate":0,"mixX":0,"mixShearY":0},{"name":"keyed"}],)"
       R"("animations":{"a":{"transform":{"keyed":[{"mixRotate":0,"mixX":0,"mixScaleX":0,"mixScaleY":1,"mixShearY":0}]}}}})",
       "", RollbackWarnings{.scaleYOnlyMix = 2}},
  };
}

// Runs the stage directly and not by a route, so the expected texts show this step's changes
// alone.
TEST(To40Test, EachFactOfTheStep) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TJSONDocumentPtr doc = MustParse(c.in);
    // Ends the test on a null document, which the next lines would dereference.
    ASSERT_TRUE(doc);
    // New for each row, because the stage adds to what is already there.
    RollbackWarnings warnings;
    RollbackTo40(*AsObject(doc->Root()), warnings);
    // Both texts go through the same parser and writer, so spacing in the table does not matter
    // but the order of members does.
    EXPECT_EQ(doc->Root()->ToJSON(), MustParse(c.out.empty() ? c.in : c.out)->Root()->ToJSON());
    EXPECT_EQ(warnings, c.warnings);
  }
}

// The stage has to throw on these and not skip them, unlike the last stage for 3.5, which leaves
// members of an unexpected shape alone.
TEST(To40Test, MembersOfTheWrongKindAreRefused) {
  // Three places where the kind is wrong: a list for an animation's attachments, an object where
  // the list of deform keys belongs, and a string for a bone's scale.
  for (const char* in :
       {R"({"animations":{"a":{"attachments":[1]}}})",
        R"({"animations":{"a":{"attachments":{"default":{"s":{"m":{"deform":{}}}}}}}})",
        R"({"bones":[{"name":"a","scaleX":"x"}]})"}) {
    SCOPED_TRACE(in);
    TJSONDocumentPtr doc = MustParse(in);
    RollbackWarnings warnings;
    // The inputs are valid JSON, so the error has to come from the stage. Another type of
    // exception fails the test as well.
    EXPECT_THROW(RollbackTo40(*AsObject(doc->Root()), warnings), EJSONException);
  }
}

}  // namespace
}  // namespace morvane
