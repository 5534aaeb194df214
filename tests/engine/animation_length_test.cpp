// An animation is as long as the last key of the timelines a runtime reads.
// Where the keys a rollback drops (4.2 physics, inherit keys, what 3.5
// cannot read) were the last ones, the older runtime would play it shorter:
// a copy of a kept timeline's last key at the old time keeps its length, or,
// with no timeline to carry one, a warning names it. Also the two-bone IK
// constraints that 4.x bends otherwise while they stretch.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_internal.h"
#include "json/json_layout.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "rollback_internal.h"
#include "stages/animation_length.h"
#include "test_support.h"

namespace morvane {

// Stands in namespace morvane, not in the unnamed one below, so that argument-dependent lookup
// finds it and gtest can print a NamedLoss when a comparison of warnings fails. The kind comes out
// as the number of its enumerator and inSetupPose as 0 or 1.
std::ostream& operator<<(std::ostream& os, const NamedLoss& loss) {
  os << "{kind " << static_cast<int>(loss.kind) << ", names";
  for (const std::string& name : loss.names) os << " " << name;
  os << ", animations";
  for (const std::string& name : loss.animations) os << " " << name;
  return os << ", inSetupPose " << loss.inSetupPose << ", amount " << loss.amount << ", shorter "
            << loss.shorter << "}";
}

namespace {

RollbackOptions To(RollbackTarget target) {
  RollbackOptions options;
  options.target = target;
  return options;
}

// A 4.2 skeleton: a two-bone IK chain whose child has a y, a mesh, an event
// and a physics constraint, then the given members ("animations").
std::string Skeleton(std::string_view members, std::string_view ik = R"("bones":["arm","hand"])") {
  // Both parameters are pasted in as raw JSON: ik must bring its own "bones" member, and neither
  // may start or end with a comma. The skeleton member has to stay first and spelled like this,
  // because ManyAnimations cuts it out by length.
  std::string text = R"({"skeleton":{"hash":"h","spine":"4.2.22"},)";
  text += R"("bones":[{"name":"root"},{"name":"arm","parent":"root","length":10},)";
  // The y of -0.32 on hand is the amount the IK warnings below expect, while aim has no y and so
  // serves as the child at y 0.
  text += R"({"name":"hand","parent":"arm","y":-0.32},{"name":"aim","parent":"root"}],)";
  text += R"("slots":[{"name":"s","bone":"arm","attachment":"a"}],)";
  text += R"("ik":[{"name":"k",)" + std::string(ik) + R"(,"target":"aim"}],)";
  text += R"("physics":[{"name":"p","bone":"arm"}],)";
  text += R"("skins":[{"name":"default","attachments":{"s":{"a":{"type":"mesh",)";
  text += R"("uvs":[0,0,1,0,0,1],"triangles":[0,1,2],"vertices":[0,0,1,0,0,1],"hull":3}}}}],)";
  text += R"("events":{"e":{}})";
  // Empty members leave the comma out too, so the result is still valid JSON, a skeleton without
  // an "animations" member.
  if (!members.empty()) {
    text += ',';
    text += members;
  }
  text += '}';
  return text;
}

// The animation "run" with the given sections.
std::string RunAnimation(std::string_view sections) {
  // The two closing braces end "run" and "animations"; Skeleton adds the one that ends the
  // document.
  return Skeleton(R"("animations":{"run":{)" + std::string(sections) + "}}");
}

struct Output {
  std::string text;
  RollbackWarnings warnings;
};

// A wrong outcome is recorded with EXPECT, since gtest's ASSERT cannot be used in a function that
// returns a value. The caller goes on with whatever text came back, and RunOf turns a missing or
// unparsable one into a marker.
Output Roll(const std::string& text, RollbackTarget target) {
  RollbackResult result;
  Output out;
  out.text = RollbackBytes(text, result, To(target));
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  out.warnings = result.warnings;
  return out;
}

// The output's "run" animation as written.
std::string RunOf(const std::string& out) {
  // The search wants the name and colon with no space between, as compact output has them. Only
  // this one animation is serialised again, so the expected strings need not hold the rest of the
  // skeleton. Number spellings such as 2.50 have to survive this parse as well as the rollback for
  // the cases to match.
  const std::size_t at = out.find(R"("run":)");
  if (at == std::string::npos) return "<none>";
  TJSONDocumentPtr doc = ParseJSONValue(out);
  return doc ? doc->Root()->FindValue("animations")->FindValue("run")->ToJSON() : "<refused>";
}

// For this kind the animation's name goes in names, and the animations list stays empty. The
// amount is the length in seconds before the rollback and shorter the length after it.
NamedLoss Shorter(std::string animation, double was, double now) {
  return NamedLoss{.kind = NamedLoss::Kind::ShorterAnimation,
                   .names = {std::move(animation)},
                   .amount = was,
                   .shorter = now};
}

// ---- The length kept by a copy of a kept key -------------------------------------

struct CopyCase {
  const char* name;
  RollbackTarget target;
  std::string sections;  // of "run", in 4.2
  std::string run;       // "run" in the output
};

// Each case goes through the whole rollback. In the first, the rotate keys end at 1 and the
// physics keys at 2.50; the physics keys go, so the rotate key with angle 20 is repeated at 2.50.
// The carrying timeline is the first one in the order of the output, leaving out events and draw
// order.
TEST(AnimationLength, ACopyOfTheFirstKeptTimelinesLastKeyHoldsTheLength) {
  constexpr auto k38 = RollbackTarget::Spine38;
  constexpr auto k37 = RollbackTarget::Spine37;
  // The trailing zero matters: a time that went through a double and back would come out as 2.5,
  // so the expected 2.50 shows that the source's own text is copied. The case with a rotate key at
  // 2.5 shows the reverse, that lengths are compared as numbers, since 2.5 and 2.50 count as equal
  // there.
  const std::string physics = R"("physics":{"p":{"inertia":[{"time":2.50,"value":1}]}})";
  // Two key forms meet here. For 3.8 a key at 0 has no time, so its copy gains one at the front.
  // For 3.7 the key states time 0, and the copy has the new time in the same position. The colour
  // case also fixes which timeline comes first: slots stand before bones, so the colour keys grow
  // and the rotate keys stay as they were.
  const std::vector<CopyCase> cases = {
      {"physics keys last: the time as the file wrote it", k38,
       R"("bones":{"arm":{"rotate":[{"value":10},{"time":1,"value":20}]}},)" + physics,
       R"({"bones":{"arm":{"rotate":[{"angle":10},{"time":1,"angle":20},)"
       R"({"time":2.50,"angle":20}]}}})"},
      {"the same in the 3.7 form", k37,
       R"("bones":{"arm":{"rotate":[{"value":10},{"time":1,"value":20}]}},)" + physics,
       R"({"bones":{"arm":{"rotate":[{"angle":10,"time":0},{"time":1,"angle":20},)"
       R"({"time":2.50,"angle":20}]}}})"},
      {"inherit keys last, a copy of a key at 0 (its time left out)", k38,
       R"("bones":{"arm":{"translate":[{"x":1,"y":2}],"inherit":[{"time":3,"inherit":"noScale"}]}})",
       R"({"bones":{"arm":{"translate":[{"x":1,"y":2},{"time":3,"x":1,"y":2}]}}})"},
      {"the same in the 3.7 form, its time where 3.7 puts it", k37,
       R"("bones":{"arm":{"translate":[{"x":1,"y":2}],"inherit":[{"time":3,"inherit":"noScale"}]}})",
       R"({"bones":{"arm":{"translate":[{"x":1,"y":2,"time":0},{"x":1,"y":2,"time":3}]}}})"},
      {"events and draw order are passed over for the next timeline", k38,
       R"("events":[{"time":0.5,"name":"e"}],"drawOrder":[{"time":1}],)"
       R"("ik":{"k":[{"mix":0.5,"stretch":false}]},)" +
           physics,
       R"({"events":[{"time":0.5,"name":"e"}],"drawOrder":[{"time":1}],"ik":{"k":[)"
       R"({"mix":0.5,"softness":0,"bendPositive":true,"compress":false,"stretch":false},)"
       R"({"time":2.50,"mix":0.5,"softness":0,"bendPositive":true,"compress":false,"stretch":false}]}})"},
      {"an attachment timeline", k38,
       R"("slots":{"s":{"attachment":[{"time":0.5,"name":"a"}]}},)" + physics,
       R"({"slots":{"s":{"attachment":[{"time":0.5,"name":"a"},{"time":2.50,"name":"a"}]}}})"},
      {"a colour timeline, only the first timeline takes the copy", k38,
       R"("slots":{"s":{"rgba":[{"color":"ff000080"}]}},"bones":{"arm":{"rotate":[{"value":1}]}},)" +
           physics,
       R"({"slots":{"s":{"color":[{"color":"ff000080"},{"time":2.50,"color":"ff000080"}]}},)"
       R"("bones":{"arm":{"rotate":[{"angle":1}]}}})"},
      {"deform keys, written last, when they are the only ones", k38,
       R"("attachments":{"default":{"s":{"a":{"deform":[{"vertices":[1,2]}]}}}},)" + physics,
       R"({"deform":{"default":{"s":{"a":[{"vertices":[1,2]},{"time":2.50,"vertices":[1,2]}]}}}})"},
      {"the same in the 3.7 form", k37,
       R"("attachments":{"default":{"s":{"a":{"deform":[{"vertices":[1,2]}]}}}},)" + physics,
       R"({"deform":{"default":{"s":{"a":[{"vertices":[1,2],"time":0},)"
       R"({"time":2.50,"vertices":[1,2]}]}}}})"},
      {"kept keys as late as the dropped ones: nothing added", k38,
       R"("bones":{"arm":{"rotate":[{"value":10},{"time":2.5,"value":20}]}},)" + physics,
       R"({"bones":{"arm":{"rotate":[{"angle":10},{"time":2.5,"angle":20}]}}})"},
      {"an event later than the dropped keys: nothing added", k38,
       R"("bones":{"arm":{"rotate":[{"value":10}]}},"events":[{"time":3,"name":"e"}],)" + physics,
       R"({"bones":{"arm":{"rotate":[{"angle":10}]}},"events":[{"time":3,"name":"e"}]})"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Output out = Roll(RunAnimation(c.sections), c.target);
    EXPECT_EQ(RunOf(out.text), c.run);
    // A length that was held is no loss, so a copy and a warning for the same animation must not
    // occur together.
    EXPECT_TRUE(out.warnings.named.empty()) << out.warnings.named.size();
  }
}

// ---- No timeline to carry the length: warned -------------------------------------

struct ShorterCase {
  const char* name;
  std::string sections;
  std::string run;
  // The length in seconds that the output still has. The length before is 2 in all three cases,
  // which is why the check below writes it as a constant.
  double now;
};

// Events and draw order still count towards the length that is left, though they are not copied:
// with an event at 0.5, a draw order key at 1.25 and physics at 2, the warning says 2 became 1.25.
// A repeated event key would fire its event a second time.
TEST(AnimationLength, AnAnimationWithNothingToHoldItsLengthIsNamed) {
  const std::vector<ShorterCase> cases = {
      {"physics keys only", R"("physics":{"p":{"inertia":[{"time":2,"value":1}]}})", "{}", 0},
      {"inherit keys only", R"("bones":{"arm":{"inherit":[{"time":2,"inherit":"noScale"}]}})",
       R"({"bones":{}})", 0},
      {"events and draw order kept, no copy of them",
       R"("events":[{"time":0.5,"name":"e"}],"drawOrder":[{"time":1.25}],)"
       R"("physics":{"p":{"mix":[{"time":2,"value":1}]}})",
       R"({"events":[{"time":0.5,"name":"e"}],"drawOrder":[{"time":1.25}]})", 1.25},
  };
  // One expected text serves both targets because the kept keys state times above 0, so the two
  // forms do not differ on them.
  for (RollbackTarget target : {RollbackTarget::Spine38, RollbackTarget::Spine37}) {
    for (const ShorterCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " to " + std::string(OutputSuffix(target)));
      const Output out = Roll(RunAnimation(c.sections), target);
      EXPECT_EQ(RunOf(out.text), c.run);
      EXPECT_EQ(out.warnings.named, std::vector<NamedLoss>{Shorter("run", 2, c.now)});
    }
  }
}

// ---- Threads and the tree give the same ------------------------------------------

// An animation of about 6 KB of rotate keys up to 1 s; the physics keys end
// it at 2 s on every third, and every seventh has physics keys only.
std::string Animation(int n) {
  std::string a = "\"anim-" + std::to_string(n) + "\":{";
  const std::string physics = R"("physics":{"p":{"inertia":[{"time":2,"value":1}]}})";
  // This test comes before the one for every third, so multiples of 21, and 0 itself, have physics
  // keys only and belong among the animations that are warned about.
  if (n % 7 == 0) return a + physics + "}";
  a += R"("bones":{"arm":{"rotate":[)";
  for (int k = 0; k <= 200; ++k) {
    if (k > 0) a += ',';
    // std::to_string gives a double six decimals, so the last key reads 1.000000 here and is
    // expected as plain 1 in the output. Its value is 200 % 13 = 5, the angle that the check of
    // anim-3 looks for.
    a += R"({"time":)" + std::to_string(k / 200.0) + R"(,"value":)" + std::to_string(k % 13) + "}";
  }
  a += "]}}";
  if (n % 3 == 0) a += "," + physics;
  return a + "}";
}

std::string ManyAnimations(int count, bool skeletonLast) {
  std::string animations = R"("animations":{)";
  for (int n = 0; n < count; ++n) {
    if (n > 0) animations += ',';
    animations += Animation(n);
  }
  animations += "}";
  std::string text = Skeleton(animations);
  if (!skeletonLast) return text;
  // The version stated last: only the tree tells it, and one thread reads it.
  const std::string skeleton = R"("skeleton":{"hash":"h","spine":"4.2.22"},)";
  // Only the length of the literal is used to erase, from just after the opening brace, so it has
  // to match what Skeleton writes there, comma included. The closing brace is then taken off, and
  // the member is appended without its trailing comma before the brace is put back.
  text.erase(1, skeleton.size());
  text.pop_back();
  text += ',';
  text.append(skeleton, 0, skeleton.size() - 1);
  text += '}';
  return text;
}

// The same 1800 animations are rolled back from two texts that differ only in where the skeleton
// member stands, so a difference in the animations or the warnings comes from the route taken
// through the reader.
TEST(AnimationLength, ThreadsAndTheTreeKeepTheSameLengths) {
  constexpr int kCount = 1800;
  const std::string threaded = ManyAnimations(kCount, false);
  // Guards the premise of the test: if the generated animations became smaller, the input could
  // drop below the 8 MiB it counts on, and both runs might take the same route and agree without
  // proving anything.
  ASSERT_GT(threaded.size(), std::size_t{8} << 20);
  for (RollbackTarget target : {RollbackTarget::Spine38, RollbackTarget::Spine37}) {
    SCOPED_TRACE(std::string(OutputSuffix(target)));
    const Output many = Roll(threaded, target);
    const Output one = Roll(ManyAnimations(kCount, true), target);
    TJSONDocumentPtr manyDoc = ParseJSONValue(many.text), oneDoc = ParseJSONValue(one.text);
    ASSERT_TRUE(manyDoc && oneDoc);
    // Only the animations are compared, as the skeleton member stands elsewhere in the two inputs.
    // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of JSON.
    EXPECT_TRUE(manyDoc->Root()->FindValue("animations")->ToJSON() ==
                oneDoc->Root()->FindValue("animations")->ToJSON())
        << "the animations differ";
    // The warnings must agree in order too, so losses found by separate threads have to be put
    // together in the order of the animations in the file.
    EXPECT_EQ(many.warnings, one.warnings);
    std::vector<NamedLoss> expected;
    // Steps through 0, 7, 14 up to 1799, which makes 258 warnings. Each of these animations had 2
    // s of physics keys and nothing else, so 0 s is left.
    for (int n = 0; n < kCount; n += 7)
      expected.push_back(Shorter("anim-" + std::to_string(n), 2, 0));
    EXPECT_EQ(many.warnings.named, expected);
    // anim-3: the last of its rotate keys (at 1 s, written alike in both
    // forms) repeated at 2 s.
    const std::string last = R"({"time":1,"angle":5},{"time":2,"angle":5}]}})";
    const std::string anim3 =
        manyDoc->Root()->FindValue("animations")->FindValue("anim-3")->ToJSON();
    // The text in last closes the rotate array, the bone and the bones object; the added brace
    // closes the animation. Comparing the very end shows that nothing follows the copy.
    EXPECT_EQ(anim3.substr(anim3.size() - last.size() - 1), last + "}");
    // anim-1 keeps its length of 1 s as it is.
    const std::string anim1 =
        manyDoc->Root()->FindValue("animations")->FindValue("anim-1")->ToJSON();
    // 1 is a multiple of neither 7 nor 3, so there were no physics keys. The other times here
    // start with 0 or 1, so the search cannot hit a genuine key by chance.
    EXPECT_EQ(anim1.find(R"("time":2)"), std::string::npos);
  }
}

// One animation large enough that its keys are read from their text, never
// as a tree: the length of its 4.x text is taken from there too.
TEST(AnimationLength, ALargeAnimationsKeysReadAsTextKeepItsLength) {
  // The last key is at 99999.125 with the value 99999 % 9 = 0, and the physics key at 100000.50
  // lies after it. The expected end therefore has angle 0 twice. Though the input gives each key a
  // curve, neither the last rotate key nor its copy is expected to have one.
  std::string sections = R"("bones":{"arm":{"rotate":[)";
  for (int k = 0; k < 100000; ++k) {
    if (k > 0) sections += ',';
    sections += R"({"time":)" + std::to_string(k) + R"(.125,"value":)" + std::to_string(k % 9) +
                R"(,"curve":[0.5,1,0.75,2]})";
  }
  sections += R"(]}},"physics":{"p":{"inertia":[{"time":100000.50,"value":1}]}})";
  const std::string text = RunAnimation(sections);
  // Keeps the input above 4 MiB, so that a change to the loop cannot quietly turn this into a test
  // of a small animation.
  ASSERT_GT(text.size(), std::size_t{4} << 20);
  const Output out = Roll(text, RollbackTarget::Spine38);
  const std::string last = R"({"time":99999.125,"angle":0},{"time":100000.50,"angle":0}]}})";
  ASSERT_GT(out.text.size(), last.size());
  EXPECT_NE(out.text.find(last), std::string::npos);
  EXPECT_TRUE(out.warnings.named.empty());
}

// ---- 3.5 takes keys out too ------------------------------------------------------

struct RemovalCase {
  const char* name;
  std::string in;   // a 4.2 skeleton or a 3.7 one
  std::string run;  // "run" in the 3.5 output
  // Empty where a copy holds the length; otherwise the exact warnings, in order.
  std::vector<NamedLoss> named;
};

TEST(AnimationLength, WhatThreeFiveCannotReadTakesNoLengthAway) {
  // A clipping attachment beside the mesh, with deform keys later than the
  // rest.
  const auto clipped = [](std::string_view sections) {
    // The new attachment goes in front of the mesh, with its own trailing comma, so the JSON stays
    // valid. The mesh's opening text must be present as Skeleton spells it: without a match,
    // insert would throw.
    std::string text = RunAnimation(sections);
    const std::string mesh = R"("a":{"type":"mesh")";
    text.insert(text.find(mesh),
                R"("c":{"type":"clipping","end":"s","vertexCount":3,"vertices":[0,0,1,0,0,1]},)");
    return text;
  };
  // Ends at 2, later than the attachment key at 1 it is combined with. Once these keys are gone
  // the slot stays behind as an empty object in "deform", which cannot carry a copy.
  const std::string clipKeys =
      R"("attachments":{"default":{"s":{"c":{"deform":[{"time":0.5,"vertices":[1]},{"time":2,"vertices":[1]}]}}}})";
  // Left open on purpose: the case that uses it appends the animations and the final brace. The
  // slot has a dark colour, to go with its twoColor timeline.
  const std::string older37 = R"({"skeleton":{"spine":"3.7.94"},"bones":[{"name":"root"}],)"
                              R"("slots":[{"name":"s","bone":"root","dark":"000000"}],)";
  // In the last case the plain colour key at 3 loses to the two-colour keys, which end at 1.5.
  // Their light colours become the colour timeline, and the one from 1.5, 00ff00ff, is repeated at
  // 3, not the ffffffff that was dropped. The name with quotation marks and braces would break a
  // scan that looked for the end of a key without following strings and escapes.
  const std::vector<RemovalCase> cases = {
      {"a clipping attachment's deform keys held the last key",
       clipped(R"("slots":{"s":{"attachment":[{"time":1,"name":"a"}]}},)" + clipKeys),
       R"({"slots":{"s":{"attachment":[{"time":1,"name":"a"},{"time":2,"name":"a"}]}},)"
       R"("deform":{"default":{"s":{}}}})",
       {}},
      {"a name of quotation marks, braces and backslashes, copied as it is",
       clipped(R"("slots":{"s":{"attachment":[{"time":1,"name":"q\"},{\\"}]}},)" + clipKeys),
       R"({"slots":{"s":{"attachment":[{"time":1,"name":"q\"},{\\"},{"time":2,"name":"q\"},{\\"}]}},)"
       R"("deform":{"default":{"s":{}}}})",
       {}},
      {"the clipping deform keys were all",
       clipped(clipKeys),
       R"({"deform":{"default":{"s":{}}}})",
       {Shorter("run", 2, 0)}},
      {"a 3.7 colour timeline the two-colour one wins over held it",
       older37 + R"("animations":{"run":{"slots":{"s":{"color":[{"time":3,"color":"ffffffff"}],)"
                 R"("twoColor":[{"time":0,"light":"ff0000ff","dark":"000000"},)"
                 R"({"time":1.5,"light":"00ff00ff","dark":"000000"}]}}}}})",
       R"({"slots":{"s":{"color":[{"time":0,"color":"ff0000ff"},{"time":1.5,"color":"00ff00ff"},)"
       R"({"time":3,"color":"00ff00ff"}]}}})",
       {}},
  };
  for (const RemovalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Output out = Roll(c.in, RollbackTarget::Spine35);
    EXPECT_EQ(RunOf(out.text), c.run);
    EXPECT_EQ(out.warnings.named, c.named);
  }
}

// ---- Keys held as text ---------------------------------------------------------

// A timeline's keys as the stages hold them: the array's compact text (as
// the 4.x stage writes its keys), an array of compact objects (as the
// parser keeps a large file's), or trees. Whichever, the last key's time
// is found and its copy written alike, whatever its strings hold.
struct HeldCase {
  const char* name;
  // In file order; the last entry is the one whose time is read and which is copied.
  std::vector<std::string> keys;
  double last;       // the last key's time
  std::string copy;  // the copy at 5.0
};

// Calls LengthOf and KeepLength directly on a hand-built animation, so that the storage of the
// keys can be chosen, which a rollback of a text would not allow.
TEST(AnimationLength, TheLastKeyIsFoundAndCopiedWhateverHoldsIt) {
  // The rules for the copy: a time is replaced where it stands, a missing one is put first and
  // counts as 0, and the other members keep their order and spelling. Only a "time" directly in
  // the key counts: with 3 and 4 nested deeper and 1 at the top, the last time is 1.
  const std::vector<HeldCase> cases = {
      {"time first",
       {R"({"time":0.5,"name":"b"})", R"({"time":1,"name":"a"})"},
       1,
       R"({"time":5.0,"name":"a"})"},
      {"time last, as 3.7 writes a key at 0",
       {R"({"name":"a","time":0})"},
       0,
       R"({"name":"a","time":5.0})"},
      {"no time (at 0)", {R"({"name":"a"})"}, 0, R"({"time":5.0,"name":"a"})"},
      {"no member at all", {"{}"}, 0, R"({"time":5.0})"},
      {"strings of quotation marks, braces, brackets and backslashes",
       {R"({"time":0.5,"name":"q\"}]{["})", R"({"name":"x\\\"}{\\","time":2})"},
       2,
       R"({"name":"x\\\"}{\\","time":5.0})"},
      {"a member named like time in a string",
       {R"({"name":"\",\"time\":9}","time":1})"},
       1,
       R"({"name":"\",\"time\":9}","time":5.0})"},
      {"a time deeper in the key is not the key's",
       {R"({"vertices":[1,[2],{"time":3}],"time":1,"offset":{"time":4}})"},
       1,
       R"({"vertices":[1,[2],{"time":3}],"time":5.0,"offset":{"time":4}})"},
  };
  enum class Held { ArrayText, ObjectTexts, Trees };
  // Indexed by the value of Held, so the names must keep the order of the enumerators.
  const char* const kHeldNames[] = {"the array's text", "objects' texts", "trees"};
  for (Held held : {Held::ArrayText, Held::ObjectTexts, Held::Trees}) {
    for (const HeldCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " held as " + kHeldNames[static_cast<int>(held)]);
      TJSONDocumentPtr doc = testing::MustParse(R"({"slots":{"s":{}}})");
      ASSERT_TRUE(doc);
      auto* animation = static_cast<TJSONObject*>(doc->Root());
      std::string text = "[";
      // The text already holds the opening bracket, so a size above 1 means a key precedes and a
      // comma is needed.
      for (const std::string& key : c.keys) text += (text.size() > 1 ? "," : "") + key;
      text += "]";
      TJSONArray* timeline = nullptr;
      if (held == Held::ArrayText) {
        timeline = CreateCompactArray(*doc, text, static_cast<std::uint32_t>(c.keys.size()));
      } else {
        timeline = doc->CreateArray();
        for (const std::string& key : c.keys) {
          if (held == Held::ObjectTexts) {
            timeline->AddElement(CreateCompactObject(*doc, key));
          } else {
            TJSONDocumentPtr keyDoc = testing::MustParse(key);
            ASSERT_TRUE(keyDoc);
            // The key's values stand in doc's tree: doc keeps them.
            timeline->AddElement(keyDoc->Root());
            // The root must be added before this line, because the move leaves keyDoc empty.
            // Without the adoption, the key's document would be destroyed at the end of this block
            // while the timeline still pointed into it.
            JsonLayout::Adopt(*doc, std::move(keyDoc));
          }
        }
      }
      static_cast<TJSONObject*>(animation->FindValue("slots")->FindValue("s"))
          ->AddPair("attachment", timeline);
      EXPECT_EQ(LengthOf(*animation).seconds, c.last);
      RollbackWarnings warnings;
      // The number decides whether a copy is needed, and the text is what gets written, hence 5.0
      // in the expected copies.
      KeepLength(*animation, AnimationLength{5, "5.0"}, "run", warnings);
      // Takes off the closing bracket so that the expected text is the original keys unchanged,
      // then the copy, then the bracket again.
      text.pop_back();
      EXPECT_EQ(animation->ToJSON(),
                R"({"slots":{"s":{"attachment":)" + text + "," + c.copy + "]}}}");
      EXPECT_TRUE(warnings.named.empty());
      // Already as long: nothing more.
      KeepLength(*animation, AnimationLength{5, "5"}, "run", warnings);
      EXPECT_EQ(timeline->Count(), c.keys.size() + 1);
    }
  }
}

// ---- Two-bone IK that stretches with a child y ------------------------------------

struct IkCase {
  const char* name;
  std::string ik;       // the constraint's members but its name and target
  std::string members;  // "animations"
  std::vector<NamedLoss> named;
};

// A warning needs both a two-bone chain whose second bone has a y other than 0 and stretch
// switched on, in the setup pose or in a key. The cases take these conditions away one at a time.
TEST(IkStretchOffset, AStretchingTwoBoneChainWithAChildYIsNamed) {
  // Names the constraint first and then its child bone; the amount is the y that Skeleton gives to
  // hand.
  const auto offset = [](bool setup, std::vector<std::string> animations) {
    return NamedLoss{.kind = NamedLoss::Kind::IkStretchOffset,
                     .names = {"k", "hand"},
                     .animations = std::move(animations),
                     .inSetupPose = setup,
                     .amount = -0.32};
  };
  // Of these four, b and d are to be named: b switches stretch on in its second key, so looking at
  // the first key alone would miss it. In a the keys do not mention stretch, and in c it is
  // explicitly false.
  const std::string keyed =
      R"("animations":{"a":{"ik":{"k":[{"mix":1}]}},"b":{"ik":{"k":[{"mix":1},{"time":1,"stretch":true}]}},)"
      R"("c":{"ik":{"k":[{"stretch":false}]}},"d":{"ik":{"k":[{"stretch":true}]}}})";
  // With stretch in the setup pose as well, the list still holds just b and d, the animations that
  // key it on, not those that merely inherit it. Setup pose and keys are reported in one warning
  // for the constraint, not in two.
  const std::vector<IkCase> cases = {
      {"stretch in the setup pose",
       R"("bones":["arm","hand"],"stretch":true)",
       "",
       {offset(true, {})}},
      {"stretch in keys", R"("bones":["arm","hand"])", keyed, {offset(false, {"b", "d"})}},
      {"both", R"("bones":["arm","hand"],"stretch":true)", keyed, {offset(true, {"b", "d"})}},
      {"a child at y 0", R"("bones":["arm","aim"],"stretch":true)", keyed, {}},
      {"one bone", R"("bones":["hand"],"stretch":true)", keyed, {}},
      {"no stretch anywhere",
       R"("bones":["arm","hand"],"compress":true)",
       R"("animations":{"c":{"ik":{"k":[{"stretch":false,"compress":true}]}}})",
       {}},
  };
  for (RollbackTarget target : {RollbackTarget::Spine38, RollbackTarget::Spine37}) {
    for (const IkCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " to " + std::string(OutputSuffix(target)));
      const Output out = Roll(Skeleton(c.members, c.ik), target);
      // Compares the full list, so a stray warning of another kind, for instance about the physics
      // constraint that Skeleton adds, would fail here too.
      EXPECT_EQ(out.warnings.named, c.named);
    }
  }
}

}  // namespace
}  // namespace morvane
