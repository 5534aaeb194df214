// morvane-cli: the run of a plan (see run.h).
#include "run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "morvane/atlas.h"
#include "morvane/errors.h"
#include "morvane/file_errors.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "morvane/threads.h"
#include "paths.h"

namespace morvane::cli {

namespace {

// The caption of the error box; morvane-cli prints only the message.
constexpr std::string_view kTitle = "morvane-cli";

// Makes the folders an output of -d goes into. One that cannot be made is
// named with the system's reason (a folder without write permission, a file
// in the way), rather than left for the save to fail on later.
void MakeFolderOf(const std::string& output) {
  const std::filesystem::path folder = FromUtf8(output).parent_path();
  std::error_code ec;
  if (folder.empty() || std::filesystem::create_directories(folder, ec) || !ec) return;
  throw CreateError(ToUtf8(folder), ec);
}

struct Slot {
  bool done = false;
  // An atlas taken along whose skeleton is staged: it runs once the
  // skeleton's output is in place.
  bool deferred = false;
  // An atlas taken along that was not written because its skeleton failed.
  bool skeletonFailed = false;
  RollbackResult result;
  AtlasResult atlasResult;   // for an atlas job
  std::string bytesOut;      // with -o -: the output's bytes
  std::exception_ptr error;  // what the rollback raised
  double ms = 0;
  std::optional<std::exception_ptr> committed;  // set once its group is committed
};

// Whether a skeleton's run wrote (or staged) a rollback from 4.x: then its
// atlas must be rolled back too.
bool RolledBackFrom4(const Slot& slot) {
  return !slot.error && slot.result.Written() && slot.result.version &&
         SkeletonNeedsAtlas(*slot.result.version);
}

// Whether a skeleton's run failed where it may have been a 4.x one (its
// rollback or its commit raised, or it was not written): the atlas taken
// along is then not written, and its line says why.
bool FailedMaybe4(const Slot& slot) {
  if (slot.result.version && !SkeletonNeedsAtlas(*slot.result.version)) return false;
  if (slot.error || (slot.committed && *slot.committed)) return true;
  switch (slot.result.outcome) {
    case RollbackOutcome::InputMissing:
    case RollbackOutcome::NotParsed:
    case RollbackOutcome::UnsupportedVersion:
    case RollbackOutcome::OutputExists: return true;
    default: return false;
  }
}

// The bytes written before a write failed, when the error says.
std::optional<std::uint64_t> WrittenBefore(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EWriteError& e) {
    return e.Written();
  } catch (...) {
  }
  return std::nullopt;
}

// An atlas's output bytes, for standard output.
std::string AtlasToBytes(const std::string& input, AtlasResult& result) {
  result = AtlasResult{};
  if (!SkeletonFileExists(input)) return {};
  const SkeletonSource source = ReadSkeletonSource(input);
  return RollbackAtlasBytes(source.bytes, result);
}

class Runner {
 public:
  Runner(const std::vector<Job>& jobs, const Options& options, const Progress& progress)
      : jobs_(jobs), options_(options), progress_(progress), slots_(jobs.size()) {}

  void Run(const std::function<void(const FileOutcome&)>& report) {
    std::size_t runnable = 0;
    for (const Job& job : jobs_) runnable += job.Runs() ? 1 : 0;
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(std::max(options_.threads, 1u), runnable));
    std::vector<std::thread> workers;
    // Where the system gives no more threads, fewer workers do it all.
    StartThreads(workers, threads, [this] { Work(); });
    // Not even one: this thread rolls everything back first, then commits
    // and reports it below.
    if (workers.empty()) Work();

    std::vector<std::size_t> pending;  // done, not yet reported, in order
    std::size_t stagedFiles = 0;
    std::uint64_t stagedBytes = 0;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      if (jobs_[i].Runs()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slots_[i].done || slots_[i].deferred; });
        if (slots_[i].result.ticket && !slots_[i].committed) {
          ++stagedFiles;
          stagedBytes += slots_[i].result.bytesRead;
        }
      }
      if (progress_) progress_(i + 1, jobs_.size(), jobs_[i]);
      pending.push_back(i);
      if (stagedFiles >= options_.groupFiles || stagedBytes >= options_.groupBytes) {
        Commit();
        RunDeferred();
        Flush(pending, report);
        stagedFiles = 0;
        stagedBytes = 0;
      }
    }
    for (std::thread& worker : workers) worker.join();
    Commit();
    RunDeferred();
    Flush(pending, report);
  }

 private:
  void Work() {
    for (std::size_t i; (i = next_.fetch_add(1)) < jobs_.size();) {
      const Job& job = jobs_[i];
      if (!job.Runs()) continue;
      bool skipped = false;
      bool deferred = false;
      bool skeletonFailed = false;
      {
        // An atlas taken along waits for its skeleton (a job ahead of it, so
        // already taken by a worker) without holding up a commit meanwhile.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          return !committing_ && (!job.pairedWith || slots_[*job.pairedWith].done);
        });
        if (job.pairedWith) {
          // It is written only once its skeleton's output is in place: a
          // skeleton whose commit fails takes it along into the failure.
          const Slot& skeleton = slots_[*job.pairedWith];
          const bool from4 = RolledBackFrom4(skeleton);
          deferred = from4 && skeleton.result.ticket && !skeleton.committed;
          skeletonFailed = FailedMaybe4(skeleton);
          skipped = deferred || skeletonFailed || !from4;
        }
        if (!skipped) ++active_;
      }
      if (skipped) {
        {
          std::lock_guard lock(mutex_);
          if (deferred) {
            slots_[i].deferred = true;
            deferred_.push_back(i);
          } else {
            slots_[i].skeletonFailed = skeletonFailed;
            slots_[i].done = true;
          }
        }
        changed_.notify_all();
        continue;
      }
      Slot slot = RunJob(job);
      {
        std::lock_guard lock(mutex_);
        if (slot.result.ticket) tickets_[*slot.result.ticket] = i;
        slots_[i] = std::move(slot);
        --active_;
      }
      changed_.notify_all();
    }
  }

  // Rolls one input back: an atlas's output is put in place at once, a
  // skeleton's staged in the batch.
  Slot RunJob(const Job& job) {
    Slot slot;
    const auto start = std::chrono::steady_clock::now();
    try {
      if (job.makeFolder) MakeFolderOf(job.output);
      RollbackOptions rollback;
      rollback.replaceAnyOutput = options_.force;
      rollback.target = options_.target;
      rollback.relabel = options_.relabel;
      rollback.outputForm = job.outputForm;
      if (job.atlas && job.toStandardOutput) {
        slot.bytesOut = AtlasToBytes(job.input, slot.atlasResult);
      } else if (job.atlas) {
        // The 3.x text is put in place byte for byte, at once: a batch
        // would end its lines CR LF.
        slot.atlasResult = RollbackAtlasFile(job.input, job.output, rollback);
      } else if (job.toStandardOutput) {
        slot.bytesOut = RollbackFileToBytes(job.input, slot.result, rollback);
      } else {
        slot.result = StageRollback(job.input, job.output, batch_, rollback);
      }
    } catch (...) {
      slot.error = std::current_exception();
    }
    slot.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    slot.done = true;
    return slot;
  }

  // Runs the atlases taken along whose skeletons' outputs a commit has put
  // in place (or failed to: those are not written), several at once.
  void RunDeferred() {
    std::vector<std::size_t> ready;
    {
      std::lock_guard lock(mutex_);
      std::vector<std::size_t> waiting;
      for (std::size_t i : deferred_)
        (slots_[*jobs_[i].pairedWith].committed ? ready : waiting).push_back(i);
      deferred_ = std::move(waiting);
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t k; (k = next.fetch_add(1)) < ready.size();) {
        const std::size_t i = ready[k];
        bool failed = false;
        {
          std::lock_guard lock(mutex_);
          failed = FailedMaybe4(slots_[*jobs_[i].pairedWith]);
        }
        Slot slot;
        if (failed) {
          slot.done = true;
          slot.skeletonFailed = true;
        } else {
          slot = RunJob(jobs_[i]);
        }
        std::lock_guard lock(mutex_);
        slots_[i] = std::move(slot);
      }
    };
    std::vector<std::thread> helpers;
    const std::size_t threads = std::min<std::size_t>(std::max(options_.threads, 1u), ready.size());
    StartHelpers(helpers, threads, work);  // fewer threads run them all the same
    work();
    for (std::thread& helper : helpers) helper.join();
    changed_.notify_all();
  }

  // Puts every output staged so far in place. Workers stage nothing
  // meanwhile; the outputs of those ahead of the reported ones are put in
  // place too.
  void Commit() {
    std::unique_lock lock(mutex_);
    committing_ = true;
    changed_.wait(lock, [&] { return active_ == 0; });
    lock.unlock();
    std::vector<std::pair<std::size_t, std::exception_ptr>> outcomes;
    std::exception_ptr failure;
    try {
      outcomes = batch_.Commit();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    for (const auto& [ticket, error] : outcomes) {
      if (auto it = tickets_.find(ticket); it != tickets_.end())
        slots_[it->second].committed = error;
    }
    for (const auto& [ticket, index] : tickets_) {
      if (!slots_[index].committed) slots_[index].committed = failure;
    }
    tickets_.clear();
    committing_ = false;
    lock.unlock();
    changed_.notify_all();
  }

  void Flush(std::vector<std::size_t>& pending,
             const std::function<void(const FileOutcome&)>& report) {
    for (std::size_t i : pending) {
      const Job& job = jobs_[i];
      FileOutcome outcome;
      outcome.job = &job;
      bool skeletonFailed = false;
      if (job.pairedWith) {
        // Taken along for a 4.x skeleton only: otherwise it has no line.
        std::lock_guard lock(mutex_);
        skeletonFailed = slots_[i].skeletonFailed;
        if (!skeletonFailed && !RolledBackFrom4(slots_[*job.pairedWith])) continue;
      }
      if (skeletonFailed) {
        outcome.report =
            command::ReportRefusal(command::Outcome::SkeletonFailed, jobs_[*job.pairedWith].input);
      } else if (job.error) {
        outcome.report = command::ReportError(job.error, kTitle);
      } else if (job.refusal) {
        outcome.report = command::ReportRefusal(*job.refusal, job.detail);
      } else {
        std::lock_guard lock(mutex_);
        const Slot& slot = slots_[i];
        outcome.bytes = job.atlas ? slot.atlasResult.bytesRead : slot.result.bytesRead;
        outcome.ms = slot.ms;
        outcome.bytesOut = slot.bytesOut;
        if (slot.error) {
          outcome.report = command::ReportError(slot.error, kTitle);
          outcome.written = WrittenBefore(slot.error);
        } else if (slot.result.ticket && slot.committed && *slot.committed) {
          outcome.report = command::ReportError(*slot.committed, kTitle);
          outcome.written = WrittenBefore(*slot.committed);
        } else if (job.atlas) {
          outcome.report = command::ReportAtlasResult(slot.atlasResult, job.input, job.output);
        } else {
          outcome.report =
              command::ReportResult(slot.result, job.input, job.output, options_.target);
          if (job.remindAtlas && RolledBackFrom4(slot)) {
            outcome.report.warnings.push_back(command::texts::kRollBackAtlasToo);
            outcome.report.warningsEnglish.push_back(command::texts::kRollBackAtlasTooEnglish);
          }
        }
      }
      report(outcome);
    }
    pending.clear();
  }

  const std::vector<Job>& jobs_;
  const Options& options_;
  const Progress& progress_;
  SaveBatch batch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::map<std::size_t, std::size_t> tickets_;  // staged, not committed: ticket to job
  std::vector<std::size_t> deferred_;           // atlases waiting for their skeletons' commit
  std::atomic<std::size_t> next_{0};
  unsigned active_ = 0;
  bool committing_ = false;
};

}  // namespace

void RunPlan(const std::vector<Job>& jobs, const Options& options, const Progress& progress,
             const std::function<void(const FileOutcome&)>& report) {
  Runner(jobs, options, progress).Run(report);
}

}  // namespace morvane::cli
