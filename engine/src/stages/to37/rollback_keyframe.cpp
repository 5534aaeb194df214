// Morvane engine: the rollback of one keyframe. Keyframes get back the
// members 3.8 leaves out when they hold their defaults, and a 3.8 curve (a
// number with "c2", "c3" and "c4") goes back to the older four-number one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_internal.h"
#include "json/json_number.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "rollback_internal.h"
#include "stages/to37/to37.h"

namespace morvane {

namespace {

// Numbers the rollback adds; their texts live as long as the program.
TJSONNumber* NumberText(TJSONDocument* doc, std::string_view staticText) {
  return NewIn<TJSONNumber>(doc, staticText);
}

void AddMember(TJSONObject& object, std::string_view staticName, TJSONValue* value) {
  object.AddPair(TJSONString(staticName, false, true), value);
}

// The curve as a double, when its value is a number in decimal form.
bool CurveNumber(const TJSONValue* curve, std::string_view& text, double& c) {
  // Every value that is not a number has a text form that no decimal reading
  // accepts (a quotation mark, a bracket, a brace or a word).
  if (curve == nullptr || !curve->IsNumber()) return false;
  text = static_cast<const TJSONString*>(curve)->Text();
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  const std::optional<double> value = ReadDecimal(text);
  if (!value) return false;  // the -e5 form
  if (std::isinf(*value)) throw EOverflow(messages::kOverflow);
  c = *value;
  return true;
}

// Appends a control point as the older curve writes it.
void AppendPoint(const TJSONValue* point, std::string& out) {
  if (point->IsString() && DecimalTextToText(static_cast<const TJSONString*>(point)->Text(), out))
    return;
  out += DoubleToText(JsonToDouble(point));  // raises for what has no reading
}

// Where a keyframe's members of interest stand: the first of each name.
struct KeyframeMembers {
  enum Name { kTime, kAngle, kX, kY, kCurve, kC2, kC3, kC4, kSoftness, kCount };
  int at[kCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  // Whether a "curve" member follows the first.
  bool curveTwice = false;

  explicit KeyframeMembers(const TJSONObject& keyframe) {
    int i = 0;
    for (const TJSONPair& member : keyframe) {
      std::string_view name = member.JsonString().Text();
      int found = -1;
      switch (name.size()) {
        case 1: found = name[0] == 'x' ? kX : name[0] == 'y' ? kY : -1; break;
        case 2:
          if (name[0] == 'c')
            found = name[1] == '2' ? kC2 : name[1] == '3' ? kC3 : name[1] == '4' ? kC4 : -1;
          break;
        case 4: found = name == "time" ? kTime : -1; break;
        case 5: found = name == "angle" ? kAngle : name == "curve" ? kCurve : -1; break;
        case 8: found = name == "softness" ? kSoftness : -1; break;
        default: break;
      }
      if (found == kCurve && at[kCurve] >= 0) curveTwice = true;
      if (found >= 0 && at[found] < 0) at[found] = i;
      ++i;
    }
  }
  bool Has(Name name) const { return at[name] >= 0; }
  // The value of a member the keyframe has.
  const TJSONValue* Value(const TJSONObject& keyframe, Name name) const {
    return keyframe.GetPair(static_cast<std::size_t>(at[name])).JsonValue();
  }
};

// 3.8 leaves out members that hold their defaults; the older readers want
// them written. Each with the timeline it stands in (none: every timeline),
// in the order they are added. The tree and the key in parts both follow it.
struct LeftOutDefault {
  std::string_view timeline;
  std::string_view name;
  KeyframeMembers::Name member;
  std::string_view value;
};
constexpr LeftOutDefault kLeftOutDefaults[] = {
    {{}, "time", KeyframeMembers::kTime, "0"},
    {"rotate", "angle", KeyframeMembers::kAngle, "0"},
    {"scale", "x", KeyframeMembers::kX, "1"},
    {"scale", "y", KeyframeMembers::kY, "1"},
};

// The older four-number curve for a 3.8 curve (a number, and the points c2,
// c3 and c4, null where the key leaves them out), as the text of a number
// array; false when the curve stays as it is.
bool OlderCurve(const TJSONValue* curve, const TJSONValue* const (&points)[3], std::string& out) {
  std::string_view text;
  double c = 0;
  if (!CurveNumber(curve, text, c)) return false;
  // A truncated value of 999999 marks a curve to leave alone.
  if (!(c < 9223372036854775808.0 && c >= -9223372036854775808.0))
    throw EInvalidOp(messages::kInvalidOp);
  if (static_cast<std::int64_t>(c) == 999999) return false;

  if (!DecimalTextToText(text, out)) out += DoubleToText(c);
  // 3.8 leaves out "c2" when it is 0 and "c3" and "c4" when they are 1.
  static constexpr std::string_view kDefaults[3] = {"0", "1", "1"};
  for (int i = 0; i < 3; ++i) {
    out += ',';
    if (points[i] != nullptr)
      AppendPoint(points[i], out);
    else
      out += kDefaults[i];
  }
  return true;
}

// The same for a keyframe's curve, when it has one. A curve array stays as
// it is when the older runtimes read it; any other is refused (its path is
// put in where the failure is raised, from the tree).
bool OlderCurve(TJSONObject& keyframe, const KeyframeMembers& members, std::string& out) {
  if (!members.Has(KeyframeMembers::kCurve)) return false;
  if (IsUnreadableCurve(members.Value(keyframe, KeyframeMembers::kCurve))) throw ECurveError("");
  auto value = [&](KeyframeMembers::Name name) {
    return members.Has(name) ? members.Value(keyframe, name) : nullptr;
  };
  const TJSONValue* const points[3] = {value(KeyframeMembers::kC2), value(KeyframeMembers::kC3),
                                       value(KeyframeMembers::kC4)};
  return OlderCurve(members.Value(keyframe, KeyframeMembers::kCurve), points, out);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the older curve writes a number's text as it stands: a plain
// decimal ("-12.5", "0.0053712", "120") of at most 15 digits and at most
// mostWhole before its point, with no 0 at the end of its fraction and at
// most three 0s between the point and its first digit; "0" itself too.
// Most texts of the keys the 4.x stage makes are; the rest go the long way.
bool WrittenAsItStands(std::string_view t, std::size_t mostWhole) {
  std::size_t i = t.size() > 1 && t[0] == '-' ? 1 : 0;
  const std::size_t whole = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  const std::size_t wholeDigits = i - whole;
  if (wholeDigits == 0 || wholeDigits > mostWhole || (wholeDigits > 1 && t[whole] == '0'))
    return false;
  const bool zeroWhole = t[whole] == '0';
  if (i == t.size()) return !zeroWhole || t.size() == 1;  // "0", never "-0"
  if (t[i] != '.') return false;
  const std::size_t fraction = ++i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  if (i != t.size() || i == fraction || t[i - 1] == '0') return false;
  if (!zeroWhole) return wholeDigits + (i - fraction) <= 15;
  std::size_t first = fraction;
  while (t[first] == '0') ++first;
  return first - fraction <= 3 && i - first <= 15;
}

// The older curve of a key in parts as the text of its array, made in out,
// when every text of it is written as it stands (each of at most 21
// characters); empty for any other. A curve of at most five digits before
// its point is never the 999999 that marks a curve to leave alone.
std::string_view OlderCurveAsItStands(const KeyParts& key, char (&out)[96]) {
  const std::string_view points[3] = {key.c2, key.c3, key.c4};
  if (!WrittenAsItStands(key.c1, 5)) return {};
  for (const std::string_view point : points)
    if (!point.empty() && !WrittenAsItStands(point, 15)) return {};
  static constexpr std::string_view kDefaults[3] = {"0", "1", "1"};
  char* p = out;
  auto put = [&p](std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };
  *p++ = '[';
  put(key.c1);
  for (int i = 0; i < 3; ++i) {
    *p++ = ',';
    put(points[i].empty() ? kDefaults[i] : points[i]);
  }
  *p++ = ']';
  return {out, static_cast<std::size_t>(p - out)};
}

}  // namespace

bool IsUnreadableCurve(const TJSONValue* curve) {
  if (curve == nullptr || !curve->IsArray()) return false;
  const auto& array = *static_cast<const TJSONArray*>(curve);
  if (array.Count() != 4) return true;
  if (array.IsPackedNumbers()) return false;  // numbers only
  for (std::size_t i = 0; i < 4; ++i)
    if (!const_cast<TJSONArray&>(array).Items(i)->IsNumber()) return true;
  return false;
}

// Whether a value is a number other than 0: one with a digit other than 0
// before its exponent.
bool IsNonZeroNumber(const TJSONValue* value) {
  if (value == nullptr || !value->IsNumber()) return false;
  for (char c : static_cast<const TJSONString*>(value)->Text()) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

void RollbackKeyframe(TJSONObject& keyframe, std::string_view timelineName,
                      RollbackWarnings* warnings) {
  TJSONDocument* doc = keyframe.Document();
  const KeyframeMembers members(keyframe);
  // IK keys: 3.5 to 3.7 know no softness.
  if (warnings != nullptr && members.Has(KeyframeMembers::kSoftness) &&
      IsNonZeroNumber(members.Value(keyframe, KeyframeMembers::kSoftness)))
    ++warnings->ikSoftness;
  // Everything that can fail is worked out before the keyframe changes.
  std::string curve;
  const bool convert = OlderCurve(keyframe, members, curve);
  if (convert) {
    // Taken out first, last place first, so that the members added below
    // mostly fit in place; added ones go to the end either way, the curve
    // last.
    // Of two "curve" members the runtimes' readers take one, the C ones the
    // first and JavaScript's the last: the converted curve then stays where
    // the first stood, so that each reads the curve it read before.
    int drop[4] = {members.at[KeyframeMembers::kC2], members.at[KeyframeMembers::kC3],
                   members.at[KeyframeMembers::kC4],
                   members.curveTwice ? -1 : members.at[KeyframeMembers::kCurve]};
    std::sort(drop, drop + 4);
    for (int i = 3; i >= 0; --i)
      if (drop[i] >= 0) keyframe.RemovePairAt(static_cast<std::size_t>(drop[i]));
  }
  // 3.8 leaves out members that hold their defaults.
  for (const LeftOutDefault& d : kLeftOutDefaults)
    if ((d.timeline.empty() || d.timeline == timelineName) && !members.Has(d.member))
      AddMember(keyframe, d.name, NumberText(doc, d.value));
  if (convert && members.curveTwice)
    keyframe.SetValue("curve", CreatePackedNumbers(*doc, doc->Keep(curve), 4));
  else if (convert)
    AddMember(keyframe, "curve", CreatePackedNumbers(*doc, doc->Keep(curve), 4));
}

void RollbackKeyframe(TJSONObject& keyframe, std::string_view timelineName) {
  RollbackKeyframe(keyframe, timelineName, nullptr);
}

void WriteOlderKeyframe(const KeyParts& key, std::string& out, RollbackWarnings* warnings) {
  // Which of the names the rule looks at the key holds; of each, the first.
  auto has = [&](std::string_view name) {
    for (const KeyPart& member : key.members)
      if (member.name == name) return &member;
    return static_cast<const KeyPart*>(nullptr);
  };
  if (warnings != nullptr) {
    const KeyPart* softness = has("softness");
    if (softness != nullptr && !softness->quoted) {
      const TJSONNumber value(softness->text);
      if (IsNonZeroNumber(&value)) ++warnings->ikSoftness;
    }
  }
  char plain[96];
  std::string_view curve;
  std::string written;
  if (key.curve == KeyParts::Curve::Bezier) curve = OlderCurveAsItStands(key, plain);
  if (key.curve == KeyParts::Curve::Bezier && curve.empty()) {
    const TJSONNumber c1(key.c1), c2(key.c2), c3(key.c3), c4(key.c4);
    const TJSONValue* const points[3] = {key.c2.empty() ? nullptr : &c2,
                                         key.c3.empty() ? nullptr : &c3,
                                         key.c4.empty() ? nullptr : &c4};
    written.push_back('[');
    if (OlderCurve(&c1, points, written)) {
      written += ']';
      curve = written;
    }
  }
  const bool convert = !curve.empty();
  // The members in the order the tree keeps: the key's own with a curve
  // that stays as it is, then the ones added, the curve last.
  KeyText text;
  text.Members(key, !convert);
  // 3.8 leaves out members that hold their defaults (a time of 0 as no
  // time at all).
  for (const LeftOutDefault& d : kLeftOutDefaults) {
    if (!d.timeline.empty() && d.timeline != key.holder) continue;
    if (d.member == KeyframeMembers::kTime && !key.time.empty()) continue;
    if (has(d.name) == nullptr) text.Member(d.name, d.value);
  }
  if (convert) text.Member("curve", curve);
  text.WriteTo(out);
}

}  // namespace morvane
