// Morvane engine: saving many outputs together (SaveBatch). Each is staged
// in a temporary file beside its output; a commit syncs them all, several at
// once, before any output is replaced.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/file_errors_internal.h"
#include "files/skeleton_sink.h"
#include "files/temp_output.h"
#include "morvane/errors.h"
#include "morvane/skeleton_text.h"
#include "morvane/threads.h"
#include "platform/platform.h"

namespace morvane {

// How many staged files are synced at once. On ext4, 400 files of 50 to
// 400 KB took 1.2 to 2.4 s synced one after another and 0.13 to 0.22 s eight
// at a time (the file system commits their journal entries together);
// sixteen did no better, nor did waiting for all write-back first.
constexpr std::size_t kSyncThreads = 8;

// What ends an output's folder in its path.
#if defined(_WIN32)
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

namespace {

// Calls work(i) for every i below count, from up to kSyncThreads threads.
void AtOnce(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto some = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::thread> helpers;
  const std::size_t threads = std::min<std::size_t>(kSyncThreads, count);
  StartHelpers(helpers, threads, some);  // fewer threads do the same work
  some();
  for (std::thread& t : helpers) t.join();
}

}  // namespace

struct SaveBatch::Impl {
  struct Staged {
    std::size_t ticket;
    std::unique_ptr<TempOutput> output;
  };
  mutable std::mutex mutex;
  std::vector<Staged> staged;
  std::size_t nextTicket = 0;
};

SaveBatch::SaveBatch() : impl_(std::make_unique<Impl>()) {}
SaveBatch::~SaveBatch() = default;  // each TempOutput removes its file

std::size_t SaveBatch::Stage(const std::string& path, const std::function<void(JsonSink&)>& fill) {
  return Stage(std::make_unique<TempOutput>(path, AsLine(fill)));
}

std::size_t SaveBatch::Stage(std::unique_ptr<TempOutput> output) {
  output->StartWriteBack();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const std::size_t ticket = impl_->nextTicket++;
  impl_->staged.push_back({ticket, std::move(output)});
  return ticket;
}

std::size_t SaveBatch::Pending() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->staged.size();
}

std::vector<std::pair<std::size_t, std::exception_ptr>> SaveBatch::Commit() {
  std::vector<Impl::Staged> staged;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    staged.swap(impl_->staged);
  }
  std::vector<std::pair<std::size_t, std::exception_ptr>> outcomes;
  outcomes.reserve(staged.size());
  for (const Impl::Staged& s : staged) outcomes.emplace_back(s.ticket, nullptr);

  // Every file is on disk before any output is replaced: a crash in
  // between leaves old outputs, never a new name on unwritten data. The
  // syncs wait on the disk, not on a processor, so several run at once.
  AtOnce(staged.size(), [&](std::size_t i) {
    try {
      staged[i].output->Sync();
    } catch (...) {
      outcomes[i].second = std::current_exception();
    }
  });

  // The outputs put in place, by their folder.
  std::map<std::string, std::vector<std::size_t>> byFolder;
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (outcomes[i].second) continue;
    try {
      staged[i].output->PutInPlace();
      const std::string& target = staged[i].output->Target();
      byFolder[target.substr(0, target.find_last_of(kSeparators) + 1)].push_back(i);
    } catch (...) {
      outcomes[i].second = std::current_exception();
    }
  }
  // A rename is on disk once its folder is: each folder once, after all of
  // its renames, and only then is an output reported in place. A run over
  // many folders syncs several at once, as the files.
  std::vector<const std::vector<std::size_t>*> folders;
  for (const auto& [folder, placed] : byFolder) folders.push_back(&placed);
  AtOnce(folders.size(), [&](std::size_t f) {
    const std::vector<std::size_t>& placed = *folders[f];
    const int error = platform::SyncFolderOf(staged[placed.front()].output->Target());
    if (error == 0) return;
    // Every output put in place there fails alike, each named.
    for (const std::size_t i : placed) {
      const TempOutput& output = *staged[i].output;
      try {
        RaiseWrite(output.Path(), error, output.Written());
      } catch (...) {
        outcomes[i].second = std::current_exception();
      }
    }
  });
  return outcomes;  // staged goes now, and with it every temporary file left
}

}  // namespace morvane
