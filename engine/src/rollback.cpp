// Morvane engine: the rollback of one skeleton file. Skins go from the 3.8
// array back to the older name-to-attachments object, path-constraint
// timelines go back under "paths", and the keyframe walk gives keyframes
// back the members 3.8 leaves out and the older four-number curves.
#include <algorithm>
#include <cmath>
#include <exception>

#include "json_internal.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"

namespace morvane {

// ---- Skins ------------------------------------------------------------------

void RollbackSkins(TJSONObject& root) {
  TJSONValue* skins = root.GetValue("skins");
  if (skins == nullptr || !skins->IsArray()) return;
  auto& list = static_cast<TJSONArray&>(*skins);
  TJSONDocument* doc = root.Document();
  TJSONObject* byName = doc->CreateObject();
  const std::size_t count = list.Count();
  for (std::size_t i = 0; i < count; ++i) {
    TJSONValue* skin = list.Items(i);
    std::string name = skin->GetValueP("name").Value();
    // 3.8 leaves "attachments" out of a skin that only holds bones or
    // constraints; the older form maps such a skin to an empty object.
    TJSONValue* attachments = skin->FindValue("attachments");
    if (attachments == nullptr) attachments = doc->CreateObject();
    byName->AddPair(name, attachments);  // an empty name adds nothing
  }
  root.RemovePair("skins");
  root.AddPair("skins", byName);
}

// ---- Path-constraint timelines ------------------------------------------------

void RenamePathTimelines(TJSONPair* animations) {
  if (animations == nullptr || animations->JsonValue() == nullptr || !animations->JsonValue()->IsObject()) return;
  auto& all = static_cast<TJSONObject&>(*animations->JsonValue());
  for (std::size_t i = 0; i < all.Count(); ++i) {
    TJSONValue* animation = all.GetPair(i).JsonValue();
    if (animation == nullptr || !animation->IsObject()) continue;
    auto& timelines = static_cast<TJSONObject&>(*animation);
    // 3.5 to 3.7 read path-constraint timelines only under "paths".
    if (timelines.GetValue("paths") == nullptr) timelines.RenamePair("path", "paths");
  }
}

// ---- Keyframes ----------------------------------------------------------------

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
  bool overflow = false;
  if (!ReadDecimal(text, c, overflow)) return false;  // the -e5 form
  if (overflow) throw EOverflow(messages::kOverflow);
  return true;
}

// Appends a control point as the older curve writes it.
void AppendPoint(const TJSONValue* point, std::string& out) {
  if (point->IsString() && DecimalTextToText(static_cast<const TJSONString*>(point)->Text(), out)) return;
  out += DoubleToText(JsonToDouble(point));  // raises for what has no reading
}

// Where a keyframe's members of interest stand: the first of each name.
struct KeyframeMembers {
  enum Name { kTime, kAngle, kX, kY, kCurve, kC2, kC3, kC4, kCount };
  int at[kCount] = {-1, -1, -1, -1, -1, -1, -1, -1};

  explicit KeyframeMembers(const TJSONObject& keyframe) {
    int i = 0;
    for (const TJSONPair& member : keyframe) {
      std::string_view name = member.JsonString().Text();
      int found = -1;
      switch (name.size()) {
        case 1: found = name[0] == 'x' ? kX : name[0] == 'y' ? kY : -1; break;
        case 2:
          if (name[0] == 'c') found = name[1] == '2' ? kC2 : name[1] == '3' ? kC3 : name[1] == '4' ? kC4 : -1;
          break;
        case 4: found = name == "time" ? kTime : -1; break;
        case 5: found = name == "angle" ? kAngle : name == "curve" ? kCurve : -1; break;
        default: break;
      }
      if (found >= 0 && at[found] < 0) at[found] = i;
      ++i;
    }
  }
  bool Has(Name name) const { return at[name] >= 0; }
};

// The older four-number curve for a keyframe's 3.8 curve (a number with
// "c2", "c3" and "c4"), as the text of a number array; false when the
// keyframe's curve stays as it is.
bool OlderCurve(TJSONObject& keyframe, const KeyframeMembers& members, std::string& out) {
  if (!members.Has(KeyframeMembers::kCurve)) return false;
  std::string_view text;
  double c = 0;
  if (!CurveNumber(keyframe.GetPair(static_cast<std::size_t>(members.at[KeyframeMembers::kCurve])).JsonValue(), text, c))
    return false;
  // A truncated value of 999999 marks a curve to leave alone.
  if (!(c < 9223372036854775808.0 && c >= -9223372036854775808.0)) throw EInvalidOp(messages::kInvalidOp);
  if (static_cast<std::int64_t>(c) == 999999) return false;

  if (!DecimalTextToText(text, out)) out += DoubleToText(c);
  // 3.8 leaves out "c2" when it is 0 and "c3" and "c4" when they are 1.
  static constexpr KeyframeMembers::Name kPoints[3] = {KeyframeMembers::kC2, KeyframeMembers::kC3, KeyframeMembers::kC4};
  static constexpr std::string_view kDefaults[3] = {"0", "1", "1"};
  for (int i = 0; i < 3; ++i) {
    out += ',';
    if (members.Has(kPoints[i]))
      AppendPoint(keyframe.GetPair(static_cast<std::size_t>(members.at[kPoints[i]])).JsonValue(), out);
    else
      out += kDefaults[i];
  }
  return true;
}

void WalkMember(std::string_view name, TJSONValue* value);

void WalkObject(TJSONObject& object) {
  for (std::size_t i = 0; i < object.Count(); ++i) {
    const TJSONPair& member = object.GetPair(i);
    WalkMember(member.JsonString().Text(), member.JsonValue());
  }
}

// Every member on the walk is a container to descend into; every object in
// an array is a keyframe of the timeline that member names.
void WalkMember(std::string_view name, TJSONValue* value) {
  if (value == nullptr) return;
  if (value->IsObject()) {
    WalkObject(static_cast<TJSONObject&>(*value));
    return;
  }
  if (!value->IsArray()) return;
  auto& array = static_cast<TJSONArray&>(*value);
  if (array.IsPackedNumbers()) return;  // numbers only: no keyframes
  for (std::size_t i = 0; i < array.Count(); ++i) {
    TJSONValue* element = array.Items(i);
    if (element->IsObject()) RollbackKeyframe(static_cast<TJSONObject&>(*element), name);
  }
}

}  // namespace

void RollbackKeyframe(TJSONObject& keyframe, std::string_view timelineName) {
  TJSONDocument* doc = keyframe.Document();
  const KeyframeMembers members(keyframe);
  // Everything that can fail is worked out before the keyframe changes.
  std::string curve;
  const bool convert = OlderCurve(keyframe, members, curve);
  if (convert) {
    // Taken out first, last place first, so that the members added below
    // mostly fit in place; added ones go to the end either way, the curve
    // last.
    int drop[4] = {members.at[KeyframeMembers::kC2], members.at[KeyframeMembers::kC3],
                   members.at[KeyframeMembers::kC4], members.at[KeyframeMembers::kCurve]};
    std::sort(drop, drop + 4);
    for (int i = 3; i >= 0; --i)
      if (drop[i] >= 0) keyframe.RemovePairAt(static_cast<std::size_t>(drop[i]));
  }
  // 3.8 leaves out members that hold their defaults.
  if (!members.Has(KeyframeMembers::kTime)) AddMember(keyframe, "time", NumberText(doc, "0"));
  if (timelineName == "rotate") {
    if (!members.Has(KeyframeMembers::kAngle)) AddMember(keyframe, "angle", NumberText(doc, "0"));
  } else if (timelineName == "scale") {
    if (!members.Has(KeyframeMembers::kX)) AddMember(keyframe, "x", NumberText(doc, "1"));
    if (!members.Has(KeyframeMembers::kY)) AddMember(keyframe, "y", NumberText(doc, "1"));
  }
  if (convert) AddMember(keyframe, "curve", doc->CreatePackedNumbers(doc->Keep(curve), 4));
}

void RollbackKeyframes(TJSONPair* animations) {
  if (animations == nullptr) return;
  WalkMember(animations->JsonString().Text(), animations->JsonValue());
}

TJSONPair* FindAnimationsMember(TJSONObject& root) {
  for (std::size_t i = 0; i < root.Count(); ++i)
    if (root.GetPair(i).JsonString().Text() == "animations") return &root.GetPair(i);
  return nullptr;
}

void RollbackSkeleton(TJSONObject& root) {
  RollbackSkins(root);
  // Looked up after the skins move, which may move the root's members.
  TJSONPair* animations = FindAnimationsMember(root);
  RenamePathTimelines(animations);
  RollbackKeyframes(animations);
}

// ---- Files ------------------------------------------------------------------

// Rolls keyframes back as the parser reads them, so that each can be kept as
// compact text at once. A failure is kept until the whole text has been read:
// a text that does not parse, and a failure of the skins, come first.
class SkeletonReader::KeyframeVisitor final : public ParseVisitor {
 public:
  std::string_view WalkedMember() const override { return "animations"; }
  void ArrayObject(TJSONObject& keyframe, std::string_view timelineName) override {
    if (error_) return;  // the rollback fails anyway
    try {
      RollbackKeyframe(keyframe, timelineName);
    } catch (const EMorvaneError&) {
      error_ = std::current_exception();
    }
  }
  std::unique_ptr<ParseVisitor> Fork() const override { return std::make_unique<KeyframeVisitor>(); }
  // The part's keyframes all come after ours: its failure counts only when
  // ours found none.
  void Join(ParseVisitor& part) override {
    if (!error_) error_ = static_cast<KeyframeVisitor&>(part).error_;
  }
  void RethrowIfFailed() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::exception_ptr error_;
};

SkeletonReader::SkeletonReader(ReadSplit split) : visitor_(std::make_unique<KeyframeVisitor>()), split_(split) {}
SkeletonReader::~SkeletonReader() = default;

TJSONDocumentPtr SkeletonReader::Read(SkeletonSource source) {
  ParseOptions options;
  options.mode = ParseMode::CanonicalLines;
  options.endsBeforeAnyZero = true;  // the decoder cut the text there
  options.compactArrayObjects = true;
  options.visitor = visitor_.get();
  options.splitFrom = split_.from;
  options.splitAt = split_.at;
  const std::size_t begin = source.begin, end = source.end;
  return ParseJSONValue(std::move(source.bytes), begin, end, options);
}

TJSONObject& SkeletonReader::Finish(TJSONDocument& doc) {
  TJSONObject* root = AsObject(doc.Root());
  RollbackSkins(*root);
  RenamePathTimelines(FindAnimationsMember(*root));
  visitor_->RethrowIfFailed();
  return *root;
}

namespace {

// Parses a skeleton's text and rolls it back; null when it does not parse.
TJSONDocumentPtr ParseAndRollBack(SkeletonSource source, TJSONObject*& root, bool whileParsing,
                                  ReadSplit split = {}) {
  if (!whileParsing) {
    ParseOptions options;
    options.mode = ParseMode::CanonicalLines;
    options.endsBeforeAnyZero = true;
    const std::size_t begin = source.begin, end = source.end;
    TJSONDocumentPtr doc = ParseJSONValue(std::move(source.bytes), begin, end, options);
    if (!doc) return nullptr;
    root = AsObject(doc->Root());
    RollbackSkeleton(*root);
    return doc;
  }
  SkeletonReader reader(split);
  TJSONDocumentPtr doc = reader.Read(std::move(source));
  if (doc) root = &reader.Finish(*doc);
  return doc;
}

}  // namespace

RollbackResult RollbackJsonFile(const std::string& input, const std::string& output) {
  RollbackResult result;
  if (!SkeletonFileExists(input)) {
    result.outcome = RollbackOutcome::InputMissing;
    return result;
  }
  TJSONObject* root = nullptr;
  TJSONDocumentPtr doc = ParseAndRollBack(ReadSkeletonSource(input), root, true);
  if (!doc) {
    result.outcome = RollbackOutcome::NotParsed;
    result.errorMsg = texts::kParseFailed;
    return result;
  }
  SaveSkeletonLine(output, [root](JsonSink& sink) { root->WriteJSON(sink); });
  result.outcome = RollbackOutcome::Written;
  return result;
}

RollbackResult StageRollback(const std::string& input, const std::string& output, SaveBatch& batch) {
  RollbackResult result;
  if (!SkeletonFileExists(input)) {
    result.outcome = RollbackOutcome::InputMissing;
    return result;
  }
  TJSONObject* root = nullptr;
  TJSONDocumentPtr doc = ParseAndRollBack(ReadSkeletonSource(input), root, true);
  if (!doc) {
    result.outcome = RollbackOutcome::NotParsed;
    result.errorMsg = texts::kParseFailed;
    return result;
  }
  result.ticket = batch.Stage(output, [root](JsonSink& sink) { root->WriteJSON(sink); });
  result.outcome = RollbackOutcome::Written;
  return result;
}

std::string RollbackBytes(std::string bytes, bool* parsed, bool whileParsing, ReadSplit split) {
  TJSONObject* root = nullptr;
  TJSONDocumentPtr doc = ParseAndRollBack(DecodeSkeletonBytes(std::move(bytes)), root, whileParsing, split);
  if (parsed) *parsed = doc != nullptr;
  if (!doc) return {};
  std::string out = root->ToJSON();
  out += "\r\n";
  return out;
}

}  // namespace morvane
