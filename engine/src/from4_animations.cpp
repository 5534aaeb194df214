// Morvane engine: the animations of a 4.x skeleton in the 3.8 form: the walk
// over each animation's sections, each animation built in a scratch
// document and kept as its output text, the animations of a large file on
// several threads. The bone and slot timelines are in
// from4_timelines.cpp, the constraint and deform keys in
// from4_constraint_keys.cpp.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "from4.h"
#include "from4_json.h"
#include "from4_keys.h"
#include "json_internal.h"
#include "json_layout.h"
#include "json_number.h"
#include "json_parse.h"
#include "json_sink.h"

namespace morvane::from4 {

namespace {

// ---- The animation's duration --------------------------------------------------

// The time of the last key of every timeline below value, as 4.x takes an
// animation's duration.
void LastKeyTime(TJSONValue* value, double& duration, int depth = 0) {
  if (value == nullptr || depth > 8) return;
  if (value->IsArray()) {
    auto& keys = static_cast<TJSONArray&>(*value);
    for (std::size_t i = 0; i < keys.Count(); ++i) {
      TJSONValue* key = keys.Items(i);
      if (key == nullptr || !key->IsObject()) continue;
      TJSONValue* time = static_cast<TJSONObject*>(key)->GetValue("time");
      if (time != nullptr && time->IsNumber()) duration = std::max(duration, JsonToDouble(time));
    }
    return;
  }
  if (!value->IsObject()) return;
  for (const TJSONPair& member : static_cast<TJSONObject&>(*value))
    LastKeyTime(member.JsonValue(), duration, depth + 1);
}

// ---- One animation ---------------------------------------------------------------

// Calls each(skin, slot, attachment, where) for every attachment entry of an
// animation section keyed by skin, slot and attachment ("deform" in 4.0,
// "attachments" from 4.1).
template <class Each>
void ForEachAttachment(TJSONObject& animation, std::string_view section, std::string_view where,
                       Each&& each) {
  TJSONObject* skins = ObjectAt(animation.GetValue(section), Within(where, section));
  if (skins == nullptr) return;
  for (const TJSONPair& skin : *skins) {
    const std::string skinAt = Within(Within(where, section), skin.JsonString().Text());
    TJSONObject* slots = ObjectAt(skin.JsonValue(), skinAt);
    if (slots == nullptr) continue;
    for (const TJSONPair& slot : *slots) {
      const std::string slotAt = Within(skinAt, slot.JsonString().Text());
      TJSONObject* attachments = ObjectAt(slot.JsonValue(), slotAt);
      if (attachments == nullptr) continue;
      for (const TJSONPair& attachment : *attachments)
        each(skin, slot, attachment, Within(slotAt, attachment.JsonString().Text()));
    }
  }
}

// One animation to the 3.8 form, section by section.
class AnimationRollback {
 public:
  AnimationRollback(TJSONDocument& doc, const Setup& setup, std::string_view where,
                    RollbackWarnings& warnings)
      : doc_(doc), setup_(setup), where_(where), warnings_(warnings) {}

  TJSONObject* Build(TJSONObject& animation) {
    LastKeyTime(&animation, duration_);
    out_ = doc_.CreateObject();
    deform_ = doc_.CreateObject();
    AttachmentSections(animation);
    for (const TJSONPair& member : animation) Section(member);
    SlotsWithSequencesOnly();
    if (deform_->Count() > 0) out_->AddPair(Name("deform"), deform_);
    return out_;
  }

 private:
  // The 4.1 and later "attachments" section (deform and sequence keys by
  // skin, slot and attachment) and the 4.0 "deform" section.
  void AttachmentSections(TJSONObject& animation) {
    ForEachAttachment(animation, "attachments", where_,
                      [&](const TJSONPair& skin, const TJSONPair& slot, const TJSONPair& attachment,
                          const std::string& at) {
                        TJSONObject* timelines = ObjectAt(attachment.JsonValue(), at);
                        if (timelines == nullptr) return;
                        for (const TJSONPair& timeline : *timelines)
                          AttachmentTimeline(skin, slot, attachment, timeline, at);
                      });
    ForEachAttachment(animation, "deform", where_,
                      [&](const TJSONPair& skin, const TJSONPair& slot, const TJSONPair& attachment,
                          const std::string& at) {
                        if (TJSONArray* keys = KeysOf(attachment.JsonValue(), at))
                          AddDeform(doc_, *deform_, skin.JsonString(), slot.JsonString(),
                                    attachment.JsonString(), DeformKeys(doc_, *keys, at));
                      });
  }

  void AttachmentTimeline(const TJSONPair& skin, const TJSONPair& slot, const TJSONPair& attachment,
                          const TJSONPair& timeline, const std::string& at) {
    const std::string_view name = timeline.JsonString().Text();
    TJSONArray* keys = KeysOf(timeline.JsonValue(), Within(at, name));
    if (name == "deform") {
      if (keys != nullptr)
        AddDeform(doc_, *deform_, skin.JsonString(), slot.JsonString(), attachment.JsonString(),
                  DeformKeys(doc_, *keys, Within(at, name)));
    } else if (name == "sequence") {
      if (keys != nullptr)
        sequences_[std::string(slot.JsonString().Text())].push_back(
            {std::string(attachment.JsonString().Text()), keys, Within(at, name)});
    } else {
      Fail(Within(at, name), "no such attachment timeline");
    }
  }

  void Section(const TJSONPair& member) {
    const std::string_view section = member.JsonString().Text();
    const std::string at = Within(where_, section);
    if (section == "bones" || section == "slots" || section == "ik" || section == "transform" ||
        section == "path") {
      TJSONObject* byName = ObjectAt(member.JsonValue(), at);
      if (byName == nullptr) return;
      TJSONObject* converted = doc_.CreateObject();
      for (const TJSONPair& named : *byName) {
        const std::string nat = Within(at, named.JsonString().Text());
        if (TJSONValue* t = Named(section, named, nat)) converted->AddPair(named.JsonString(), t);
      }
      out_->AddPair(Name(section), converted);
    } else if (section == "drawOrder" || section == "events") {
      // The same keys in both forms.
      if (KeysOf(member.JsonValue(), at) != nullptr)
        out_->AddPair(member.JsonString(), member.JsonValue());
    }
    // "physics" is dropped with the physics constraints (counted with
    // them); "attachments" and "deform" are written as 3.8's "deform"; 3.8
    // passes over sections it does not know, so nothing of them is kept.
  }

  // The 3.8 timelines of one bone, slot or constraint of a section, or null
  // when there is nothing to write.
  TJSONValue* Named(std::string_view section, const TJSONPair& named, const std::string& at) {
    if (section == "ik") {
      TJSONArray* keys = KeysOf(named.JsonValue(), at);
      return keys != nullptr ? IkKeys(doc_, *keys, at) : nullptr;
    }
    if (section == "transform") {
      TJSONArray* keys = KeysOf(named.JsonValue(), at);
      if (keys == nullptr) return nullptr;
      bool differ = false;
      TJSONArray* t = TransformKeys(doc_, *keys, at, differ);
      if (differ) ++warnings_.xyMixes;
      return t;
    }
    TJSONObject* timelines = ObjectAt(named.JsonValue(), at);
    if (timelines == nullptr) return nullptr;
    TJSONObject* t = section == "bones"   ? BoneTimelines(doc_, *timelines, at, warnings_)
                     : section == "slots" ? Slot(named.JsonString().Text(), *timelines, at)
                                          : Path(named.JsonString().Text(), *timelines, at);
    return t->Count() > 0 ? t : nullptr;
  }

  TJSONObject* Slot(std::string_view slot, TJSONObject& timelines, const std::string& at) {
    std::vector<SequenceTimeline> none;
    auto seq = sequences_.find(slot);
    const std::vector<SequenceTimeline>& slotSequences = seq != sequences_.end() ? seq->second
                                                                                 : none;
    TJSONObject* t = SlotTimelines(doc_, slot, timelines, slotSequences, setup_, duration_, at);
    if (seq != sequences_.end()) sequences_.erase(seq);
    return t;
  }

  TJSONObject* Path(std::string_view constraint, TJSONObject& timelines, const std::string& at) {
    bool differ = false;
    auto scale = setup_.spacingScale.find(constraint);
    TJSONObject* t = PathTimelines(
        doc_, timelines, scale != setup_.spacingScale.end() ? scale->second : 1, at, differ);
    if (differ) ++warnings_.xyMixes;
    return t;
  }

  // Slots with sequence keys and no other timeline.
  void SlotsWithSequencesOnly() {
    if (sequences_.empty()) return;
    TJSONObject* slots = ObjectAt(out_->GetValue("slots"), where_);
    if (slots == nullptr) {
      slots = doc_.CreateObject();
      out_->AddPair(Name("slots"), slots);
    }
    for (const auto& [slot, list] : sequences_) {
      TJSONObject empty(&doc_);
      TJSONObject* t = SlotTimelines(doc_, slot, empty, list, setup_, duration_,
                                     Within(Within(where_, "slots"), slot));
      if (t->Count() > 0) slots->AddPair(slot, t);
    }
  }

  TJSONDocument& doc_;
  const Setup& setup_;
  std::string_view where_;
  RollbackWarnings& warnings_;
  double duration_ = 0;
  TJSONObject* out_ = nullptr;
  TJSONObject* deform_ = nullptr;
  std::map<std::string, std::vector<SequenceTimeline>, std::less<>> sequences_;
};

TJSONObject* Animation(TJSONDocument& doc, TJSONObject& animation, const Setup& setup,
                       std::string_view where, RollbackWarnings& warnings) {
  return AnimationRollback(doc, setup, where, warnings).Build(animation);
}

// ---- The animations, on several threads ---------------------------------------

void AddWarnings(RollbackWarnings& to, const RollbackWarnings& from) {
  to.xyMixes += from.xyMixes;
  to.physics += from.physics;
  to.inheritTimelines += from.inheritTimelines;
  to.proportionalSpacing += from.proportionalSpacing;
  to.uniformStretch += from.uniformStretch;
  to.skinBones += from.skinBones;
  to.skinConstraints += from.skinConstraints;
  to.skinLists += from.skinLists;
  to.ikSoftness += from.ikSoftness;
  to.ikStretch += from.ikStretch;
  to.eventAudio += from.eventAudio;
  to.pathSolver += from.pathSolver;
  to.twoColorTimelines += from.twoColorTimelines;
  to.darkSlots += from.darkSlots;
  to.clippingAttachments += from.clippingAttachments;
  to.pointAttachments += from.pointAttachments;
  to.transformModes += from.transformModes;
}

// Where one animation comes from: the tree, or its text, read again by the
// thread that converts it.
struct AnimationSource {
  TJSONString name;
  TJSONValue* tree = nullptr;
  std::string_view text;
};

// What converting one animation gave: its output text (none when the
// animation is null), what it counted, or its failure.
struct Converted {
  std::string_view text;
  bool kept = false;
  RollbackWarnings warnings;
  std::exception_ptr error;
};

// One thread's documents: the animation read from its text, the animation
// built in the 3.8 form, both emptied after each animation, and the output
// texts, kept until the root takes them over.
class AnimationWorker {
 public:
  AnimationWorker(const Setup& setup, AnimationStage* next) : setup_(setup), next_(next) {}

  void Convert(const AnimationSource& source, std::size_t index, Converted& result) {
    const std::string at = Within("animations", source.name.Text());
    try {
      TJSONValue* value = source.tree != nullptr
                              ? source.tree
                              : ParseTextAgain(input_, source.text, ParseMode::CanonicalLines);
      if (TJSONObject* timelines = ObjectAt(value, at)) {
        TJSONObject* converted = Animation(scratch_, *timelines, setup_, at, result.warnings);
        if (next_ != nullptr) next_->Animation(*converted, index);
        text_.clear();
        StringSink sink(text_);
        converted->WriteJSON(sink);
        result.text = kept_->Keep(text_);
        result.kept = true;
      }
    } catch (...) {
      result.error = std::current_exception();
    }
    JsonLayout::Recycle(scratch_);
    JsonLayout::Recycle(input_);
  }

  TJSONDocumentPtr TakeKept() { return std::move(kept_); }

 private:
  const Setup& setup_;
  AnimationStage* next_;
  TJSONDocument input_;
  TJSONDocument scratch_;
  TJSONDocumentPtr kept_ = std::make_unique<TJSONDocument>();
  std::string text_;
};

// Animations' texts of at least this many bytes in all are converted on
// more than one thread.
constexpr std::size_t kThreadedFrom = std::size_t{8} << 20;
constexpr unsigned kMostThreads = 4;

unsigned ThreadsFor(const std::vector<AnimationSource>& sources) {
  std::size_t bytes = 0;
  for (const AnimationSource& source : sources) {
    // Values of the shared tree may be unpacked as they are read: one
    // thread only.
    if (source.tree != nullptr) return 1;
    bytes += source.text.size();
  }
  if (bytes < kThreadedFrom) return 1;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({cores, kMostThreads, sources.size()}));
}

// Converts every source into results (one each, in the same order), on as
// many threads as the sources are worth; the output texts' documents are
// handed to keep. After a failure, later animations are not begun: the
// first failure in the file's order is the one raised.
void ConvertAll(const std::vector<AnimationSource>& sources, const Setup& setup,
                AnimationStage* next, std::vector<Converted>& results, TJSONDocument& keep) {
  const unsigned threads = ThreadsFor(sources);
  std::vector<std::unique_ptr<AnimationWorker>> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.push_back(std::make_unique<AnimationWorker>(setup, next));
  std::atomic<std::size_t> nextIndex{0};
  std::atomic<std::size_t> firstFailure{sources.size()};
  auto work = [&](AnimationWorker& worker) {
    for (;;) {
      const std::size_t i = nextIndex.fetch_add(1);
      if (i >= sources.size() || i > firstFailure.load()) return;
      worker.Convert(sources[i], i, results[i]);
      if (results[i].error) {
        std::size_t seen = firstFailure.load();
        while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work, std::ref(*workers[t]));
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work
    }
  }
  work(*workers[0]);
  for (std::thread& helper : helpers) helper.join();
  for (auto& worker : workers) JsonLayout::Adopt(keep, worker->TakeKept());
}

}  // namespace

void RollbackAnimations(TJSONObject& root, const Setup& setup, RollbackWarnings& warnings,
                        AnimationStage* next, const std::vector<AnimationText>* texts) {
  std::vector<AnimationSource> sources;
  if (texts != nullptr && !texts->empty()) {
    for (const AnimationText& text : *texts) sources.push_back({text.name, nullptr, text.text});
  } else {
    TJSONObject* animations = ObjectAt(root.GetValue("animations"), "animations");
    if (animations == nullptr) return;
    for (const TJSONPair& animation : *animations)
      sources.push_back({animation.JsonString(), animation.JsonValue(), {}});
  }
  if (next != nullptr) next->Begin(sources.size());
  TJSONDocument& doc = *root.Document();
  std::vector<Converted> results(sources.size());
  ConvertAll(sources, setup, next, results, doc);
  TJSONObject* out = doc.CreateObject();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (results[i].error) std::rethrow_exception(results[i].error);
    AddWarnings(warnings, results[i].warnings);
    if (results[i].kept) out->AddPair(sources[i].name, CreateCompactObject(doc, results[i].text));
  }
  root.SetValue("animations", out);
}

}  // namespace morvane::from4
