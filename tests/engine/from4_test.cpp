// A 4.0, 4.1 or 4.2 skeleton rolled back to the 3.8 form (and on to 3.7):
// what the 3.8 readers need, each trap of the 4.x form, what 3.8 cannot hold
// (warned and counted) and the 4.x data no reader takes (refused, nothing
// written). The timelines' numbers are checked against the runtimes in the
// runtime suite; here the shape and the names.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "rollback_internal.h"
#include "test_support.h"

namespace morvane {
namespace {

// Sets the target alone, so every other option keeps its default. With relabel left off, even a
// roll to 3.7 states version 3.8.99, which the version tests rely on.
RollbackOptions To(RollbackTarget target) {
  RollbackOptions options;
  options.target = target;
  return options;
}

// A 4.x skeleton: the given members after a "skeleton" stating version.
std::string Skeleton(std::string_view members, std::string_view version = "4.2.22") {
  // The members are pasted in after "slots" as they are, so they must be complete JSON members
  // without outer braces or a leading comma. A "bones" or "slots" among them would repeat a name
  // already written here, which is why tests needing other bones spell out the whole text.
  std::string text = R"({"skeleton":{"hash":"h","spine":")";
  text += version;
  text += R"("},"bones":[{"name":"root"},{"name":"arm","parent":"root","length":10}],)";
  // The arm's length of 10, with none given for root, is what makes proportional spacing over both
  // bones uneven. The slot's colour is red at alpha 80 in hex: a timeline that keys just colour or
  // just alpha takes the other half from here, so rgb 00ff00 comes out as 00ff0080.
  text += R"("slots":[{"name":"s","bone":"arm","attachment":"a","color":"ff000080"}])";
  if (!members.empty()) {
    // The comma is written only when something follows it; with no members it would leave a
    // trailing comma before the closing brace, and the text would not parse.
    text += ',';
    text += members;
  }
  text += '}';
  return text;
}

// An animation "run" with the given sections.
std::string Animation(std::string_view sections) {
  // The two closing braces end "run" and "animations", and Skeleton adds the one for the root.
  // Sections that leave a brace open therefore borrow these, which one of the syntax cases below
  // uses to end the text too early.
  return Skeleton(std::string(R"("animations":{"run":{)") + std::string(sections) + "}}");
}

struct Rolled {
  RollbackResult result;
  TJSONDocumentPtr doc;
  // The compact text of the value at a path of member names and element
  // indexes ("animations/run/bones/arm/rotate/0"); "<none>" where there is
  // none.
  std::string At(std::string_view path) const {
    // The walk starts at the root and goes down one step for each part of the path. It ends when
    // the path is used up or a step finds nothing, and a null document counts as nothing found. An
    // empty path gives the whole document.
    TJSONValue* value = doc ? doc->Root() : nullptr;
    while (value != nullptr && !path.empty()) {
      // Cuts off the part before the first slash: "skins/0/attachments" gives "skins" and leaves
      // "0/attachments". At the last part there is no slash, so substr takes all that is left and
      // the path becomes empty, which ends the loop. A member whose own name holds a slash, such
      // as "folder/s", can't be reached this way; tests compare the object around it.
      const std::size_t slash = path.find('/');
      const std::string name(path.substr(0, slash));
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (value->IsArray()) {
        auto& array = static_cast<TJSONArray&>(*value);
        const std::size_t i = std::stoul(name);
        value = i < array.Count() ? array.Items(i) : nullptr;
      } else {
        value = value->FindValue(name);
      }
    }
    // The text is compact and keeps the members in their order, so an expected string checks the
    // order as well as the values. A slash within a string is written as \/, and the expected
    // strings have to spell it so.
    return value != nullptr ? value->ToJSON() : "<none>";
  }
};

// The result is filled in place, so its outcome and warnings can be read even when the output is
// empty. An exception from RollbackBytes passes straight through, which the refusal tests depend
// on.
Rolled Roll(const std::string& text, RollbackTarget target = RollbackTarget::Spine38) {
  Rolled rolled;
  const std::string out = RollbackBytes(text, rolled.result, To(target));
  if (!out.empty()) rolled.doc = ParseJSONValue(out);
  return rolled;
}

// ---- Versions ---------------------------------------------------------------------

TEST(From4Version, EachVersionIsRolledBackToBothTargets) {
  for (const char* version : {"4.0.64", "4.1.24", "4.2.22", "4.2"}) {
    // Both targets are expected to state the same 3.8 version here, because relabelling is not
    // asked for. The plain "4.2" shows that a version without a third number is accepted too.
    for (RollbackTarget target : {RollbackTarget::Spine38, RollbackTarget::Spine37}) {
      SCOPED_TRACE(version);
      const Rolled rolled = Roll(Skeleton("", version), target);
      EXPECT_EQ(rolled.result.outcome, RollbackOutcome::Written);
      // Every 3.8 reader needs "spine" and "hash"; "3.8.75" is refused.
      EXPECT_EQ(rolled.At("skeleton/spine"), R"("3.8.99")");
      EXPECT_EQ(rolled.At("skeleton/hash"), R"("h")");
    }
  }
}

// The target decides part of this: a 3.8.99 file counts as already older when 3.8 is wanted, yet
// it is a proper input when 3.7 is, as the relabel test shows. 3.4 is refused as unsupported and
// not taken for an older form.
TEST(From4Version, OthersAreRefusedOrLeftAlone) {
  struct Case {
    std::string text;
    RollbackTarget target;
    RollbackOutcome outcome;
  };
  const Case cases[] = {
      {Skeleton("", "4.3.01"), RollbackTarget::Spine38, RollbackOutcome::UnsupportedVersion},
      {Skeleton("", "5.0"), RollbackTarget::Spine37, RollbackOutcome::UnsupportedVersion},
      // 4.3 puts every constraint in one array, whatever the file states.
      {Skeleton(R"("constraints":[])", "4.2.22"), RollbackTarget::Spine38,
       RollbackOutcome::UnsupportedVersion},
      {Skeleton("", "3.8.99"), RollbackTarget::Spine38, RollbackOutcome::AlreadyOlderForm},
      {Skeleton("", "3.7.94"), RollbackTarget::Spine38, RollbackOutcome::AlreadyOlderForm},
      {Skeleton("", "3.4.02"), RollbackTarget::Spine38, RollbackOutcome::UnsupportedVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RollbackResult result;
    // A refusal by version does not throw: the returned text is empty and the reason stands in the
    // outcome. Both are checked, since a caller that looks at the text alone could not tell the
    // two kinds of refusal apart.
    EXPECT_EQ(RollbackBytes(c.text, result, To(c.target)), "");
    EXPECT_EQ(result.outcome, c.outcome);
  }
}

TEST(From4Version, HashIsAddedAndTheVersionFoundWhereverTheSkeletonStands) {
  // "skeleton" not first: the text is read whole to tell its version.
  const Rolled rolled = Roll(
      R"({"bones":[{"name":"root"}],"skeleton":{"spine":"4.1.10"},"animations":{"a":{"slots":{"s":{"attachment":[{"time":1}]}}}}})",
      RollbackTarget::Spine37);
  ASSERT_EQ(rolled.result.outcome, RollbackOutcome::Written);
  EXPECT_EQ(rolled.At("skeleton/hash"), R"("")");
  // The 3.7 stage followed: time written, name null kept.
  EXPECT_EQ(rolled.At("animations/a/slots/s/attachment"), R"([{"time":1,"name":null}])");
}

TEST(From4Version, RelabelStatesThreeSevenOnlyForThatTarget) {
  RollbackOptions options = To(RollbackTarget::Spine37);
  // Relabelling acts on the 3.7 target alone. The same options, switched to 3.8 further down,
  // still give 3.8.99, so the flag may stay set while the target changes.
  options.relabel = true;
  RollbackResult result;
  const std::string out = RollbackBytes(Skeleton(""), result, options);
  // The raw text is searched, which works because the output has no space after the colon. The
  // whole output is printed when the search fails.
  EXPECT_NE(out.find(R"("spine":"3.7.94")"), std::string::npos) << out;
  options.target = RollbackTarget::Spine38;
  EXPECT_NE(RollbackBytes(Skeleton(""), result, options).find(R"("spine":"3.8.99")"),
            std::string::npos);
  // A 3.8 file rolled back to 3.7 is relabelled too.
  options.target = RollbackTarget::Spine37;
  EXPECT_NE(RollbackBytes(Skeleton("", "3.8.99"), result, options).find(R"("spine":"3.7.94")"),
            std::string::npos);
}

// ---- Setup data --------------------------------------------------------------------

TEST(From4Setup, BonesSlotsAndSkinsTakeTheThreeEightForm) {
  const Rolled rolled = Roll(
      R"({"skeleton":{"spine":"4.2.1","hash":"x","referenceScale":100},)"
      R"("bones":[{"name":"root","inherit":"noScale","icon":"arrow","visible":false}],)"
      R"("slots":[{"name":"folder/s","bone":"root","visible":false}],)"
      R"("skins":[{"name":"default","attachments":{"folder/s":{"m":{"type":"linkedmesh","parent":"p","timelines":false},)"
      R"("n":{"type":"linkedmesh","parent":"p"}}}},{"name":"bare","physics":["p"]}]})");
  // What is checked is both what goes and what stays. "referenceScale", "icon" and "visible" are
  // dropped, while "inherit" becomes "transform" in its old place with its value unchanged. The
  // linked mesh "n", which says nothing of timelines, gains no "deform" member either.
  ASSERT_EQ(rolled.result.outcome, RollbackOutcome::Written);
  EXPECT_EQ(rolled.At("skeleton"), R"({"spine":"3.8.99","hash":"x"})");
  EXPECT_EQ(rolled.At("bones/0"), R"({"name":"root","transform":"noScale"})");
  EXPECT_EQ(rolled.At("slots/0"), R"({"name":"folder\/s","bone":"root"})");
  // 3.8 reads "deform"; a skin without "attachments" crashes its C reader.
  EXPECT_EQ(
      rolled.At("skins/0/attachments"),
      R"({"folder\/s":{"m":{"type":"linkedmesh","parent":"p","deform":false},"n":{"type":"linkedmesh","parent":"p"}}})");
  EXPECT_EQ(rolled.At("skins/1"), R"({"name":"bare","attachments":{}})");
}

TEST(From4Constraints, MixesAreRenamedAndWhatThreeEightCannotHoldIsCounted) {
  // By their input orders the constraints run i2 0, t1 1, ph 2, i1 3, ph2 4, t2 5, p2 6, p1 7.
  // Without the two physics constraints they close up to i2 0, t1 1, i1 2, t2 3, p2 4, p1 5,
  // across the three lists and not within each one.
  const Rolled rolled = Roll(Skeleton(
      R"("ik":[{"name":"i1","order":3,"bones":["root","arm"],"target":"root","stretch":true,"uniform":true},)"
      R"({"name":"i2","order":0,"bones":["arm"],"target":"root","stretch":true,"uniform":true}],)"
      R"("transform":[{"name":"t1","order":1,"bones":["arm"],"target":"root","mixRotate":0.5,"mixX":0.3,"mixY":0.4,"mixScaleX":0.2,"mixShearY":0.1},)"
      R"({"name":"t2","order":5,"bones":["arm"],"target":"root","mixX":0.3,"mixY":0.3,"mixScaleX":0.5,"mixScaleY":0.5}],)"
      R"("path":[{"name":"p1","order":7,"bones":["arm","root"],"target":"s","spacingMode":"proportional","mixRotate":0,"mixX":1,"mixY":0},)"
      R"({"name":"p2","order":6,"bones":["arm"],"target":"s","spacingMode":"proportional"}],)"
      R"("physics":[{"name":"ph","order":2,"bone":"arm"},{"name":"ph2","order":4,"bone":"arm"}])"));
  ASSERT_EQ(rolled.result.outcome, RollbackOutcome::Written);
  // Where x and y mixes differ, the single 3.8 mix takes the x value: 0.3 for t1's 0.3 and 0.4.
  // The y value is lost, which is what xyMixes counts. The scale mix has no y given, so it follows
  // x and loses nothing.
  EXPECT_EQ(
      rolled.At("transform/0"),
      R"({"name":"t1","order":1,"bones":["arm"],"target":"root","rotateMix":0.5,"translateMix":0.3,"scaleMix":0.2,"shearMix":0.1})");
  // The x and y mixes agree here, so they fold into one without a warning. "mixRotate" and
  // "mixShearY" are absent in the input and stay absent in the output, with no default written for
  // them.
  EXPECT_EQ(
      rolled.At("transform/1"),
      R"({"name":"t2","order":3,"bones":["arm"],"target":"root","translateMix":0.3,"scaleMix":0.5})");
  EXPECT_EQ(
      rolled.At("path/0"),
      R"({"name":"p1","order":5,"bones":["arm","root"],"target":"s","spacingMode":"percent","rotateMix":0,"translateMix":1})");
  EXPECT_EQ(rolled.At("path/1/spacingMode"), R"("percent")");
  // Orders run 0..n-1 in their old order once physics is gone.
  EXPECT_EQ(rolled.At("ik/0/order"), "2");
  EXPECT_EQ(rolled.At("ik/1/order"), "0");
  EXPECT_EQ(rolled.At("path/1/order"), "4");
  EXPECT_EQ(rolled.At("physics"), "<none>");
  // Each counter is compared with an exact number, so a constraint that converts without loss,
  // such as t2 or p2, must not be counted.
  const RollbackWarnings& w = rolled.result.warnings;
  EXPECT_EQ(w.xyMixes, 2u);  // t1 and p1
  EXPECT_EQ(w.physics, 2u);
  EXPECT_EQ(w.uniformStretch, 1u);       // i1 only: one bone stretches alike in 3.8
  EXPECT_EQ(w.proportionalSpacing, 1u);  // p1: bones of 10 and 0; p2 is exactly percent
}

TEST(From4Constraints, ProportionalSpacingOverBonesOfOneLengthIsPercentShared) {
  // 4.x gives each of the n spaces between bones its share of the spacing;
  // 3.8's percent gives each all of it. Keys are shared out alike.
  const Rolled rolled = Roll(
      R"({"skeleton":{"spine":"4.2.1","hash":"x"},"bones":[{"name":"a","length":10},{"name":"b","length":10},)"
      R"({"name":"c","length":10}],"slots":[{"name":"s","bone":"a"}],)"
      R"("path":[{"name":"p","bones":["a","b","c"],"target":"s","spacingMode":"proportional","rotateMode":"chain","spacing":30},)"
      R"({"name":"t","bones":["a","b","c"],"target":"s","spacingMode":"proportional","spacing":30}],)"
      R"("animations":{"run":{"path":{"p":{"spacing":[{"value":60},{"time":1,"value":90}]}}}}})");
  ASSERT_EQ(rolled.result.outcome, RollbackOutcome::Written);
  EXPECT_EQ(rolled.At("path/0/spacingMode"), R"("percent")");
  // Path p has rotate mode "chain", where three bones have three spaces: 30 / 3 = 10. Path t uses
  // tangents and has two spaces, so the same 30 becomes 30 / 2 = 15.
  EXPECT_EQ(rolled.At("path/0/spacing"), "10");
  // With tangents the last bone has no space after it.
  EXPECT_EQ(rolled.At("path/1/spacing"), "15");
  // Keys are divided by the same number as the setup value, 60 / 3 = 20 and 90 / 3 = 30. Were the
  // setup value alone divided, the spacing would jump to three times its size as soon as the
  // animation is applied.
  EXPECT_EQ(rolled.At("animations/run/path/p/spacing"),
            R"([{"spacing":20},{"time":1,"spacing":30}])");
  // All three bones have length 10, so percent spacing gives the same result and no loss may be
  // reported. Bones of unequal length, as under p1 in the test above, are counted.
  EXPECT_EQ(rolled.result.warnings.proportionalSpacing, 0u);
}

// ---- Timelines ---------------------------------------------------------------------

TEST(From4Timelines, NamesAndDefaultsOfEachKind) {
  // Each case gives the sections of "run", the path of the value to look at and its exact compact
  // text. A path that stops at the slot or at "run" also proves that no other timeline is left
  // beside the expected one.
  struct Case {
    const char* name;
    std::string sections;
    const char* path;
    const char* expected;
  };
  // In the split scale case x runs from 2 to 4 over one second, so at 0.5 it is 3. The y axis has
  // no key before 0.5 and shows 1 until then. Two keys at 0.5, first (3,1) and then (3,3), keep
  // that jump; a single key would turn it into a slope starting at time 0.
  const Case cases[] = {
      {"rotate value becomes angle",
       R"("bones":{"arm":{"rotate":[{"value":10},{"time":1,"value":-20}]}})",
       "animations/run/bones/arm/rotate", R"([{"angle":10},{"time":1,"angle":-20}])"},
      {"translate keeps x and y, defaults written",
       R"("bones":{"arm":{"translate":[{"x":3},{"time":1,"y":2}]}})",
       "animations/run/bones/arm/translate", R"([{"x":3,"y":0},{"time":1,"x":0,"y":2}])"},
      {"scale defaults are 1", R"("bones":{"arm":{"scale":[{"x":2}]}})",
       "animations/run/bones/arm/scale", R"([{"x":2,"y":1}])"},
      {"split scale merges at the union of times, the other axis evaluated",
       R"("bones":{"arm":{"scalex":[{"value":2},{"time":1,"value":4}],"scaley":[{"time":0.5,"value":3}]}})",
       "animations/run/bones/arm/scale",
       // Before its first key the y axis shows the setup scale, then jumps.
       R"([{"x":2,"y":1},{"time":0.5,"x":3,"y":1},{"time":0.5,"x":3,"y":3},{"time":1,"x":4,"y":3}])"},
      {"an axis follows the last timeline that sets it",
       R"("bones":{"arm":{"scaley":[{"value":3}],"scale":[{"x":2,"y":2}],"scalex":[{"time":1,"value":5}]}})",
       "animations/run/bones/arm/scale",
       // x: the scalex keys (setup scale before them); y: the scale keys.
       R"([{"x":1,"y":2,"curve":"stepped"},{"time":1,"x":5,"y":2}])"},
      {"shearx alone", R"("bones":{"arm":{"shearx":[{"value":5}]}})",
       "animations/run/bones/arm/shear", R"([{"x":5,"y":0}])"},
      {"attachment keys always name, null for none",
       R"("slots":{"s":{"attachment":[{"time":0.5},{"time":1,"name":"a"}]}})",
       "animations/run/slots/s/attachment", R"([{"time":0.5,"name":null},{"time":1,"name":"a"}])"},
      {"rgba becomes color", R"("slots":{"s":{"rgba":[{"color":"ff0000ff"}]}})",
       "animations/run/slots/s", R"({"color":[{"color":"ff0000ff"}]})"},
      {"rgb takes the setup alpha", R"("slots":{"s":{"rgb":[{"color":"00ff00"}]}})",
       "animations/run/slots/s", R"({"color":[{"color":"00ff0080"}]})"},
      {"alpha takes the setup colour; its value defaults to 0", R"("slots":{"s":{"alpha":[{}]}})",
       "animations/run/slots/s", R"({"color":[{"color":"ff000000"}]})"},
      {"a channel set twice follows the timeline applied last",
       R"("slots":{"s":{"alpha":[{"value":0.2}],"rgba":[{"color":"ff0000ff"}],"rgb":[{"color":"00ff00"}]}})",
       "animations/run/slots/s", R"({"color":[{"color":"00ff00ff"}]})"},
      {"rgba2 becomes twoColor",
       R"("slots":{"s":{"rgba2":[{"light":"ff00ff80","dark":"102030"}]}})",
       "animations/run/slots/s", R"({"twoColor":[{"light":"ff00ff80","dark":"102030"}]})"},
      {"rgb2 with alpha",
       R"("slots":{"s":{"rgb2":[{"light":"ff00ff","dark":"102030"}],"alpha":[{"value":1}]}})",
       "animations/run/slots/s", R"({"twoColor":[{"light":"ff00ffff","dark":"102030"}]})"},
      {"IK keys carry every flag",
       R"("ik":{"i":[{"mix":0.5,"bendPositive":false},{"time":1,"softness":3}]})",
       "animations/run/ik/i",
       R"([{"mix":0.5,"softness":0,"bendPositive":false,"compress":false,"stretch":false},)"
       R"({"time":1,"mix":1,"softness":3,"bendPositive":true,"compress":false,"stretch":false}])"},
      {"transform keys: a y mix defaults to its x",
       R"("transform":{"t":[{"mixRotate":0.5,"mixX":0.25}]})", "animations/run/transform/t",
       R"([{"rotateMix":0.5,"translateMix":0.25,"scaleMix":1,"shearMix":1}])"},
      {"path keys named as 3.8 reads them",
       R"("path":{"p":{"position":[{"value":0.5}],"spacing":[{"value":2}],"mix":[{"mixRotate":0.5}]}})",
       "animations/run/path/p",
       R"({"position":[{"position":0.5}],"spacing":[{"spacing":2}],"mix":[{"rotateMix":0.5,"translateMix":1}]})"},
      {"deform moves from the attachments section",
       R"("attachments":{"default":{"s":{"a":{"deform":[{"vertices":[1,2],"offset":2,"curve":[0.25,0.1,0.75,0.9]},{"time":2}]}}}})",
       "animations/run/deform",
       R"({"default":{"s":{"a":[{"offset":2,"vertices":[1,2],"curve":0.125,"c2":0.1,"c3":0.375,"c4":0.9},{"time":2}]}}})"},
      {"the 4.0 deform section stays",
       R"("deform":{"default":{"s":{"a":[{"vertices":[1]},{"time":1,"curve":"stepped"}]}}})",
       "animations/run/deform", R"({"default":{"s":{"a":[{"vertices":[1]},{"time":1}]}}})"},
      {"no empty timeline", R"("bones":{"arm":{"rotate":[]}},"slots":{"s":{"rgba":[]}})",
       "animations/run", R"({"bones":{},"slots":{}})"},
      {"draw order and events as they are",
       R"("drawOrder":[{"time":1,"offsets":[{"slot":"s","offset":0}]}])",
       "animations/run/drawOrder", R"([{"time":1,"offsets":[{"slot":"s","offset":0}]}])"},
  };
  // The order of timelines within a slot or bone matters. With alpha 0.2, then rgba ff0000ff, then
  // rgb 00ff00, the alpha comes from rgba and the colour from rgb, giving 00ff00ff. Reordering the
  // members of such a case changes the right answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the deform case, 4.x gives curve handles in seconds and 3.8 as a share of the time
    // between keys. With keys at 0 and 2, the handle times 0.25 and 0.75 become 0.125 and 0.375,
    // while the values 0.1 and 0.9 stay. A curve on the last key leads nowhere and is dropped, as
    // the 4.0 deform case shows.
    const Rolled rolled = Roll(Animation(c.sections));
    ASSERT_EQ(rolled.result.outcome, RollbackOutcome::Written);
    EXPECT_EQ(rolled.At(c.path), c.expected);
  }
}

TEST(From4Curves, ChannelsThatAgreeShareOneCurveAndOthersAreBaked) {
  // x from 0 to 10 and y from 0 to 20 with the same normalized handles.
  const Rolled agree = Roll(Animation(
      R"("bones":{"arm":{"translate":[{"curve":[0.25,2.5,0.75,10,0.25,5,0.75,20]},{"time":1,"x":10,"y":20}]}})"));
  // Divided by each channel's own change, x gives 2.5 / 10 = 0.25 and 10 / 10 = 1, and y gives 5 /
  // 20 = 0.25 and 20 / 20 = 1. The handle times match too, so a single curve serves both. Its
  // fourth number is 1, the value 3.8 assumes, and is left out.
  EXPECT_EQ(agree.At("animations/run/bones/arm/translate"),
            R"([{"x":0,"y":0,"curve":0.25,"c2":0.25,"c3":0.75},{"time":1,"x":10,"y":20}])");
  // Different handles: linear keys where the 4.x runtime's curves bend.
  const Rolled differ = Roll(Animation(
      R"("bones":{"arm":{"translate":[{"curve":[0.25,2.5,0.75,10,0.5,0,0.5,20]},{"time":1,"x":10,"y":20}]}})"));
  const std::string keys = differ.At("animations/run/bones/arm/translate");
  // Without any curve the keys are joined by straight lines, so the bend must come from their
  // number. Each key is one object in the text, so counting opening braces counts keys: more than
  // ten where the input had two.
  EXPECT_EQ(keys.find("curve"), std::string::npos) << keys;
  EXPECT_GT(std::count(keys.begin(), keys.end(), '{'), 10) << keys;
  // A channel that stays put but bulges in between cannot share a curve.
  const Rolled bump = Roll(Animation(
      R"("bones":{"arm":{"translate":[{"curve":[0.25,2.5,0.75,10,0.25,5,0.75,-5]},{"time":1,"x":10,"y":0}]}})"));
  EXPECT_EQ(bump.At("animations/run/bones/arm/translate/0/curve"), "<none>");
  // Here y starts and ends at 0, so there is no change to divide its handles 5 and -5 by. A third
  // key proves that the bulge was written out as keys and not merely dropped along with the curve.
  EXPECT_NE(bump.At("animations/run/bones/arm/translate/2"), "<none>");
}

TEST(From4Curves, RotationsOfHalfATurnOrMoreAreSplit) {
  // 3.8 turns the short way: 0 -> 270 would turn -90.
  const Rolled rolled =
      Roll(Animation(R"("bones":{"arm":{"rotate":[{},{"time":1,"value":270}]}})"));
  // Half of 270 is 135, which is under half a turn, so one added key in the middle is enough. It
  // stands at 0.5 because the rotation is linear. The angles are kept as they are and not wrapped
  // into one turn.
  EXPECT_EQ(rolled.At("animations/run/bones/arm/rotate"),
            R"([{"angle":0},{"time":0.5,"angle":135},{"time":1,"angle":270}])");
  // One degree short of half a turn already goes the right way in 3.8, so no key may be added. The
  // trailing underscore is there because short is a C++ keyword.
  const Rolled short_ =
      Roll(Animation(R"("bones":{"arm":{"rotate":[{},{"time":1,"value":179}]}})"));
  EXPECT_EQ(short_.At("animations/run/bones/arm/rotate"),
            R"([{"angle":0},{"time":1,"angle":179}])");
  // Stepped keys never turn in between.
  const Rolled stepped =
      Roll(Animation(R"("bones":{"arm":{"rotate":[{"curve":"stepped"},{"time":1,"value":720}]}})"));
  // Two full turns pass unsplit: a stepped key holds its angle until the next one, so there is no
  // way round to get wrong.
  EXPECT_EQ(stepped.At("animations/run/bones/arm/rotate"),
            R"([{"angle":0,"curve":"stepped"},{"time":1,"angle":720}])");
}

// ---- Sequences ---------------------------------------------------------------------

std::string Sequenced(std::string_view sequenceKeys,
                      std::string_view sequence = R"({"count":3,"digits":2})") {
  // The event at 1 second gives the animation its length when the sequence has a single key at 0.
  // Modes that go on changing frames need that end to know how many attachment keys to write. The
  // default sequence names neither a start nor a setup frame, so its frames are 01 to 03 and the
  // first is the setup frame.
  return Skeleton(
      std::string(
          R"("skins":[{"name":"default","attachments":{"s":{"a":{"path":"fx/a","sequence":)") +
      std::string(sequence) +
      R"(}}}}],"animations":{"run":{"attachments":{"default":{"s":{"a":{"sequence":)" +
      std::string(sequenceKeys) + R"(}}}},"events":[{"time":1,"name":"e"}]}})");
}

TEST(From4Sequences, EachFrameIsAnAttachmentOfItsOwn) {
  // Starting at 0 with three digits, the frames are a000, a001 and a002. Setup index 1 picks a001,
  // so that frame takes over the key "a" and whatever names "a" still finds the setup frame.
  const Rolled rolled = Roll(Sequenced("[]", R"({"count":3,"start":0,"digits":3,"setup":1})"));
  ASSERT_EQ(rolled.result.outcome, RollbackOutcome::Written);
  // The setup frame keeps the key; the others get new ones.
  EXPECT_EQ(rolled.At("skins/0/attachments/s"),
            R"({"a":{"path":"fx\/a001"},"a000":{"path":"fx\/a000"},"a002":{"path":"fx\/a002"}})");
}

TEST(From4Sequences, MeshFramesAreLinkedToTheFirstSoDeformKeysDriveThemAll) {
  const Rolled rolled = Roll(Skeleton(
      R"("skins":[{"name":"default","attachments":{"s":{"a":{"type":"mesh","uvs":[0,0],"triangles":[],"vertices":[0,0],"hull":1,"sequence":{"count":2}}}}},)"
      R"({"name":"other","attachments":{"s":{"b":{"type":"mesh","vertices":[],"uvs":[],"triangles":[],"sequence":{"count":2}}}}}])"));
  // With no path given the attachment's name serves as the base, and with no start or digits the
  // two frames are a1 and a2. The second is linked to "a", so it needs no vertices of its own.
  EXPECT_EQ(rolled.At("skins/0/attachments/s/a2"),
            R"({"type":"linkedmesh","parent":"a","deform":true,"path":"a2"})");
  // A linked mesh looks for its parent in the default skin unless told otherwise. This parent
  // stands in "other", so the skin must be named, or the link would not be found.
  EXPECT_EQ(rolled.At("skins/1/attachments/s/b2"),
            R"({"type":"linkedmesh","parent":"b","skin":"other","deform":true,"path":"b2"})");
  // The first frame keeps its key and its mesh but must gain a path, since "a" by itself is not
  // the name of any frame's image.
  EXPECT_EQ(rolled.At("skins/0/attachments/s/a/path"), R"("a1")");
}

TEST(From4Sequences, SequenceKeysBecomeAttachmentKeysInEveryMode) {
  struct Case {
    const char* keys;
    const char* expected;
  };
  // Frames a (fx/a01, the setup frame), a02, a03; the animation lasts 1 s.
  // 4.x moves on a hundred-thousandth of a step early, and so do the keys.
  const Case cases[] = {
      {R"([{"mode":"hold","index":2}])", R"([{"name":"a03"}])"},
      {R"([{"time":0.5,"mode":"hold","index":1}])", R"([{"time":0.5,"name":"a02"}])"},
      {R"([{"mode":"once","delay":0.25}])",
       R"([{"name":"a"},{"time":0.24999875,"name":"a02"},{"time":0.49999875,"name":"a03"}])"},
      {R"([{"mode":"loop","delay":0.25}])",
       R"([{"name":"a"},{"time":0.24999875,"name":"a02"},{"time":0.49999875,"name":"a03"},{"time":0.74999875,"name":"a"},)"
       R"({"time":0.99999875,"name":"a02"}])"},
      {R"([{"mode":"pingpong","delay":0.2}])",
       R"([{"name":"a"},{"time":0.199999,"name":"a02"},{"time":0.399999,"name":"a03"},{"time":0.599999,"name":"a02"},)"
       R"({"time":0.799999,"name":"a"},{"time":0.999999,"name":"a02"}])"},
      {R"([{"mode":"onceReverse","delay":0.25}])",
       R"([{"name":"a03"},{"time":0.24999875,"name":"a02"},{"time":0.49999875,"name":"a"}])"},
      {R"([{"mode":"loopReverse","delay":0.25}])",
       R"([{"name":"a03"},{"time":0.24999875,"name":"a02"},{"time":0.49999875,"name":"a"},{"time":0.74999875,"name":"a03"},)"
       R"({"time":0.99999875,"name":"a02"}])"},
      {R"([{"mode":"pingpongReverse","delay":0.25}])",
       R"([{"name":"a03"},{"time":0.24999875,"name":"a02"},{"time":0.49999875,"name":"a"},{"time":0.74999875,"name":"a02"},)"
       R"({"time":0.99999875,"name":"a03"}])"},
      // A delay of 0 never moves on.
      {R"([{"mode":"loop","index":1}])", R"([{"name":"a02"}])"},
  };
  // With delay 0.25 the first move stands at 0.25 - 0.25 × 0.000005 = 0.24999875, inside the
  // hundred-thousandth by which 4.x is early. For loop, the fourth move at 0.99999875 is still
  // within the second and shows frame 4 mod 3 = 1, a02. Pingpong visits the frames as 0, 1, 2, 1,
  // 0, 1, without repeating the one it turns on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const Rolled rolled = Roll(Sequenced(c.keys));
    ASSERT_EQ(rolled.result.outcome, RollbackOutcome::Written);
    EXPECT_EQ(rolled.At("animations/run/slots/s/attachment"), c.expected);
    // Sequence keys were all this section held, so the section must go with them. 3.8 takes the
    // result from the slot's attachment timeline checked above.
    EXPECT_EQ(rolled.At("animations/run/attachments"), "<none>");
  }
}

// ---- Refused ---------------------------------------------------------------------------

TEST(From4Refused, DataNoReaderTakesNamesWhereItStands) {
  // These texts are valid JSON whose content makes no sense as a skeleton. That is reported by an
  // exception with the place in its message, unlike broken syntax, which comes back as an outcome.
  struct Case {
    std::string sections;
    const char* message;
  };
  // A curve needs four numbers for each channel: 4 for rotate, 8 for translate with its x and y,
  // which is why four numbers are refused there. 1e999 is correct JSON syntax but exceeds the
  // largest double, about 1.8e308, so it has to be caught when the value is read.
  const Case cases[] = {
      {R"("bones":{"arm":{"spin":[{}]}})", "animations/run/bones/arm/spin: no such bone timeline"},
      {R"("slots":{"s":{"color":[{}]}})", "animations/run/slots/s/color: no such slot timeline"},
      {R"("bones":{"arm":{"rotate":[{"time":1},{"time":0.5}]}})",
       "animations/run/bones/arm/rotate/1: keys are out of time order"},
      // A key's own faults name the key.
      {R"("bones":{"arm":{"rotate":[{"time":0},7]}})",
       "animations/run/bones/arm/rotate/1: an object was expected"},
      {R"("bones":{"arm":{"rotate":[null]}})",
       "animations/run/bones/arm/rotate/0: a key object was expected"},
      {R"("slots":{"s":{"alpha":[{"time":"1"}]}})",
       "animations/run/slots/s/alpha/0/time: a number was expected"},
      // Numbers beyond a double's range, where they stand.
      {R"("bones":{"arm":{"scale":[{},{"time":1e999}]}})",
       "animations/run/bones/arm/scale/1/time: the number is too large"},
      {R"("bones":{"arm":{"translate":[{"x":-1e999}]}})",
       "animations/run/bones/arm/translate/x: the number is too large"},
      {R"("bones":{"arm":{"rotate":[{"curve":[0.25,1e999,0.75,1]},{"time":1}]}})",
       "animations/run/bones/arm/rotate/0/curve: the curve holds a number too large"},
      {R"("bones":{"arm":{"rotate":[{"curve":[0.25,1e999,"0",1]},{"time":1}]}})",
       "animations/run/bones/arm/rotate/0/curve: the curve holds a number too large"},
      {R"("attachments":{"default":{"s":{"a":{"deform":[{"curve":[0.25,1e999,0.75,1]},{"time":1}]}}}})",
       "animations/run/attachments/default/s/a/deform/0/curve: the curve holds a number too large"},
      {R"("bones":{"arm":{"translate":[{"curve":[0,0,1,1]},{"time":1}]}})",
       "animations/run/bones/arm/translate/0/curve: the curve has 4 numbers, this timeline's 8"},
      // A curve of numbers only is read from its packed text, any other
      // element by element.
      {R"("bones":{"arm":{"rotate":[{"curve":[0.25,"0",0.75,1]},{"time":1}]}})",
       "animations/run/bones/arm/rotate/0/curve: the curve holds something other than numbers"},
      {R"("bones":{"arm":{"rotate":[{"curve":"smooth"},{"time":1}]}})",
       "animations/run/bones/arm/rotate/0/curve: \"stepped\" or an array of numbers was expected"},
      {R"("slots":{"s":{"rgba":[{"color":"ff00"}]}})",
       "animations/run/slots/s/rgba/color: a colour of 8 hex digits was expected"},
      {R"("attachments":{"default":{"s":{"a":{"sequence":[{"mode":"bounce"}]}}}})",
       "animations/run/attachments/default/s/a/sequence/0/mode: no such sequence mode"},
      // A timeline that is no array names itself, whichever is looked up.
      {R"("bones":{"arm":{"rotate":{}}})",
       "animations/run/bones/arm/rotate: an array was expected"},
      {R"("bones":{"arm":{"translate":[{}],"translatey":7}})",
       "animations/run/bones/arm/translatey: an array was expected"},
      {R"("bones":{"arm":{"inherit":"none"}})",
       "animations/run/bones/arm/inherit: an array was expected"},
      {R"("slots":{"s":{"attachment":{"name":"a"}}})",
       "animations/run/slots/s/attachment: an array was expected"},
      {R"("attachments":{"default":{"s":{"a":{"deform":true}}}})",
       "animations/run/attachments/default/s/a/deform: an array was expected"},
  };
  // The message is part of what is tested, because the path is how a user finds the bad key in a
  // large file. Time and curve faults include the key's index, while a bad channel value names the
  // timeline and the member, as in translate/x.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sections);
    EXPECT_THROW_MSG(Roll(Animation(c.sections)), EJSONException, c.message);
  }
}

// A 4.x file's animations are only checked while the file is read, and read
// whole later. Whatever is wrong in them must be refused as a 3.8 file's
// animations are, read whole at once: the same reason, line and column.
TEST(From4Refused, SyntaxInAnimationsIsRefusedWhereA38FileIs) {
  const char* const broken[] = {
      R"("bones":{"arm":{"rotate":[{"time":1,}]}})",
      R"("bones":{"arm":{"rotate":[{"time":1 "value":2}]}})",
      R"("bones":{"arm":{"rotate":[{"time" 1}]}})",
      R"("bones":{"arm":{"rotate":[{"time":01}]}})",
      R"("bones":{"arm":{"rotate":[{"time":1.}]}})",
      R"("bones":{"arm":{"rotate":[{"curve":[0.25,0,0.75,x]},{"time":1}]}})",
      R"("bones":{"arm":{"rotate":[{"curve":[0.25,0,0.75,]},{"time":1}]}})",
      R"("bones":{"arm":{"rotate":[{"curve":[0.25 0]}]}})",
      "\"bones\":{\"arm\":{\"rotate\":[{\"curve\":[0.25,\n0,\n0.75,\n1]},{\"time\":1,,}]}}",
      R"("slots":{"s":{"attachment":[{"name":"a\q"}]}})",
      R"("slots":{"s":{"attachment":[{"name":tru}]}})",
      R"("drawOrder":[{"offsets":[1,2,]}])",
      R"("bones":{"arm":{"rotate":[{"time":1}])",
  };
  std::vector<std::string> texts;
  for (const char* sections : broken) texts.push_back(Animation(sections));
  // Six hundred arrays opened and none closed, to compare how both ways of reading deal with deep
  // nesting. It is built at run time, so it joins the list after the literals.
  texts.push_back(Animation(R"("deep":)" + std::string(600, '[')));
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    RollbackResult from4, from38;
    // No options are passed, and the default target takes a 3.8 file as input. That matters for
    // the second call below: both versions must be ones that get converted, or the two errors
    // could not be compared.
    EXPECT_EQ(RollbackBytes(text, from4), "");
    EXPECT_EQ(from4.outcome, RollbackOutcome::NotParsed);
    std::string as38 = text;
    // Both version strings are six characters long, so every later character keeps its column. A
    // replacement of another length would shift the columns and make equal errors look different.
    // The first match is the one in "skeleton", which opens the text.
    as38.replace(as38.find("4.2.22"), 6, "3.8.99");
    RollbackBytes(as38, from38);
    // Must stop the test when there is no error, because the message of the next check reads
    // through the optional. It also keeps two missing errors from passing as equal.
    ASSERT_TRUE(from4.parseError.has_value());
    EXPECT_EQ(from4.parseError, from38.parseError)
        << from4.parseError->reason << " " << from4.parseError->line << ":"
        << from4.parseError->column;
  }
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

TEST(From4Files, AThreeEightOutputIsOursOnlyWhenThreeEightIsTheTarget) {
  testing::ScratchDir dir;
  const std::string input = dir / "hero.json";
  const std::string output38 = dir / "hero38.json";
  // With skins: the 3.8 array tells the 3.8 form from the 3.7 one.
  testing::WriteBytes(input, Skeleton(R"("skins":[{"name":"default","attachments":{}}])"));
  RollbackOptions to38;
  to38.target = RollbackTarget::Spine38;
  // This output is the input of the steps that follow, so the test can't go on without it. The
  // steps share one file on disk and depend on their order: it is recognised, converted, replaced
  // and at last overwritten by hand.
  ASSERT_EQ(RollbackJsonFile(input, output38, to38).outcome, RollbackOutcome::Written);
  RollbackResult result;
  EXPECT_EQ(RollbackFileToBytes(output38, result, to38), "");
  EXPECT_EQ(result.outcome, RollbackOutcome::AlreadyRolledBack);
  // Rolled back to 3.7, the 3.8 output is an input like any other.
  EXPECT_NE(RollbackFileToBytes(output38, result), "");
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  // Our 3.8 output may be replaced; a file of the user's may not.
  EXPECT_EQ(RollbackJsonFile(input, output38, to38).outcome, RollbackOutcome::Written);
  // The same path now holds a file that did not come from a rollback. The refusal alone is not
  // enough, so the bytes are read back to show that the file was left as it was and not emptied
  // before the check.
  testing::WriteBytes(output38, "{\"mine\":1}\n");
  EXPECT_EQ(RollbackJsonFile(input, output38, to38).outcome, RollbackOutcome::OutputExists);
  EXPECT_EQ(testing::ReadBytes(output38), "{\"mine\":1}\n");
}

}  // namespace
}  // namespace morvane
