// The 4.2 -> 4.1 stage alone: what 4.1 lacks is taken out or given its 4.1
// form, everything else stays number for number, and what 4.1 poses
// otherwise is made to pose as 4.2 does or counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "stages/to41.h"
#include "test_support.h"

namespace morvane {
namespace {

using testing::MustParse;

// One row for the stage: in, the text expected after it, and the warnings expected with it. The
// empty out is for rows where 4.1 reads the same data but may pose it otherwise.
struct Case {
  const char* name;
  std::string in;
  std::string out;  // empty: the same as in
  RollbackWarnings warnings;
};

// The expected entry for an animation that could not keep its length: amount is the length before
// and shorter the length after, so the sway row, whose only key was at 0.5, has 0.5 and 0.
NamedLoss Shorter(const char* animation, double was, double now) {
  NamedLoss loss;
  loss.kind = NamedLoss::Kind::ShorterAnimation;
  loss.names = {animation};
  loss.amount = was;
  loss.shorter = now;
  return loss;
}

// Of the constraints in turned, half, keyed and shear make up the 3. At a mix of 0.5 half turns by
// 95 degrees in 4.2 but by -85 in 4.1. At a mix of 1, whole ends at 190 or -170, which is the same
// angle, so it is not counted; keyed is, since its mix has keys. The offset of -20 brings near to
// 170, under half a turn. A shear of 200 at a mix of 0.3 wraps just as a rotation does.
std::vector<Case> Cases() {
  // Target t turned 190 degrees from bone b: 4.1 turns a local absolute
  // constraint the short way round (-170), 4.2 the long way.
  const std::string turned =
      R"({"bones":[{"name":"t","rotation":170},{"name":"b","rotation":-20}],"transform":[)"
      R"({"name":"half","local":true,"bones":["b"],"target":"t","mixRotate":0.5},)"
      R"({"name":"whole","local":true,"bones":["b"],"target":"t"},)"
      R"({"name":"none","local":true,"bones":["b"],"target":"t","mixRotate":0,"mixShearY":0.5},)"
      R"({"name":"relative","local":true,"relative":true,"bones":["b"],"target":"t","mixRotate":0.5},)"
      R"({"name":"world","bones":["b"],"target":"t","mixRotate":0.5},)"
      R"({"name":"near","local":true,"bones":["b"],"target":"t","rotation":-20,"mixRotate":0.5},)"
      R"({"name":"keyed","local":true,"bones":["b"],"target":"t","mixShearY":0},)"
      R"({"name":"shear","local":true,"bones":["b"],"target":"t","shearY":200,"mixRotate":0,"mixShearY":0.3}],)"
      R"("animations":{"a":{"transform":{"keyed":[{"mixRotate":1}]}}}})";
  // Without physics f at order 1, t moves from 2 to 1. Where a and b share order 0, b goes to 4,
  // past the orders 0 to 3 that four constraints use. Removed keys reach time 3 in run, so the
  // last rotate key, 20 at time 1, is repeated there. Its curve must go first, or it would bend
  // the value between two equal keys. For leg, mix 0 is also written into the key that has none,
  // as a missing mix would mean full strength; arm has one bone and keeps its mix.
  return {
      {"the version is one the 4.1 readers take; the physics scale goes",
       R"({"skeleton":{"hash":"h","spine":"4.2.43","referenceScale":100,"fps":30,"audio":"a"}})",
       R"({"skeleton":{"hash":"h","spine":"4.1.54","fps":30,"audio":"a"}})",
       {}},
      {"a file without 4.2's data keeps every other number, curves too",
       R"({"skeleton":{"spine":"4.2.43"},"bones":[{"name":"root","transform":"noScale","x":1.50}],)"
       R"("ik":[{"name":"k","order":3,"bones":["root"],"target":"root","mix":0.25}],)"
       R"("animations":{"a":{"bones":{"root":{"translate":[{"x":1,"curve":[0.1,1,0.2,3,0.1,0,0.3,0]},)"
       R"({"time":0.5,"x":3}]}},"ik":{"k":[{"mix":0.5}]}}}})",
       R"({"skeleton":{"spine":"4.1.54"},"bones":[{"name":"root","transform":"noScale","x":1.50}],)"
       R"("ik":[{"name":"k","order":3,"bones":["root"],"target":"root","mix":0.25}],)"
       R"("animations":{"a":{"bones":{"root":{"translate":[{"x":1,"curve":[0.1,1,0.2,3,0.1,0,0.3,0]},)"
       R"({"time":0.5,"x":3}]}},"ik":{"k":[{"mix":0.5}]}}}})",
       {}},
      {"bones name their inheritance as 4.1 does; the editor's icons and visibility go",
       R"({"bones":[{"name":"a","inherit":"noScale","icon":"star","visible":false},{"name":"b"}],)"
       R"("slots":[{"name":"s","bone":"a","visible":false,"attachment":"x"}]})",
       R"({"bones":[{"name":"a","transform":"noScale"},{"name":"b"}],)"
       R"("slots":[{"name":"s","bone":"a","attachment":"x"}]})",
       {}},
      {"physics goes with the skins' lists of it, and the orders close up behind it",
       R"({"ik":[{"name":"a","order":0}],"transform":[{"name":"t","order":2}],"path":[{"name":"p","order":9}],)"
       R"("physics":[{"name":"f","order":1,"bone":"b"}],"skins":[{"name":"default","physics":["f"],"attachments":{}}]})",
       R"({"ik":[{"name":"a","order":0}],"transform":[{"name":"t","order":1}],"path":[{"name":"p","order":9}],)"
       R"("skins":[{"name":"default","attachments":{}}]})",
       RollbackWarnings{.physics = 1}},
      {"a second constraint of a taken order, which 4.2 never applies, is put past the rest",
       R"({"ik":[{"name":"a","order":0},{"name":"b","order":0}],"transform":[{"name":"t","order":2},{"name":"u","order":4}],)"
       R"("physics":[{"name":"f","order":1,"bone":"x"}]})",
       R"({"ik":[{"name":"a","order":0},{"name":"b","order":4}],"transform":[{"name":"t","order":1},{"name":"u","order":2}]})",
       RollbackWarnings{.physics = 1}},
      {"without physics, orders 4.2 skips are left for 4.1 to skip too",
       R"({"ik":[{"name":"a","order":1}],"transform":[{"name":"t","order":5}]})",
       "",
       {}},
      {"inherit and physics keys go; the animation keeps its length with a repeated last key",
       R"({"animations":{"run":{"bones":{"b":{"rotate":[{"value":10},{"time":1,"value":20}],)"
       R"("inherit":[{"time":2,"inherit":"noScale"}]},"c":{"inherit":[{"inherit":"normal"}]}},)"
       R"("physics":{"f":{"mix":[{"time":3,"value":0}]},"":{"reset":[{"time":0.5}]}}}}})",
       R"({"animations":{"run":{"bones":{"b":{"rotate":[{"value":10},{"time":1,"value":20},{"time":3,"value":20}]}}}}})",
       RollbackWarnings{.inheritTimelines = 2}},
      {"a kept timeline's last curve goes before its last key is repeated",
       R"({"animations":{"run":{"bones":{"b":{"rotate":[{"value":10},{"time":1,"value":20,"curve":[1.2,60,1.8,60]}]}},)"
       R"("physics":{"f":{"mix":[{"time":2,"value":0}]}}},)"
       R"("idle":{"bones":{"b":{"rotate":[{"value":10},{"time":1,"value":20,"curve":[1.2,60,1.8,60]}]}}}}})",
       R"({"animations":{"run":{"bones":{"b":{"rotate":[{"value":10},{"time":1,"value":20},{"time":2,"value":20}]}}},)"
       R"("idle":{"bones":{"b":{"rotate":[{"value":10},{"time":1,"value":20,"curve":[1.2,60,1.8,60]}]}}}}})",
       {}},
      {"an animation of physics keys alone is empty now, and says so",
       R"({"animations":{"sway":{"physics":{"":{"wind":[{"time":0.5,"value":1}]}}},"idle":{}}})",
       R"({"animations":{"sway":{},"idle":{}}})",
       RollbackWarnings{.named = {Shorter("sway", 0.5, 0)}}},
      // 4.2 leaves a two-bone chain alone where a bone inherits other than
      // normally; 4.1 would bend it.
      {"a two-bone IK 4.2 never applies is held at a mix of 0, setup and keys",
       R"({"bones":[{"name":"root"},{"name":"up","parent":"root"},{"name":"low","parent":"up","inherit":"noScale"},)"
       R"({"name":"one","parent":"root","inherit":"onlyTranslation"},{"name":"top","parent":"root"},{"name":"end","parent":"top"}],)"
       R"("ik":[{"name":"leg","bones":["up","low"],"target":"root","mix":0.5},{"name":"arm","bones":["one"],"target":"root"},)"
       R"({"name":"neck","bones":["top","end"],"target":"root"}],)"
       R"("animations":{"a":{"ik":{"leg":[{"mix":1,"curve":[0,1,0.5,0,0,0,0.5,0]},{"time":1,"softness":2}],)"
       R"("arm":[{"mix":0.2}]}},"b":{"ik":{"leg":[{"time":1,"mix":1}]}}}})",
       R"({"bones":[{"name":"root"},{"name":"up","parent":"root"},{"name":"low","parent":"up","transform":"noScale"},)"
       R"({"name":"one","parent":"root","transform":"onlyTranslation"},{"name":"top","parent":"root"},{"name":"end","parent":"top"}],)"
       R"("ik":[{"name":"leg","bones":["up","low"],"target":"root","mix":0},{"name":"arm","bones":["one"],"target":"root"},)"
       R"({"name":"neck","bones":["top","end"],"target":"root"}],)"
       R"("animations":{"a":{"ik":{"leg":[{"mix":0},{"time":1,"softness":2,"mix":0}],"arm":[{"mix":0.2}]}},)"
       R"("b":{"ik":{"leg":[{"time":1,"mix":0}]}}}})",
       {}},
      {"local absolute constraints turned past half a turn at a mix between 0 and 1, or keyed",
       turned, "", RollbackWarnings{.localRotationWrap = 3}},
  };
}

// Runs this one stage on each row by itself, so that no later stage can hide or repeat what it
// does.
TEST(To41Test, EachFactOfTheStep) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Parsed anew for each row, since the stage changes the document in place.
    TJSONDocumentPtr doc = MustParse(c.in);
    // Ends the test on a null document, which the lines below would dereference.
    ASSERT_TRUE(doc);
    // New for each row, since the stage adds to the counts and names it is given.
    RollbackWarnings warnings;
    RollbackTo41(*AsObject(doc->Root()), warnings);
    // Compared as text after the same parser and writer, so the order of members counts too: the
    // transform member has to stand where inherit stood.
    EXPECT_EQ(doc->Root()->ToJSON(), MustParse(c.out.empty() ? c.in : c.out)->Root()->ToJSON());
    // Checked for each row, also where the document is right, so that a loss reported without need
    // fails: the curve row keeps its length and must name no shorter animation.
    EXPECT_EQ(warnings, c.warnings);
  }
}

// What no 4.2 reader takes is refused, not guessed at.
TEST(To41Test, MembersOfTheWrongKindAreRefused) {
  // The wrong kinds are an object for the list of physics constraints, a string for a bone's
  // rotation, and a list for an animation's bones, so setup and animation are both covered.
  for (const char* in : {R"({"physics":{"f":{}}})", R"({"bones":[{"name":"a","rotation":"x"}]})",
                         R"({"animations":{"a":{"bones":[1]}}})"}) {
    SCOPED_TRACE(in);
    TJSONDocumentPtr doc = MustParse(in);
    RollbackWarnings warnings;
    // The text parses, so the exception has to come from the stage. What the document looks like
    // after the throw is not checked, and a caller should not count on it being unchanged.
    EXPECT_THROW(RollbackTo41(*AsObject(doc->Root()), warnings), EJSONException);
  }
}

}  // namespace
}  // namespace morvane
