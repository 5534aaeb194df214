// Morvane engine: the 3.8 -> 3.7 stage. Skins go from the 3.8 array back
// to the older name-to-attachments object and path-constraint timelines go
// back under "paths"; the walk over the keyframes rolls each back
// (rollback_keyframe.cpp) and counts what 3.5 to 3.7 cannot hold. The walk
// is made on a tree, while a text is parsed, or on each animation a stage
// before hands over (to37.h). Which files come here is the route's to say
// (rollback_file.cpp asks it).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <optional>

#include "files/skeleton_files.h"
#include "files/skeleton_split.h"
#include "json/json_internal.h"
#include "json/json_parse.h"
#include "json/json_visit.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "stages/to37/to37.h"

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

// 3.5 to 3.7 read path-constraint timelines only under "paths".
void RenamePathTimelines(TJSONObject& animation) {
  if (animation.GetValue("paths") == nullptr) animation.RenamePair("path", "paths");
}

void RenamePathTimelines(TJSONPair* animations) {
  if (animations == nullptr || animations->JsonValue() == nullptr ||
      !animations->JsonValue()->IsObject())
    return;
  auto& all = static_cast<TJSONObject&>(*animations->JsonValue());
  for (std::size_t i = 0; i < all.Count(); ++i) {
    TJSONValue* animation = all.GetPair(i).JsonValue();
    if (animation != nullptr && animation->IsObject())
      RenamePathTimelines(static_cast<TJSONObject&>(*animation));
  }
}

// ---- The walk -----------------------------------------------------------------

namespace {

// The root members whose array elements may hold what 3.5 to 3.7 cannot:
// the first member of each of these names.
constexpr std::string_view kWatchedRootArrays[] = {"bones", "ik", "transform", "path", "skins"};

// Counts what one element of a watched root array holds that 3.5 to 3.7
// cannot: bones and constraints active only with a skin, skins that list
// them, and IK softness.
void CountRootArrayObject(const TJSONObject& object, std::string_view member,
                          RollbackWarnings& warnings) {
  if (member == "bones") {
    if (IsTrue(object.GetValue("skin"))) ++warnings.skinBones;
  } else if (member == "ik" || member == "transform" || member == "path") {
    if (IsTrue(object.GetValue("skin"))) ++warnings.skinConstraints;
    if (member == "ik" && IsNonZeroNumber(object.GetValue("softness"))) ++warnings.ikSoftness;
  } else if (member == "skins") {
    for (std::string_view list : {"bones", "ik", "transform", "path"}) {
      const TJSONValue* value = object.GetValue(list);
      if (value != nullptr && value->IsArray() &&
          static_cast<const TJSONArray*>(value)->Count() > 0) {
        ++warnings.skinLists;
        break;
      }
    }
  }
}

}  // namespace

// Rolls keyframes back as the parser reads them (so that each can be kept as
// compact text at once) or as a tree already read is walked by the same
// rule, and counts what 3.5 to 3.7 cannot hold in the keyframes and in the
// root's arrays of bones, constraints and skins. A
// failure is kept until the whole text has been read: a text that does not
// parse, a version that is not rolled back and a failure of the skins come
// first.
class RollbackVisitor final : public ParseVisitor {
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
    return split_.PointIn(text, root);
  }
  std::unique_ptr<ParseVisitor> Fork() const override {
    return std::make_unique<RollbackVisitor>();
  }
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
  // A key's curve refused while it was read does not know where it stands:
  // the tree, read whole now, tells. Before the path timelines are renamed,
  // so that the path is the input's.
  void LocateFailure(const TJSONPair* animations) {
    if (!error_ || animations == nullptr) return;
    try {
      std::rethrow_exception(error_);
    } catch (const ECurveError& e) {
      if (e.Path().empty())
        error_ = std::make_exception_ptr(ECurveError(UnreadableCurvePath(*animations)));
    } catch (...) {
    }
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

void RollbackKeyframes(TJSONPair* animations) {
  if (animations == nullptr) return;
  RollbackVisitor visitor;
  VisitWalkedMember(*animations, visitor);
  visitor.LocateFailure(animations);
  visitor.RethrowIfFailed();
}

namespace {

// The keyframe walk's rule (json_visit.h): objects through their members,
// and the objects standing directly in an array on the way are keys.
bool FindUnreadableCurve(const TJSONValue* value, std::string& path) {
  if (value == nullptr) return false;
  const std::size_t length = path.size();
  if (value->IsObject()) {
    const auto& object = static_cast<const TJSONObject&>(*value);
    for (std::size_t i = 0; i < object.Count(); ++i) {
      const TJSONPair& member = object.GetPair(i);
      path += '/';
      path += member.JsonString().Text();
      if (FindUnreadableCurve(member.JsonValue(), path)) return true;
      path.resize(length);
    }
    return false;
  }
  if (!value->IsArray()) return false;
  auto& array = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*value));
  if (array.IsPackedNumbers()) return false;
  for (std::size_t i = 0; i < array.Count(); ++i) {
    const TJSONValue* element = array.Items(i);
    if (!element->IsObject()) continue;
    if (IsUnreadableCurve(static_cast<const TJSONObject*>(element)->GetValue("curve"))) {
      path += '/';
      path += std::to_string(i);
      return true;
    }
  }
  return false;
}

}  // namespace

std::string UnreadableCurvePath(const TJSONPair& animations) {
  std::string path(animations.JsonString().Text());
  if (!FindUnreadableCurve(animations.JsonValue(), path)) return {};
  return path;
}

TJSONPair* FindAnimationsMember(TJSONObject& root) {
  for (std::size_t i = 0; i < root.Count(); ++i)
    if (root.GetPair(i).JsonString().Text() == "animations") return &root.GetPair(i);
  return nullptr;
}

void RollbackTo37(TJSONObject& root, RollbackWarnings& warnings) {
  // The walk the parser makes while reading: keyframes rolled back, root
  // arrays counted while the skins are still the 3.8 array; a keyframe's
  // failure is raised after the skins, as when the text is read.
  RollbackVisitor visitor;
  VisitTree(root, visitor);
  visitor.LocateFailure(FindAnimationsMember(root));
  RollbackSkins(root);
  RenamePathTimelines(FindAnimationsMember(root));
  visitor.RethrowIfFailed();
  visitor.AddWarnings(warnings);
}

// ---- Animations handed over one by one ----------------------------------------

To37Animations::To37Animations() : visitor_(std::make_unique<RollbackVisitor>()) {}
To37Animations::~To37Animations() = default;

void To37Animations::Begin(std::size_t count) {
  visitors_.clear();
  for (std::size_t i = 0; i < count; ++i) visitors_.push_back(std::make_unique<RollbackVisitor>());
}

// The keys the stage before wrote through WriteKey are in this stage's
// form already: the walk passes over them.
void To37Animations::Animation(TJSONObject& animation, std::size_t index) {
  const TJSONPair member(TJSONString("animation", false, true), &animation);
  VisitWalkedMember(member, *visitors_[index], HeldArrays::PassedOver);
  RenamePathTimelines(animation);
}

void To37Animations::WriteKey(const KeyParts& key, std::string& out,
                              RollbackWarnings& warnings) const {
  WriteOlderKeyframe(key, out, &warnings);
}

void To37Animations::RollbackRoot(TJSONObject& root) {
  VisitRootArrays(root, *visitor_);
  RollbackSkins(root);
}

void To37Animations::Finish(RollbackWarnings& warnings) {
  // In the file's order: the first failure is the one raised.
  for (auto& visitor : visitors_) visitor_->Join(*visitor);
  visitor_->RethrowIfFailed();
  visitor_->AddWarnings(warnings);
}

// ---- Reading ------------------------------------------------------------------

SkeletonReader::SkeletonReader() : visitor_(std::make_unique<RollbackVisitor>()) {}
SkeletonReader::SkeletonReader(const ReadSplit& split)
    : visitor_(std::make_unique<RollbackVisitor>(split)) {}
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
  visitor_->LocateFailure(FindAnimationsMember(*root));
  RollbackSkins(*root);
  RenamePathTimelines(FindAnimationsMember(*root));
  visitor_->RethrowIfFailed();
  return *root;
}

const RollbackWarnings& SkeletonReader::Warnings() const { return visitor_->Warnings(); }

}  // namespace morvane
