// Morvane engine: the rollback of one skeleton file. Skins go from the 3.8
// array back to the older name-to-attachments object, path-constraint
// timelines go back under "paths", and the keyframe walk gives keyframes
// back the members 3.8 leaves out and the older four-number curves.
#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <optional>

#include "json_internal.h"
#include "json_visit.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "skeleton_split.h"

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
  const std::optional<double> value = ReadDecimal(text);
  if (!value) return false;  // the -e5 form
  if (std::isinf(*value)) throw EOverflow(messages::kOverflow);
  c = *value;
  return true;
}

// Appends a control point as the older curve writes it.
void AppendPoint(const TJSONValue* point, std::string& out) {
  if (point->IsString() && DecimalTextToText(static_cast<const TJSONString*>(point)->Text(), out)) return;
  out += DoubleToText(JsonToDouble(point));  // raises for what has no reading
}

// Where a keyframe's members of interest stand: the first of each name.
struct KeyframeMembers {
  enum Name { kTime, kAngle, kX, kY, kCurve, kC2, kC3, kC4, kSoftness, kCount };
  int at[kCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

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
        case 8: found = name == "softness" ? kSoftness : -1; break;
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

bool IsTrue(const TJSONValue* value) { return value != nullptr && value->Kind() == JsonKind::True; }

void RollbackKeyframe(TJSONObject& keyframe, std::string_view timelineName, RollbackWarnings* warnings);

// The root members whose array elements may hold what 3.5 to 3.7 cannot:
// the first member of each of these names.
constexpr std::string_view kWatchedRootArrays[] = {"bones", "ik", "transform", "path", "skins"};

// Counts what one element of a watched root array holds that 3.5 to 3.7
// cannot: bones and constraints active only with a skin, skins that list
// them, and IK softness.
void CountRootArrayObject(const TJSONObject& object, std::string_view member, RollbackWarnings& warnings) {
  if (member == "bones") {
    if (IsTrue(object.GetValue("skin"))) ++warnings.skinBones;
  } else if (member == "ik" || member == "transform" || member == "path") {
    if (IsTrue(object.GetValue("skin"))) ++warnings.skinConstraints;
    if (member == "ik" && IsNonZeroNumber(object.GetValue("softness"))) ++warnings.ikSoftness;
  } else if (member == "skins") {
    for (std::string_view list : {"bones", "ik", "transform", "path"}) {
      const TJSONValue* value = object.GetValue(list);
      if (value != nullptr && value->IsArray() && static_cast<const TJSONArray*>(value)->Count() > 0) {
        ++warnings.skinLists;
        break;
      }
    }
  }
}

void RollbackKeyframe(TJSONObject& keyframe, std::string_view timelineName, RollbackWarnings* warnings) {
  TJSONDocument* doc = keyframe.Document();
  const KeyframeMembers members(keyframe);
  // IK keys: 3.5 to 3.7 know no softness.
  if (warnings != nullptr && members.Has(KeyframeMembers::kSoftness) &&
      IsNonZeroNumber(keyframe.GetPair(static_cast<std::size_t>(members.at[KeyframeMembers::kSoftness])).JsonValue()))
    ++warnings->ikSoftness;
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

// Rolls keyframes back as the parser reads them (so that each can be kept as
// compact text at once) or as a tree already read is walked by the same rule, and counts what 3.5 to 3.7 cannot hold in the
// keyframes and in the root's arrays of bones, constraints and skins. A
// failure is kept until the whole text has been read: a text that does not
// parse, a version that is not rolled back and a failure of the skins come
// first.
class RollbackVisitor : public ParseVisitor {
 public:
  explicit RollbackVisitor(ReadSplit split = {}) : split_(split) {}
  std::string_view WalkedMember() const override { return "animations"; }
  void ArrayObject(TJSONObject& keyframe, std::string_view timelineName) override {
    if (error_) return;  // the rollback fails anyway
    try {
      RollbackKeyframe(keyframe, timelineName, &warnings_);
    } catch (const EMorvaneError&) {
      error_ = std::current_exception();
    }
  }
  // The first member of each watched name, as the rollback looks it up.
  bool WatchesRootArray(std::string_view member) override {
    for (std::size_t i = 0; i < std::size(kWatchedRootArrays); ++i) {
      if (member != kWatchedRootArrays[i]) continue;
      if (seen_[i]) return false;
      seen_[i] = true;
      return true;
    }
    return false;
  }
  void RootArrayObject(TJSONObject& object, std::string_view member) override {
    CountRootArrayObject(object, member, warnings_);
  }
  // The texts the editor writes: a member start of the animations about
  // halfway through the work, in large texts.
  std::size_t SplitPoint(std::string_view text, std::size_t root) const override {
    if (split_.at != 0) return split_.at;
    if (text.size() - root < split_.from) return 0;
    return GuessAnimationsSplit(text, root);
  }
  std::unique_ptr<ParseVisitor> Fork() const override { return std::make_unique<RollbackVisitor>(); }
  // The part's keyframes all come after ours: its failure counts only when
  // ours found none.
  void Join(ParseVisitor& part) override {
    auto& other = static_cast<RollbackVisitor&>(part);
    if (!error_) error_ = other.error_;
    other.AddWarnings(warnings_);
  }
  void RethrowIfFailed() const {
    if (error_) std::rethrow_exception(error_);
  }
  const RollbackWarnings& Warnings() const { return warnings_; }
  void AddWarnings(RollbackWarnings& to) const {
    to.skinBones += warnings_.skinBones;
    to.skinConstraints += warnings_.skinConstraints;
    to.skinLists += warnings_.skinLists;
    to.ikSoftness += warnings_.ikSoftness;
  }

 private:
  std::exception_ptr error_;
  RollbackWarnings warnings_;
  bool seen_[std::size(kWatchedRootArrays)] = {};
  ReadSplit split_;
};

}  // namespace

void RollbackKeyframe(TJSONObject& keyframe, std::string_view timelineName) {
  RollbackKeyframe(keyframe, timelineName, nullptr);
}

void RollbackKeyframes(TJSONPair* animations) {
  if (animations == nullptr) return;
  RollbackVisitor visitor;
  VisitWalkedMember(*animations, visitor);
  visitor.RethrowIfFailed();
}

TJSONPair* FindAnimationsMember(TJSONObject& root) {
  for (std::size_t i = 0; i < root.Count(); ++i)
    if (root.GetPair(i).JsonString().Text() == "animations") return &root.GetPair(i);
  return nullptr;
}

void RollbackSkeleton(TJSONObject& root, RollbackWarnings* warnings) {
  // The walk the parser makes while reading: keyframes rolled back, root
  // arrays counted while the skins are still the 3.8 array; a keyframe's
  // failure is raised after the skins, as when the text is read.
  RollbackVisitor visitor;
  VisitTree(root, visitor);
  RollbackSkins(root);
  RenamePathTimelines(FindAnimationsMember(root));
  visitor.RethrowIfFailed();
  if (warnings != nullptr) visitor.AddWarnings(*warnings);
}

// ---- Versions -------------------------------------------------------------------

std::optional<SpineVersion> ReadSpineVersion(std::string_view text) {
  std::size_t i = 0;
  // One to nine digits: no number of them overflows.
  auto number = [&](int& out) {
    const std::size_t start = i;
    out = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (i - start == 9) return false;
      out = out * 10 + (text[i] - '0');
    }
    return i > start;
  };
  SpineVersion version;
  if (!number(version.major)) return std::nullopt;
  if (i >= text.size() || text[i] != '.') return std::nullopt;
  ++i;
  if (!number(version.minor)) return std::nullopt;
  // The patch and a suffix such as "-beta" play no part.
  if (i < text.size() && text[i] != '.' && text[i] != '-') return std::nullopt;
  return version;
}

std::optional<SpineVersion> StatedVersion(const TJSONObject& root) {
  const TJSONValue* skeleton = root.GetValue("skeleton");
  if (skeleton == nullptr || !skeleton->IsObject()) return std::nullopt;
  const TJSONValue* spine = static_cast<const TJSONObject*>(skeleton)->GetValue("spine");
  // A number is no stated version (its text is not what the editor writes).
  if (spine == nullptr || spine->Kind() != JsonKind::String) return std::nullopt;
  return ReadSpineVersion(static_cast<const TJSONString*>(spine)->Text());
}

RollbackOutcome VersionOutcome(const std::optional<SpineVersion>& version) {
  // A file that states nothing readable is taken for 3.8, as it always was.
  if (!version || (version->major == 3 && version->minor == 8)) return RollbackOutcome::Written;
  if (version->major == 3 && version->minor >= 5 && version->minor <= 7) return RollbackOutcome::AlreadyOlderForm;
  return RollbackOutcome::UnsupportedVersion;
}

// ---- Files ------------------------------------------------------------------

// The visitor of the rollback, as SkeletonReader uses it.
class SkeletonReader::KeyframeVisitor final : public RollbackVisitor {
 public:
  using RollbackVisitor::RollbackVisitor;
};

SkeletonReader::SkeletonReader() : visitor_(std::make_unique<KeyframeVisitor>()) {}
SkeletonReader::SkeletonReader(const ReadSplit& split) : visitor_(std::make_unique<KeyframeVisitor>(split)) {}
SkeletonReader::~SkeletonReader() = default;

TJSONDocumentPtr SkeletonReader::Read(SkeletonSource source, ParseError* error) {
  ParseOptions options;
  options.mode = ParseMode::CanonicalLines;
  options.endsBeforeAnyZero = true;  // the decoder cut the text there
  options.compactArrayObjects = true;
  options.visitor = visitor_.get();
  const std::size_t begin = source.begin, end = source.end;
  return ParseJSONValue(std::move(source.bytes), begin, end, options, error);
}

TJSONObject& SkeletonReader::Finish(TJSONDocument& doc) {
  TJSONObject* root = AsObject(doc.Root());
  RollbackSkins(*root);
  RenamePathTimelines(FindAnimationsMember(*root));
  visitor_->RethrowIfFailed();
  return *root;
}

TJSONObject* SkeletonReader::Finish(TJSONDocument& doc, RollbackResult& result) {
  TJSONObject* root = AsObject(doc.Root());
  // Before the skins and the keyframes can fail: a 4.x file is no 3.8 one
  // gone wrong.
  result.version = StatedVersion(*root);
  result.outcome = VersionOutcome(result.version);
  if (result.outcome != RollbackOutcome::Written) return nullptr;
  Finish(doc);
  result.warnings = visitor_->Warnings();
  return root;
}

namespace {

// Parses a skeleton's text into doc and rolls it back when the version it
// states allows: gives the root to write, or null with result.outcome saying
// why not (NotParsed, AlreadyOlderForm or UnsupportedVersion).
TJSONObject* ParseAndRollBack(SkeletonSource source, TJSONDocumentPtr& doc, RollbackResult& result,
                              bool whileParsing, ReadSplit split = {}) {
  result.bytesRead = source.bytes.size();
  TJSONObject* root = nullptr;
  ParseError error;
  if (!whileParsing) {
    ParseOptions options;
    options.mode = ParseMode::CanonicalLines;
    options.endsBeforeAnyZero = true;
    const std::size_t begin = source.begin, end = source.end;
    doc = ParseJSONValue(std::move(source.bytes), begin, end, options, &error);
    if (doc) {
      root = AsObject(doc->Root());
      result.version = StatedVersion(*root);
      result.outcome = VersionOutcome(result.version);
      if (result.outcome != RollbackOutcome::Written) return nullptr;
      RollbackSkeleton(*root, &result.warnings);
    }
  } else {
    SkeletonReader reader(split);
    doc = reader.Read(std::move(source), &error);
    if (doc) root = reader.Finish(*doc, result);
  }
  if (!doc) {
    result.outcome = RollbackOutcome::NotParsed;
    result.errorMsg = texts::kParseFailed;
    result.parseError = std::move(error);
  }
  return root;
}

}  // namespace

namespace {

// Reads and rolls back the input, then hands the root to save when there is
// something to write; the outcome says why when there is not.
template <class Save>
RollbackResult RollbackFile(const std::string& input, Save&& save) {
  RollbackResult result;
  if (!SkeletonFileExists(input)) {
    result.outcome = RollbackOutcome::InputMissing;
    return result;
  }
  TJSONDocumentPtr doc;
  TJSONObject* root = ParseAndRollBack(ReadSkeletonSource(input), doc, result, true);
  if (root == nullptr) return result;
  save(*root, result);
  result.outcome = RollbackOutcome::Written;
  return result;
}

}  // namespace

RollbackResult RollbackJsonFile(const std::string& input, const std::string& output) {
  return RollbackFile(input, [&](TJSONObject& root, RollbackResult&) {
    SaveSkeletonLine(output, [&root](JsonSink& sink) { root.WriteJSON(sink); });
  });
}

RollbackResult StageRollback(const std::string& input, const std::string& output, SaveBatch& batch) {
  return RollbackFile(input, [&](TJSONObject& root, RollbackResult& result) {
    result.ticket = batch.Stage(output, [&root](JsonSink& sink) { root.WriteJSON(sink); });
  });
}

std::string RollbackBytes(std::string bytes, RollbackResult& result, bool whileParsing, ReadSplit split) {
  result = RollbackResult{};
  TJSONDocumentPtr doc;
  TJSONObject* root = ParseAndRollBack(DecodeSkeletonBytes(std::move(bytes)), doc, result, whileParsing, split);
  if (root == nullptr) return {};
  std::string out = root->ToJSON();
  out += "\r\n";
  return out;
}

std::string RollbackBytes(std::string bytes, RollbackResult& result) {
  return RollbackBytes(std::move(bytes), result, true);
}

std::string RollbackBytes(std::string bytes) {
  RollbackResult result;
  return RollbackBytes(std::move(bytes), result, true);
}

}  // namespace morvane
