// Morvane engine: the animations of a 4.x skeleton as they go to the 3.8
// form: each read again from the text the parser checked and left (or
// taken from the tree), built in a scratch document (from4_animations.cpp),
// handed to the stage that follows, and written in the file's order, those
// of a large file on several threads, or kept as output text for a stage
// that needs the whole tree.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "files/skeleton_files.h"
#include "json/json_internal.h"
#include "json/json_layout.h"
#include "json/json_parse.h"
#include "json/json_sink.h"
#include "morvane/threads.h"
#include "rollback_internal.h"
#include "stages/from4/from4.h"
#include "stages/from4/from4_json.h"

namespace morvane::from4 {

namespace {

// ---- The animations, on several threads ---------------------------------------

// Where one animation comes from: the tree, or its text, read again by the
// thread that converts it.
struct AnimationSource {
  TJSONString name;
  TJSONValue* tree = nullptr;
  std::string_view text;
};

// What converting one animation gave: its output text (none when the
// animation is null), what it counted (none when it counted nothing), or its
// failure. One stands for every animation of the file from the start: most
// count nothing, and room for their counts was a third of the memory of a
// file of many small animations, made before any was converted.
struct Converted {
  std::string text;
  bool kept = false;
  std::unique_ptr<RollbackWarnings> warnings;
  std::exception_ptr error;
};

void AddWarnings(WarningsAdder& to, const Converted& from) {
  if (from.warnings != nullptr) to.Add(*from.warnings);
}

// Animations' texts from this size on have their output's room reserved.
constexpr std::size_t kReservedFrom = std::size_t{1} << 20;
// Animations' texts from this size on are read again with their arrays'
// objects compacted: their trees would take several times their text, while
// the keys of the many small animations of a character's file are read
// faster from trees.
constexpr std::size_t kCompactFrom = std::size_t{4} << 20;

// One thread's documents: the animation read from its text and the
// animation built in the 3.8 form, both emptied after each animation.
class AnimationWorker {
 public:
  AnimationWorker(const Setup& setup, AnimationStage* next) : setup_(setup), next_(next) {}

  // Never raises: a failure, whatever it is, is kept in result (a thread
  // must not end on one).
  void Convert(const AnimationSource& source, std::size_t index, Converted& result) {
    counted_ = RollbackWarnings{};
    try {
      const PathText at("animations", source.name.Text());
      // A large animation's objects of arrays (its keys) are kept as their
      // text, written over the animation's, rather than as trees of several
      // times its size; its keys are read from that text one at a time.
      TJSONValue* value = source.tree != nullptr
                              ? source.tree
                              : ParseTextAgain(input_, source.text, ParseMode::CanonicalLines,
                                               source.text.size() >= kCompactFrom);
      if (TJSONObject* timelines = ObjectAt(value, at)) {
        const KeyWriter keys(next_, counted_, setup_.output.get(), &uncounted_);
        TJSONObject* converted =
            BuildAnimation(scratch_, *timelines, setup_, keys, source.name.Text(), at, counted_);
        AddOrderLosses(*timelines, setup_, source.name.Text(), at, counted_);
        if (next_ != nullptr) next_->Animation(*converted, index);
        // A large animation's text is given its room at once rather than
        // growing into it, which would hold the old room and twice as much
        // new beside the trees: the 3.8 form is seldom much longer than
        // the 4.x one, and room that is not written to takes no memory.
        if (source.text.size() >= kReservedFrom)
          result.text.reserve(source.text.size() + source.text.size() / 2);
        StringSink sink(result.text);
        converted->WriteJSON(sink);
        result.kept = true;
      }
      if (!(counted_ == RollbackWarnings{}))
        result.warnings = std::make_unique<RollbackWarnings>(counted_);
    } catch (...) {
      result.error = std::current_exception();
    }
    JsonLayout::Recycle(scratch_);
    JsonLayout::Recycle(input_);
  }

 private:
  const Setup& setup_;
  AnimationStage* next_;
  TJSONDocument input_;
  TJSONDocument scratch_;
  RollbackWarnings counted_;  // the animation's
  // Short timelines' texts not yet spent from the output's budget (see
  // KeyWriter::Uncounted); what is left at the end is never spent, being
  // less than kCounted and than what was left then.
  std::uint64_t uncounted_ = 0;
};

// Animations' texts of at least this many bytes in all are converted on
// more than one thread.
constexpr std::size_t kThreadedFrom = std::size_t{8} << 20;
constexpr unsigned kMostThreads = 4;
// A thread takes animations in runs of about this many bytes of text: a
// handoff between threads (a wait and a wake-up) costs as much as
// converting a few kilobytes, so a file of many small animations spent its
// time in handoffs when each went on its own. Measured on 200,000
// animations of 100 bytes: 8 KB runs are as fast as 32 KB ones; larger runs
// are no faster and hold more output at once (1 MB: 13 percent more memory).
constexpr std::size_t kBatchBytes = std::size_t{32} << 10;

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

// Converts the animations and hands each result to take, in the file's
// order, until one fails: its failure is raised. With more than one
// thread, each takes a batch of animations at a time, and the threads
// convert ahead of take by a few batches only, so that few outputs are held
// at once; every thread has ended when Each returns or raises.
class AnimationRun {
 public:
  using Take = std::function<void(std::size_t index, Converted& result)>;

  AnimationRun(const std::vector<AnimationSource>& sources, const Setup& setup,
               AnimationStage* next)
      : sources_(sources), setup_(setup), next_(next), slots_(sources.size()) {}
  ~AnimationRun() { Stop(); }
  AnimationRun(const AnimationRun&) = delete;
  AnimationRun& operator=(const AnimationRun&) = delete;

  void Each(const Take& take) {
    if (next_ != nullptr) next_->Begin(sources_.size());
    const unsigned threads = ThreadsFor(sources_);
    if (threads <= 1) {
      AnimationWorker worker(setup_, next_);
      for (std::size_t i = 0; i < sources_.size(); ++i) {
        TakeSpareTexts(i, i + 1);
        worker.Convert(sources_[i], i, slots_[i].result);
        Deliver(i, take);
        std::lock_guard<std::mutex> lock(mutex_);
        ReturnTexts();
      }
      return;
    }
    MakeBatches();
    window_ = 2 * std::size_t{threads};
    for (unsigned t = 0; t < threads; ++t) {
      workers_.push_back(std::make_unique<AnimationWorker>(setup_, next_));
      AnimationWorker* worker = workers_.back().get();
      if (!TryAddThread(helpers_, [this, worker] { Work(*worker); })) {
        workers_.pop_back();
        break;  // fewer threads do the same work
      }
    }
    if (helpers_.empty()) {
      window_ = 0;
      threads_failed_ = true;
    }
    for (std::size_t b = 0; b + 1 < batches_.size(); ++b) {
      if (threads_failed_) {
        AnimationWorker worker(setup_, next_);
        TakeSpareTexts(batches_[b], batches_[b + 1]);
        for (std::size_t i = batches_[b]; i < batches_[b + 1]; ++i)
          worker.Convert(sources_[i], i, slots_[i].result);
      } else {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_[b]; });
      }
      for (std::size_t i = batches_[b]; i < batches_[b + 1]; ++i) Deliver(i, take);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        taken_ = b + 1;
        ReturnTexts();
      }
      changed_.notify_all();
    }
    Stop();
  }

 private:
  struct Slot {
    Converted result;
  };

  // Runs of consecutive animations of about kBatchBytes of text each (an
  // animation larger than that on its own): batch b is the animations from
  // batches_[b] up to batches_[b + 1].
  void MakeBatches() {
    batches_.assign(1, 0);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      bytes += sources_[i].text.size();
      if (bytes >= kBatchBytes || i + 1 == sources_.size()) {
        batches_.push_back(i + 1);
        bytes = 0;
      }
    }
    done_.assign(batches_.size() - 1, false);
  }

  void Deliver(std::size_t i, const Take& take) {
    Converted& result = slots_[i].result;
    if (result.error) {
      Stop();
      std::rethrow_exception(result.error);
    }
    take(i, result);
    // Written: its memory serves a later animation, once the batch is
    // through (one lock for all of them).
    returned_.push_back(std::move(result.text));
    result.text = std::string();
    result.warnings.reset();
  }

  // The texts written since the last call go back to spare_ (under mutex_).
  void ReturnTexts() {
    for (std::string& text : returned_) spare_.push_back(std::move(text));
    returned_.clear();
  }

  // Texts' memory that earlier animations' outputs had, for animations
  // first up to end.
  void TakeSpareTexts(std::size_t first, std::size_t end) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = first; i < end && !spare_.empty(); ++i) {
      slots_[i].result.text = std::move(spare_.back());
      slots_[i].result.text.clear();
      spare_.pop_back();
    }
  }

  void Work(AnimationWorker& worker) {
    const std::size_t count = done_.size();
    for (;;) {
      std::size_t b = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock,
                      [&] { return stop_ || claimed_ >= count || claimed_ < taken_ + window_; });
        if (stop_ || claimed_ >= count) return;
        b = claimed_++;
      }
      TakeSpareTexts(batches_[b], batches_[b + 1]);
      for (std::size_t i = batches_[b]; i < batches_[b + 1]; ++i)
        worker.Convert(sources_[i], i, slots_[i].result);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[b] = true;
      }
      changed_.notify_all();
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_)
      if (helper.joinable()) helper.join();
  }

  const std::vector<AnimationSource>& sources_;
  const Setup& setup_;
  AnimationStage* next_;
  std::vector<Slot> slots_;
  std::vector<std::size_t> batches_;   // where each batch starts, then the end
  std::vector<bool> done_;             // each batch converted (under mutex_)
  std::vector<std::string> spare_;     // texts written, their memory kept
  std::vector<std::string> returned_;  // written by take, not yet in spare_
  std::vector<std::unique_ptr<AnimationWorker>> workers_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t claimed_ = 0;  // batches a thread has begun
  std::size_t taken_ = 0;    // batches handed to take
  std::size_t window_ = 0;   // how many batches the threads may run ahead of take
  bool stop_ = false;
  bool threads_failed_ = false;
};

std::vector<AnimationSource> SourcesOf(TJSONObject& root, const std::vector<AnimationText>& texts,
                                       bool& any) {
  std::vector<AnimationSource> sources;
  any = true;
  if (!texts.empty()) {
    sources.reserve(texts.size());
    for (const AnimationText& text : texts) sources.push_back({text.name, nullptr, text.text});
    return sources;
  }
  TJSONObject* animations = ObjectAt(root.GetValue("animations"), "animations");
  if (animations == nullptr) {
    any = false;
    return sources;
  }
  // An animation still held as its compact text (a binary file's) is read
  // from that text like a streamed one, into the thread's own documents,
  // rather than expanded into the tree for good.
  for (const TJSONPair& animation : *animations) {
    const TJSONValue* value = animation.JsonValue();
    if (value->IsObject() && static_cast<const TJSONObject*>(value)->IsCompact())
      sources.push_back({animation.JsonString(), nullptr,
                         JsonLayout::CompactText(*static_cast<const TJSONObject*>(value))});
    else
      sources.push_back({animation.JsonString(), animation.JsonValue(), {}});
  }
  return sources;
}

class StreamedAnimations final : public AnimationStream {
 public:
  StreamedAnimations(TJSONObject& root, Setup setup, AnimationStage* next,
                     const std::vector<AnimationText>& texts)
      : setup_(std::move(setup)), next_(next) {
    bool any = false;
    sources_ = SourcesOf(root, texts, any);
    placeholder_ = root.Document()->CreateObject();
    if (any) root.SetValue("animations", placeholder_);
  }

  const TJSONValue* Placeholder() const override { return placeholder_; }

  void Write(JsonSink& sink, RollbackWarnings& warnings) override {
    if (written_) throw std::logic_error("the animations are written once");
    written_ = true;
    sink.Write("{", 1);
    bool first = true;
    WarningsAdder adder(warnings);
    AnimationRun(sources_, setup_, next_).Each([&](std::size_t i, Converted& result) {
      AddWarnings(adder, result);
      if (!result.kept) return;
      if (!first) sink.Write(",", 1);
      first = false;
      sources_[i].name.WriteJSON(sink);
      sink.Write(":", 1);
      sink.Write(result.text);
    });
    sink.Write("}", 1);
  }

 private:
  Setup setup_;
  AnimationStage* next_;
  std::vector<AnimationSource> sources_;
  TJSONObject* placeholder_ = nullptr;
  bool written_ = false;
};

}  // namespace

void RollbackAnimations(TJSONObject& root, const Setup& setup, RollbackWarnings& warnings,
                        AnimationStage* next, const std::vector<AnimationText>& texts) {
  bool any = false;
  const std::vector<AnimationSource> sources = SourcesOf(root, texts, any);
  if (!any) return;
  TJSONDocument& doc = *root.Document();
  TJSONObject* out = doc.CreateObject();
  WarningsAdder adder(warnings);
  AnimationRun(sources, setup, next).Each([&](std::size_t i, Converted& result) {
    AddWarnings(adder, result);
    if (result.kept) out->AddPair(sources[i].name, CreateCompactObject(doc, result.text));
  });
  root.SetValue("animations", out);
}

std::unique_ptr<AnimationStream> StreamAnimations(TJSONObject& root, Setup setup,
                                                  AnimationStage* next,
                                                  const std::vector<AnimationText>& texts) {
  return std::make_unique<StreamedAnimations>(root, std::move(setup), next, texts);
}

}  // namespace morvane::from4
