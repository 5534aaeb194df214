// The rollback of a parsed skeleton: skins, path timelines and the walk over
// the animations.
#include <gtest/gtest.h>

#include <string>

#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "rollback_internal.h"
#include "stages/to37/to37.h"
#include "test_support.h"

namespace morvane {
namespace {

using testing::RollSkeleton;

// One row of a table: `before` goes through the rollback, and the text that comes out must equal
// `after` character for character, so the order of members and the spelling of numbers and escapes
// count too.
struct SkeletonCase {
  const char* what;
  const char* before;
  const char* after;
};

// The check is an EXPECT, not an ASSERT, so one failing row doesn't hide the rows after it.
void ExpectRolled(const SkeletonCase* begin, const SkeletonCase* end) {
  for (const SkeletonCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    EXPECT_EQ(RollSkeleton(c->before), c->after);
  }
}

// An array is taken out of its place and an object is added behind the last root member: a, skins,
// animations, b comes out as a, animations, b, skins. A skin gives its name as the key and its
// attachments as the value; other members such as `list` or `bones` are dropped. An object, string
// or null stays where it was.
TEST(SkinsRollback, ArrayBecomesObjectAtTheEnd) {
  // Names that aren't strings are turned into text, so 1.50 gives the key 1.5. An object or array
  // as name counts like an empty one, and that skin is left out without an error. Two skins of one
  // name both survive, so the result can hold a key twice. Only the first skins member is
  // converted, which leaves a second array ahead of the new object.
  const SkeletonCase cases[] = {
      {"two skins among other members",
       R"({"a":1,"skins":[{"name":"default","attachments":{"s":{}}},{"name":"red","list":[1],"attachments":{"t":{}}}],"animations":{},"b":2})",
       R"({"a":1,"animations":{},"b":2,"skins":{"default":{"s":{}},"red":{"t":{}}}})"},
      {"empty array", R"({"skins":[],"x":1})", R"({"x":1,"skins":{}})"},
      {"already an object stays in place", R"({"skins":{"default":{}},"x":1})",
       R"({"skins":{"default":{}},"x":1})"},
      {"a string stays", R"({"skins":"none","x":1})", R"({"skins":"none","x":1})"},
      {"null stays", R"({"skins":null,"x":1})", R"({"skins":null,"x":1})"},
      {"no skins", R"({"bones":[{"name":"root"}]})", R"({"bones":[{"name":"root"}]})"},
      {"empty name leaves the skin out",
       R"({"skins":[{"name":"","attachments":{"a":1}},{"name":"b","attachments":{}}]})",
       R"({"skins":{"b":{}}})"},
      {"repeated names kept in order",
       R"({"skins":[{"name":"a","attachments":{"x":1}},{"name":"a","attachments":{"y":2}}]})",
       R"({"skins":{"a":{"x":1},"a":{"y":2}}})"},
      {"skin without attachments", R"({"skins":[{"name":"a"}]})", R"({"skins":{"a":{}}})"},
      {"skin without attachments among others",
       R"({"skins":[{"name":"a","bones":["b"]},{"name":"c","attachments":{"s":{}}}]})",
       R"({"skins":{"a":{},"c":{"s":{}}}})"},
      {"attachments of any kind move over", R"({"skins":[{"name":"a","attachments":[1,"x"]}]})",
       R"({"skins":{"a":[1,"x"]}})"},
      {"number name", R"({"skins":[{"name":5,"attachments":{}}]})", R"({"skins":{"5":{}}})"},
      {"number name written afresh", R"({"skins":[{"name":1.50,"attachments":{}}]})",
       R"({"skins":{"1.5":{}}})"},
      {"literal names",
       R"({"skins":[{"name":true,"attachments":1},{"name":false,"attachments":2},{"name":null,"attachments":3}]})",
       R"({"skins":{"true":1,"false":2,"null":3}})"},
      {"object name leaves the skin out",
       R"({"skins":[{"name":{},"attachments":1},{"name":[],"attachments":2}]})", R"({"skins":{}})"},
      {"escaped name", R"({"skins":[{"name":"r\u00e9d\/x","attachments":{}}]})",
       R"({"skins":{"r\u00E9d\/x":{}}})"},
      {"first of repeated names in a skin",
       R"({"skins":[{"name":"a","name":"b","attachments":1,"attachments":2}]})",
       R"({"skins":{"a":1}})"},
      {"name case matters", R"({"skins":[{"Name":"a","name":"b","attachments":{}}]})",
       R"({"skins":{"b":{}}})"},
      {"only the first skins member",
       R"({"skins":[{"name":"a","attachments":{}}],"x":1,"skins":[{"name":"b"}]})",
       R"({"x":1,"skins":[{"name":"b"}],"skins":{"a":{}}})"},
      {"skins inside animations untouched",
       R"({"animations":{"skins":[{"name":"a","attachments":{}}]}})",
       R"({"animations":{"skins":[{"name":"a","attachments":{},"time":0}]}})"},
  };
  ExpectRolled(std::begin(cases), std::end(cases));
}

// A missing name ends the whole rollback, unlike an empty one, which just drops its skin. Elements
// that are no objects, such as 5 or null, fail with the same message, and a valid skin ahead of
// the bad one doesn't help.
TEST(SkinsRollback, SkinWithoutNameStopsTheRollback) {
  const char* cases[] = {
      R"({"skins":[{"attachments":{}}]})",
      R"({"skins":[{"name":"a","attachments":{}},{}]})",
      R"({"skins":[5]})",
      R"({"skins":["default"]})",
      R"({"skins":[null]})",
      R"({"skins":[[{"name":"a"}]]})",
      R"({"skins":[{"Name":"a","attachments":{}}]})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto doc = testing::MustParse(text);
    // The stage works on the tree that `doc` holds, so a text that didn't parse has to end the
    // test before Root() is used.
    ASSERT_TRUE(doc);
    RollbackWarnings warnings;
    EXPECT_THROW_MSG(RollbackTo37(*AsObject(doc->Root()), warnings), EJSONException,
                     "Value 'name' not found");
  }
}

// The rename reaches exactly one level: a member of an animation that is an object. The same name
// on a bone, a constraint, an animation or a root member is left alone. Place and value are kept,
// whatever kind the value is. If the animation already has a `paths` member, before or after,
// nothing is renamed, so no second member of that name arises.
TEST(PathTimelines, RenamedToPathsInEachAnimation) {
  // The rows pass through the keyframe step as well, so a renamed timeline's keys gain their
  // missing time. In the last row curve 0.25 and c2 0.5 become [0.25,0.5,1,1], because the absent
  // c3 and c4 count as 1.
  const SkeletonCase cases[] = {
      {"renamed where it stands",
       R"({"animations":{"run":{"bones":{},"path":{"c":{"position":[{"position":5}]}},"slots":{}}}})",
       R"({"animations":{"run":{"bones":{},"paths":{"c":{"position":[{"position":5,"time":0}]}},"slots":{}}}})"},
      {"every animation", R"({"animations":{"a":{"path":{}},"b":{"x":{},"path":{}}}})",
       R"({"animations":{"a":{"paths":{}},"b":{"x":{},"paths":{}}}})"},
      {"paths already there after", R"({"animations":{"run":{"path":{},"paths":{}}}})",
       R"({"animations":{"run":{"path":{},"paths":{}}}})"},
      {"paths already there before", R"({"animations":{"run":{"paths":{},"path":{}}}})",
       R"({"animations":{"run":{"paths":{},"path":{}}}})"},
      {"bone named path", R"({"animations":{"run":{"bones":{"path":{"rotate":[{}]}}}}})",
       R"({"animations":{"run":{"bones":{"path":{"rotate":[{"time":0,"angle":0}]}}}}})"},
      {"constraint named path", R"({"animations":{"run":{"path":{"path":{"mix":[{}]}}}}})",
       R"({"animations":{"run":{"paths":{"path":{"mix":[{"time":0}]}}}}})"},
      {"animation named path", R"({"animations":{"path":{"path":{}}}})",
       R"({"animations":{"path":{"paths":{}}}})"},
      {"root path list untouched",
       R"({"path":[{"name":"p","bones":["b"]}],"animations":{"run":{"path":{}}}})",
       R"({"path":[{"name":"p","bones":["b"]}],"animations":{"run":{"paths":{}}}})"},
      {"root path without animations", R"({"path":[{"name":"p"}]})", R"({"path":[{"name":"p"}]})"},
      {"name case matters", R"({"animations":{"run":{"Path":{}}}})",
       R"({"animations":{"run":{"Path":{}}}})"},
      {"escaped name", R"({"animations":{"run":{"p\u0061th":{}}}})",
       R"({"animations":{"run":{"paths":{}}}})"},
      {"any value", R"({"animations":{"run":{"path":5}}})",
       R"({"animations":{"run":{"paths":5}}})"},
      {"animation that is an array", R"({"animations":{"run":[{"path":{}}]}})",
       R"({"animations":{"run":[{"path":{},"time":0}]}})"},
      {"only the first animations member",
       R"({"animations":{"a":{"path":{}}},"animations":{"b":{"path":{},"rotate":[{}]}}})",
       R"({"animations":{"a":{"paths":{}}},"animations":{"b":{"path":{},"rotate":[{}]}}})"},
      {"path keyframes rolled back",
       R"({"animations":{"a":{"path":{"c":{"mix":[{"time":0.5,"curve":0.25,"c2":0.5}],"spacing":[{}]}}}}})",
       R"({"animations":{"a":{"paths":{"c":{"mix":[{"time":0.5,"curve":[0.25,0.5,1,1]}],"spacing":[{"time":0}]}}}}})"},
  };
  ExpectRolled(std::begin(cases), std::end(cases));
}

// Below the animations the walk goes by shape: it enters objects at any depth and treats objects
// that sit directly in an array as keyframes. It doesn't enter a keyframe, so `offsets` keeps its
// elements, and it passes over scalars and arrays inside an array.
TEST(KeyframeWalk, VisitsEveryKeyframeByShape) {
  // The member that holds the array decides the defaults: rotate gets time 0 and angle 0, scale
  // gets time 0, x 1 and y 1, the other names here get time 0. Missing members are added at the
  // end. A numeric curve moves there too: curve 0.5 with c4 0.5 comes back last as [0.5,0,1,0.5],
  // with 0 for c2 and 1 for c3.
  const SkeletonCase cases[] = {
      {"object named curve is descended into",
       R"({"animations":{"curve":{"bones":{"b":{"rotate":[{}]}}}}})",
       R"({"animations":{"curve":{"bones":{"b":{"rotate":[{"time":0,"angle":0}]}}}}})"},
      {"object holding a curve member is descended into",
       R"({"animations":{"a":{"bones":{"b":{"curve":1,"scale":[{}]}}}}})",
       R"({"animations":{"a":{"bones":{"b":{"curve":1,"scale":[{"time":0,"x":1,"y":1}]}}}}})"},
      {"rotate at any depth",
       R"({"animations":{"a":{"x":{"y":{"z":{"rotate":[{"angle":5},{}]}}}}}})",
       R"({"animations":{"a":{"x":{"y":{"z":{"rotate":[{"angle":5,"time":0},{"time":0,"angle":0}]}}}}}})"},
      {"name of the member holding the array decides",
       R"({"animations":{"a":{"rotate":{"x":[{}]},"scale":{"scale":[{}]}}}})",
       R"({"animations":{"a":{"rotate":{"x":[{"time":0}]},"scale":{"scale":[{"time":0,"x":1,"y":1}]}}}})"},
      {"keyframes inside keyframes untouched",
       R"({"animations":{"a":{"drawOrder":[{"offsets":[{"slot":"s","offset":1}]}]}}})",
       R"({"animations":{"a":{"drawOrder":[{"offsets":[{"slot":"s","offset":1}],"time":0}]}}})"},
      {"deform and events",
       R"({"animations":{"a":{"deform":{"default":{"slot":{"mesh":[{"vertices":[1,2],"curve":0.5,"c4":0.5},{"time":1}]}}},"events":[{"name":"e"}]}}})",
       R"({"animations":{"a":{"deform":{"default":{"slot":{"mesh":[{"vertices":[1,2],"time":0,"curve":[0.5,0,1,0.5]},{"time":1}]}}},"events":[{"name":"e","time":0}]}}})"},
      {"array inside an array left alone", R"({"animations":{"a":{"t":[[{}],{}]}}})",
       R"({"animations":{"a":{"t":[[{}],{"time":0}]}}})"},
      {"scalar elements left alone", R"({"animations":{"a":{"t":[1,"x",null,true,{}]}}})",
       R"({"animations":{"a":{"t":[1,"x",null,true,{"time":0}]}}})"},
      {"scalar members left alone", R"({"animations":{"a":{"n":1,"s":"x","z":null,"f":false}}})",
       R"({"animations":{"a":{"n":1,"s":"x","z":null,"f":false}}})"},
      {"animations as an array", R"({"animations":[{},[]]})", R"({"animations":[{"time":0},[]]})"},
      {"animations as a number", R"({"animations":5})", R"({"animations":5})"},
      {"empty containers", R"({"animations":{"a":{},"b":{"t":[]},"c":[]}})",
       R"({"animations":{"a":{},"b":{"t":[]},"c":[]}})"},
      {"only the first animations member",
       R"({"animations":{"a":{"rotate":[{}]}},"animations":{"b":{"rotate":[{}]}}})",
       R"({"animations":{"a":{"rotate":[{"time":0,"angle":0}]}},"animations":{"b":{"rotate":[{}]}}})"},
      {"escaped animations name", R"({"anim\u0061tions":{"a":{"rotate":[{}]}}})",
       R"({"animations":{"a":{"rotate":[{"time":0,"angle":0}]}}})"},
      {"animations name case matters", R"({"Animations":{"a":{"rotate":[{}]}}})",
       R"({"Animations":{"a":{"rotate":[{}]}}})"},
      {"keyframe-like objects outside animations untouched",
       R"({"bones":[{"name":"b"}],"rotate":[{}],"animations":{}})",
       R"({"bones":[{"name":"b"}],"rotate":[{}],"animations":{}})"},
      {"every keyframe of a long timeline",
       R"({"animations":{"a":{"rotate":[{},{"time":1},{"angle":2},{"curve":0.5}]}}})",
       R"({"animations":{"a":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":0},{"angle":2,"time":0},{"time":0,"angle":0,"curve":[0.5,0,1,1]}]}}})"},
  };
  ExpectRolled(std::begin(cases), std::end(cases));
}

// A keyframe value that can't be converted throws, and the exception has to reach the caller with
// its kind and message unchanged.
TEST(KeyframeWalk, ErrorsPassThrough) {
  struct Case {
    const char* text;
    testing::Raised raised;
  };
  // The last row holds two errors, and its animations stand ahead of its skins in the text. The
  // missing name is still the one reported, so the order of the steps doesn't follow the order of
  // the members.
  const Case cases[] = {
      {R"({"animations":{"a":{"t":[{"curve":0.5,"c2":"abc"}]}}})",
       {"EConvertError", "'abc' is not a valid floating point value"}},
      {R"({"animations":{"a":{"t":[{"curve":0.5,"c4":null}]}}})",
       {"EJSONException", "Conversion from TJSONNull to Double is not supported"}},
      {R"({"animations":{"a":{"t":[{"curve":1e300}]}}})",
       {"EInvalidOp", "Invalid floating point operation"}},
      // The skins come first.
      {R"({"animations":{"a":{"t":[{"curve":0.5,"c2":"abc"}]}},"skins":[{}]})",
       {"EJSONException", "Value 'name' not found"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = testing::MustParse(c.text);
    ASSERT_TRUE(doc);
    RollbackWarnings warnings;
    const testing::Raised raised =
        testing::RaisedBy([&] { RollbackTo37(*AsObject(doc->Root()), warnings); });
    EXPECT_EQ(raised.kind, c.raised.kind);
    EXPECT_EQ(raised.message, c.raised.message);
  }
}

TEST(KeyframeWalk, RunsThroughTheAnimationsMember) {
  auto doc = testing::MustParse(R"({"x":{"rotate":[{}]},"animations":{"a":{"rotate":[{}]}}})");
  ASSERT_TRUE(doc);
  TJSONObject& root = *AsObject(doc->Root());
  TJSONPair* animations = FindAnimationsMember(root);
  ASSERT_NE(animations, nullptr);
  // The pair must be the tree's own, not a copy: the walk changes keyframes through it, and the
  // check on the root's text below sees the change only if both share one tree. Index 1 is the
  // member after x.
  EXPECT_EQ(animations, &root.GetPair(1));
  RollbackKeyframes(animations);
  // A root without animations yields null from the lookup, and the walk must accept that as
  // nothing to do, so the result can be passed on unchecked.
  RollbackKeyframes(nullptr);
  EXPECT_EQ(root.ToJSON(),
            R"({"x":{"rotate":[{}]},"animations":{"a":{"rotate":[{"time":0,"angle":0}]}}})");

  // The name has to match whole: `animation` without the final s isn't found.
  auto none = testing::MustParse(R"({"animation":{}})");
  ASSERT_TRUE(none);
  EXPECT_EQ(FindAnimationsMember(*AsObject(none->Root())), nullptr);
}

// Output fed back in must come out unchanged. That needs each step to leave its own result alone:
// a skins object stays in place, a curve array isn't converted again, a key with a time gets no
// second one, and `paths` is no longer `path`.
TEST(SkeletonRollback, SecondRunChangesNothing) {
  const char* cases[] = {
      R"({"skins":[{"name":"a","attachments":{"s":{}}}],"animations":{"r":{"path":{"c":{"mix":[{"curve":0.5}]}},"bones":{"b":{"rotate":[{"curve":0.1,"c2":0.2}],"scale":[{}]}}}}})",
      R"({"animations":{"curve":{"rotate":[{}]}},"skins":[]})",
      R"({"skins":{"a":{}},"animations":{"r":{"paths":{},"path":{"t":[{"curve":"stepped"}]}}}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const std::string once = RollSkeleton(text);
    // The first output is itself the expected value, so this proves stability only; what a
    // rollback should produce is checked by the tables above.
    EXPECT_EQ(RollSkeleton(once), once);
  }
}

}  // namespace
}  // namespace morvane
