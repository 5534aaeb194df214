// The order in which a 4.x skeleton's constraints are updated, in the 3.8
// form. 3.8 (and 3.7 to 3.5) updates a bone again from its local pose
// after a later constraint on one of its ancestors, undoing what an earlier
// constraint did to it; 4.x keeps it. Such a later constraint is put first,
// and where it moves its bones (its mixes away from 0) the loss is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/json.h"
#include "morvane/rollback.h"
#include "rollback_internal.h"
#include "test_support.h"

namespace morvane {
namespace {

// A 4.2 skeleton: root > a > b > c > d > e, and side and aim under root;
// constraints and animations are the members given.
std::string Skeleton(std::string_view members) {
  std::string text = R"({"skeleton":{"hash":"h","spine":"4.2.22"},"bones":[{"name":"root"},)";
  text += R"({"name":"a","parent":"root"},{"name":"b","parent":"a"},{"name":"c","parent":"b"},)";
  text += R"({"name":"d","parent":"c"},{"name":"e","parent":"d"},)";
  text += R"({"name":"side","parent":"root"},{"name":"aim","parent":"root"}],)";
  text += R"("slots":[{"name":"s","bone":"side"}])";
  if (!members.empty()) {
    text += ',';
    text += members;
  }
  text += '}';
  return text;
}

RollbackResult Roll(const std::string& text, RollbackTarget target, TJSONDocumentPtr& doc) {
  RollbackResult result;
  RollbackOptions options;
  options.target = target;
  const std::string out = RollbackBytes(text, result, options);
  doc = out.empty() ? nullptr : ParseJSONValue(out);
  return result;
}

// The constraints' names by their "order" in the output ("?" for a gap or
// a repeat), as "x y z".
std::string Orders(const TJSONDocumentPtr& doc) {
  std::map<long, std::vector<std::string>> byOrder;
  for (const char* kind : {"ik", "transform", "path"}) {
    TJSONValue* list = doc ? doc->Root()->FindValue(kind) : nullptr;
    if (list == nullptr) continue;
    auto& array = static_cast<TJSONArray&>(*list);
    for (std::size_t i = 0; i < array.Count(); ++i) {
      TJSONValue* item = array.Items(i);
      TJSONValue* order = item->FindValue("order");
      const long at = order != nullptr ? std::stol(order->ToJSON()) : 0;
      byOrder[at].emplace_back(static_cast<TJSONString*>(item->FindValue("name"))->Text());
    }
  }
  std::string text;
  long expected = 0;
  for (const auto& [order, names] : byOrder) {
    if (!text.empty()) text += ' ';
    text += order == expected++ && names.size() == 1 ? names[0] : "?";
  }
  return text;
}

// The named losses as "order(C1,C2) setup [anim1,anim2]; cycle(x,y)".
std::string Losses(const RollbackWarnings& warnings) {
  std::string text;
  for (const NamedLoss& loss : warnings.named) {
    if (!text.empty()) text += "; ";
    text += loss.kind == NamedLoss::Kind::ConstraintOrder   ? "order("
            : loss.kind == NamedLoss::Kind::ConstraintCycle ? "cycle("
                                                            : "other(";
    for (std::size_t i = 0; i < loss.names.size(); ++i) text += (i > 0 ? "," : "") + loss.names[i];
    text += ')';
    if (loss.inSetupPose) text += " setup";
    if (!loss.animations.empty()) {
      text += " [";
      for (std::size_t i = 0; i < loss.animations.size(); ++i)
        text += (i > 0 ? "," : "") + loss.animations[i];
      text += ']';
    }
    if (loss.unlistedAnimations > 0) text += " +" + std::to_string(loss.unlistedAnimations);
  }
  return text;
}

// The rig the fault was seen on: a world translate constraint with mixX -1
// on c (near), ordered before a transform constraint on a, its ancestor
// (far), whose mixes are given.
std::string Rig(std::string_view farMixes, std::string_view animations = {}) {
  std::string members =
      R"("transform":[{"name":"near","order":0,"bones":["c"],"target":"aim","mixRotate":0,"mixX":-1,"mixScaleX":0,"mixShearY":0},)";
  members += R"({"name":"far","order":1,"bones":["a"],"target":"aim")";
  if (!farMixes.empty()) members += std::string(",") + std::string(farMixes);
  members += "}]";
  if (!animations.empty())
    members += std::string(R"(,"animations":{)") + std::string(animations) + "}";
  return Skeleton(members);
}

constexpr std::string_view kInert = R"("mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0)";
// far keyed in "wave", not in "idle".
constexpr std::string_view kWaveAndIdle =
    R"("idle":{"bones":{"b":{"rotate":[{"value":5}]}}},)"
    R"("wave":{"transform":{"far":[{"mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0},{"time":1,"mixRotate":1,"mixX":1,"mixScaleX":1,"mixShearY":1}]}})";

// A constraint of the given name, order, bones (their JSON) and target,
// with more members.
std::string Constraint(std::string_view name, int order, std::string_view bones,
                       std::string_view target, std::string_view more) {
  std::string text = R"({"name":")" + std::string(name) + R"(","order":)" + std::to_string(order) +
                     R"(,"bones":[)" + std::string(bones) + R"(],"target":")" +
                     std::string(target) + '"';
  if (!more.empty()) text += ',' + std::string(more);
  return text + '}';
}
// An IK constraint, its mix 0 unless more says; a transform constraint, its
// mixes all 0 unless more says; a path constraint the same.
std::string Ik(std::string_view name, int order, std::string_view bones,
               std::string_view more = R"("mix":0)") {
  return Constraint(name, order, bones, "aim", more);
}
std::string Transform(std::string_view name, int order, std::string_view bones,
                      std::string_view more = kInert) {
  return Constraint(name, order, bones, "aim", more);
}
std::string Path(std::string_view name, int order, std::string_view bones,
                 std::string_view more = R"("mixRotate":0,"mixX":0)") {
  return Constraint(name, order, bones, "s", more);
}

struct OrderCase {
  const char* what;
  std::string text;
  const char* orders;  // by their new order
  const char* losses;
};

TEST(From4Order, ConstraintsThatWouldBeUndoneComeAfterThoseAboveThem) {
  const OrderCase cases[] = {
      // The rig: far put before near, and nothing lost while far leaves a
      // where it is; then the animation that keys it named.
      {"far inert everywhere", Rig(kInert, R"("idle":{"bones":{"b":{"rotate":[{"value":5}]}}})"),
       "far near", ""},
      {"far keyed to 1 in one animation", Rig(kInert, kWaveAndIdle), "far near",
       "order(near,far) [wave]"},
      {"far's setup mixes absent: 1", Rig("", kWaveAndIdle), "far near",
       "order(near,far) setup [idle,wave]"},
      {"far's setup translate 1, keyed all 0 in one animation",
       Rig(R"("mixRotate":0,"mixX":1,"mixScaleX":0,"mixShearY":0)",
           R"("idle":{},"still":{"transform":{"far":[{"mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0}]}})"),
       "far near", "order(near,far) setup [idle]"},
      {"far's setup y mix only", Rig(std::string(kInert) + R"(,"mixY":0.5)"), "far near",
       "order(near,far) setup"},
      {"far's keys 0 but their curve leaves 0",
       Rig(kInert,
           R"("ease":{"transform":{"far":[{"mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0,"curve":[0.3,0,0.6,0,0.3,0.5,0.6,0,0.3,0,0.6,0,0.3,0,0.6,0,0.3,0,0.6,0,0.3,0,0.6,0]},{"time":1,"mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0}]}})"),
       "far near", "order(near,far) [ease]"},
      {"far's keys 0, stepped",
       Rig(kInert,
           R"("step":{"transform":{"far":[{"mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0,"curve":"stepped"},{"time":1,"mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0}]}})"),
       "far near", ""},
      {"far set to 1 but keyed 0 from a later time",
       Rig(R"("mixRotate":1,"mixX":0,"mixScaleX":0,"mixShearY":0)",
           R"("late":{"transform":{"far":[{"time":0.5,"mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0}]}})"),
       "far near", "order(near,far) setup [late]"},
      // Chains: each constraint after every one above its bones; one that
      // stood between stays after the constraint it followed.
      {"three down a chain",
       Skeleton(R"("transform":[)" + Transform("low", 0, R"("d")") + "," +
                Transform("mid", 1, R"("c")") + "," + Transform("top", 2, R"("a")") + "]"),
       "top mid low", ""},
      {"one between stays after the first",
       Skeleton(R"("transform":[)" + Transform("low", 0, R"("d")") + "," +
                Transform("aside", 1, R"("side")") + "," + Transform("top", 2, R"("b")", "") + "]"),
       "top low aside", "order(low,top) setup"},
      {"a bone of both, and another below the one above only",
       Skeleton(R"("transform":[)" + Transform("low", 0, R"("b","side")") + "," +
                Transform("top", 1, R"("root","b")") + "]"),
       "top low", ""},
      {"one below pulls the one above it first",
       Skeleton(R"("transform":[)" + Transform("one", 0, R"("side")") + "," +
                Transform("low", 1, R"("e")") + "," + Transform("top", 2, R"("b")") + "," +
                Transform("mid", 3, R"("d")") + "]"),
       "one top mid low", ""},
      // Each kind as either constraint.
      {"IK below a transform",
       Skeleton(R"("ik":[)" + Ik("reach", 0, R"("c")", "") + R"(],"transform":[)" +
                Transform("far", 1, R"("a")", R"("mixX":0.5)") + "]"),
       "far reach", "order(reach,far) setup"},
      {"transform below a two-bone IK's child",
       Skeleton(R"("ik":[)" + Ik("reach", 1, R"("a","b")") + R"(],"transform":[)" +
                Transform("near", 0, R"("c")") + "]"),
       "reach near", ""},
      {"transform on a two-bone IK's child: its own bone",
       Skeleton(R"("ik":[)" + Ik("reach", 1, R"("a","b")", R"("mix":0.5)") + R"(],"transform":[)" +
                Transform("near", 0, R"("b")") + "]"),
       "near reach", ""},
      // At mix 0 the older runtimes' two-bone IK updates its child from
      // its local pose.
      {"transform on the child of a two-bone IK at mix 0",
       Skeleton(R"("ik":[)" + Ik("reach", 1, R"("a","b")") + R"(],"transform":[)" +
                Transform("near", 0, R"("b")") +
                R"(],"animations":{"grab":{"ik":{"reach":[{"mix":0},{"time":1}]}}})"),
       "reach near", "order(near,reach) [grab]"},
      {"IK on the parent of a two-bone IK at mix 0",
       Skeleton(R"("ik":[)" + Ik("reach", 1, R"("a","b")") + "," + Ik("lead", 0, R"("a")") + "]"),
       "lead reach", ""},
      {"path below a path",
       Skeleton(R"("path":[)" + Path("low", 0, R"("c","d")") + "," +
                Path("high", 1, R"("a")", R"("mixRotate":0,"mixX":0,"mixY":1)") + "]"),
       "high low", "order(low,high) setup"},
      {"IK below a path, the path's mixes absent",
       Skeleton(R"("ik":[)" + Ik("reach", 0, R"("d")") + R"(],"path":[)" +
                Path("walk", 1, R"("b")", R"("spacing":2)") + "]"),
       "walk reach", "order(reach,walk) setup"},
      {"local and relative transforms",
       Skeleton(R"("transform":[)" +
                Transform("near", 0, R"("d")", R"("local":true,"relative":true,"mixX":1)") + "," +
                Transform("far", 1, R"("b")",
                          R"("local":true,"mixRotate":0,"mixX":0.2,"mixScaleX":0,"mixShearY":0)") +
                "]"),
       "far near", "order(near,far) setup"},
      // What an animation's keys of each kind say.
      {"an IK keyed: a key's mix absent is 1",
       Skeleton(R"("ik":[)" + Ik("reach", 1, R"("a","b")") + R"(],"transform":[)" +
                Transform("near", 0, R"("c")") +
                R"(],"animations":{"soft":{"ik":{"reach":[{"mix":0,"softness":3}]}},)"
                R"("full":{"ik":{"reach":[{"softness":1}]}}})"),
       "reach near", "order(near,reach) [full]"},
      {"a path keyed: only its mix timeline counts",
       Skeleton(R"("path":[)" + Path("low", 0, R"("c","d")") + "," + Path("high", 1, R"("a")") +
                R"(],"animations":{"slide":{"path":{"high":{"position":[{"value":5}]}}},)"
                R"("blend":{"path":{"high":{"mix":[{"mixRotate":0,"mixX":0,"mixY":0.3}]}}}})"),
       "high low", "order(low,high) [blend]"},
      // No pair: the same bone, or a bone above; an order already right.
      {"two on one bone",
       Skeleton(R"("transform":[)" + Transform("first", 0, R"("b")", "") + "," +
                Transform("second", 1, R"("b")", "") + "]"),
       "first second", ""},
      {"the later one below",
       Skeleton(R"("transform":[)" + Transform("top", 0, R"("a")", "") + "," +
                Transform("low", 1, R"("c")", "") + "]"),
       "top low", ""},
      {"already in the order",
       Skeleton(R"("transform":[)" + Transform("low", 1, R"("c")", "") + "," +
                Transform("top", 0, R"("a")", "") + "]"),
       "top low", ""},
      {"orders with gaps and physics dropped",
       Skeleton(R"("transform":[)" + Transform("low", 2, R"("d")") + "," +
                Transform("top", 7, R"("b")") +
                R"(],"physics":[{"name":"ph","order":4,"bone":"side"}])"),
       "top low", ""},
      // Each must come before another: the 4.x order kept, named whatever
      // the mixes; one outside the cycle still after it.
      {"a cycle",
       Skeleton(R"("transform":[)" + Transform("x", 0, R"("a","d")") + "," +
                Transform("y", 1, R"("c")") + "]"),
       "x y", "cycle(x,y)"},
      {"a cycle with one below it",
       Skeleton(R"("transform":[)" + Transform("z", 0, R"("e")", R"("mixX":1)") + "," +
                Transform("y", 1, R"("c")", R"("mixX":1)") + "," + Transform("x", 2, R"("a","d")") +
                "]"),
       "y x z", "order(z,y) setup; cycle(y,x) setup"},
      // What no runtime reads still ends.
      {"bones whose parents loop",
       R"({"skeleton":{"spine":"4.2.22"},"bones":[{"name":"p","parent":"q"},{"name":"q","parent":"p"}],)"
       R"("transform":[)" +
           Transform("one", 0, R"("p")") + "," + Transform("two", 1, R"("q")") + "]}",
       "one two", "cycle(one,two)"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    TJSONDocumentPtr doc;
    const RollbackResult result = Roll(c.text, RollbackTarget::Spine38, doc);
    ASSERT_EQ(result.outcome, RollbackOutcome::Written);
    EXPECT_EQ(Orders(doc), c.orders);
    EXPECT_EQ(Losses(result.warnings), c.losses);
    // Every older target takes the same order and names the same losses,
    // whether the animations are converted as they are written or in the
    // tree.
    for (RollbackTarget target :
         {RollbackTarget::Spine37, RollbackTarget::Spine36, RollbackTarget::Spine35}) {
      SCOPED_TRACE(std::string(OutputSuffix(target)));
      TJSONDocumentPtr older;
      const RollbackResult olderResult = Roll(c.text, target, older);
      ASSERT_EQ(olderResult.outcome, RollbackOutcome::Written);
      EXPECT_EQ(Orders(older), c.orders);
      EXPECT_EQ(Losses(olderResult.warnings), c.losses);
    }
  }
}

TEST(From4Order, AnOrderAlreadyRightIsLeftAsWritten) {
  // Orders as the 4.x editor writes them: the output's constraints are the
  // input's with only the mixes renamed.
  TJSONDocumentPtr doc;
  Roll(Skeleton(R"("ik":[{"name":"reach","order":2,"bones":["d"],"target":"aim"}],)"
                R"("transform":[{"name":"top","bones":["a"],"target":"aim","mixX":0}],)"
                R"("path":[{"name":"walk","order":1,"bones":["side"],"target":"s"}])"),
       RollbackTarget::Spine38, doc);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Root()->FindValue("ik")->ToJSON(),
            R"([{"name":"reach","order":2,"bones":["d"],"target":"aim"}])");
  EXPECT_EQ(doc->Root()->FindValue("transform")->ToJSON(),
            R"([{"name":"top","bones":["a"],"target":"aim","translateMix":0}])");
  EXPECT_EQ(doc->Root()->FindValue("path")->ToJSON(),
            R"([{"name":"walk","order":1,"bones":["side"],"target":"s"}])");
}

TEST(From4Order, AnimationsAreNamedInTheFilesOrderFromEveryThread) {
  // Enough animation text for several threads, two animations large enough
  // to be read from their text key by key; far and the IK are keyed away
  // from 0 in some of them only.
  std::string animations;
  std::vector<std::string> farIn, reachIn;
  const auto add = [&](int n, std::size_t keys) {
    const std::string name = "anim-" + std::to_string(n);
    if (!animations.empty()) animations += ',';
    animations += '"' + name + R"(":{"bones":{"b":{"rotate":[)";
    for (std::size_t k = 0; k < keys; ++k)
      animations += (k > 0 ? "," : "") + std::string(R"({"time":)") + std::to_string(k) +
                    R"(,"value":)" + std::to_string(k % 90) + "}";
    animations += "]}}";
    if (n % 3 == 0) {
      // A curve that leaves 0 between keys of 0 on the fifth animation.
      const bool curve = n % 5 == 0;
      animations +=
          R"(,"transform":{"far":[{"mixRotate":0,"mixX":)" +
          std::string(n % 2 == 0 && !curve ? "0.5" : "0") + R"(,"mixScaleX":0,"mixShearY":0)" +
          (curve
               ? R"(,"curve":[0.3,0,0.6,0,0.3,1,0.6,1,0.3,0,0.6,0,0.3,0,0.6,0,0.3,0,0.6,0,0.3,0,0.6,0])"
               : "") +
          R"(},{"time":2,"mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0}]})";
      if (n % 2 == 0 || curve) farIn.push_back(name);
    }
    if (n % 4 == 1) {
      animations += R"(,"ik":{"reach":[{"mix":0},{"time":1,"mix":)" +
                    std::string(n % 8 == 1 ? "0" : "1") + "}]}";
      if (n % 8 != 1) reachIn.push_back(name);
    }
    animations += '}';
  };
  for (int n = 0; n < 400; ++n) add(n, n == 9 || n == 300 ? 170000 : 200);
  const std::string text = Skeleton(
      R"("ik":[{"name":"reach","order":2,"bones":["c"],"target":"aim","mix":0}],)"
      R"("transform":[{"name":"near","order":0,"bones":["d"],"target":"aim"},)"
      R"({"name":"far","order":1,"bones":["a"],"target":"aim","mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0}],)"
      R"("animations":{)" +
      animations + "}");
  ASSERT_GT(text.size(), std::size_t{8} << 20);
  // The first names are kept, the rest counted.
  const auto list = [](const std::vector<std::string>& names) {
    std::string out;
    const std::size_t listed = std::min(names.size(), NamedLoss::kMostListedAnimations);
    for (std::size_t i = 0; i < listed; ++i) out += (out.empty() ? "" : ",") + names[i];
    out += ']';
    if (names.size() > listed) out += " +" + std::to_string(names.size() - listed);
    return out;
  };
  // reach stood after far already: no loss between them.
  const std::string expected = "order(near,far) [" + list(farIn) + "; order(near,reach) [" +
                               list(reachIn);
  for (RollbackTarget target : {RollbackTarget::Spine38, RollbackTarget::Spine36}) {
    SCOPED_TRACE(std::string(OutputSuffix(target)));
    TJSONDocumentPtr doc;
    const RollbackResult result = Roll(text, target, doc);
    ASSERT_EQ(result.outcome, RollbackOutcome::Written);
    EXPECT_EQ(Orders(doc), "far reach near");
    EXPECT_EQ(Losses(result.warnings), expected);
  }
}

}  // namespace
}  // namespace morvane
