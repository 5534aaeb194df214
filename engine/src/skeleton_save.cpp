// Morvane engine: saving skeleton text. Writing goes to a temporary file
// beside the output, on a thread of its own, that replaces the output only
// when complete; a batch stages many such files and syncs them together
// before any output is replaced. The system's side of each step is in
// platform/.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "json_sink.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/skeleton_text.h"
#include "platform/platform.h"

namespace morvane {

namespace {

[[noreturn]] void RaiseCreate(const std::string& path, int error) {
  throw EFCreateError(messages::CannotCreateFile(AbsolutePath(path), platform::ErrorText(error)));
}

}  // namespace

namespace {

// Buffers the text and writes it to the temporary file in large requests,
// on a thread of its own: the system copies one buffer into the file while
// the writer fills the next. Asks the system to start putting the file on
// disk as it grows, which leaves less for the final fsync.
class FileSink final : public JsonSink {
 public:
  explicit FileSink(const platform::File& file) : file_(file) {
    for (Buffer& b : buffers_) free_.push_back(&b);
  }
  ~FileSink() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void Write(const char* data, std::size_t size) override {
    while (size > 0) {
      std::size_t room = 0;
      char* into = Room(room);
      const std::size_t n = size < room ? size : room;
      std::memcpy(into, data, n);
      Filled(n);
      data += n;
      size -= n;
    }
  }
  char* Room(std::size_t& size) override {
    if (current_ == nullptr) current_ = TakeFree();
    size = kSize - current_->used;
    return current_->data.get() + current_->used;
  }
  void Filled(std::size_t size) override {
    current_->used += size;
    if (kSize - current_->used < kMinRoom) HandOff();
  }
  // Returns once every byte is in the file; raises EWriteError when one
  // could not be put there.
  void Finish() {
    if (current_ != nullptr && current_->used != 0) HandOff(true);
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }
    if (failed_) throw EWriteError(messages::kWriteError);
  }

 private:
  struct Buffer {
    std::unique_ptr<char[]> data;
    std::size_t used = 0;
  };

  Buffer* TakeFree() {
    if (!started_ && !free_.empty()) {
      // Buffers are made as they are first needed: a short text takes one.
      Buffer* b = free_.back();
      free_.pop_back();
      if (!b->data) b->data.reset(new char[kSize]);
      b->used = 0;
      return b;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !free_.empty() || failed_; });
    if (failed_) throw EWriteError(messages::kWriteError);
    Buffer* b = free_.back();
    free_.pop_back();
    b->used = 0;
    return b;
  }

  void HandOff(bool last = false) {
    Buffer* b = current_;
    current_ = nullptr;
    if (!started_ && !last && ++handedOff_ >= kBuffersBeforeThread) {
      // A long text: from now on a thread writes the buffers.
      started_ = true;
      for (Buffer* f : free_)
        if (!f->data) f->data.reset(new char[kSize]);
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        // No thread to be had: the buffers are written as they fill.
      }
    }
    if (!thread_.joinable()) {
      const bool ok = WriteAll(b->data.get(), b->used);
      failed_ = failed_ || !ok;
      free_.push_back(b);
      if (failed_) throw EWriteError(messages::kWriteError);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      full_.push_back(b);
    }
    wake_.notify_all();
  }

  void Run() {
    for (;;) {
      Buffer* b = nullptr;
      bool failed = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || done_ || !full_.empty(); });
        if (stop_ || full_.empty()) return;
        b = full_.front();
        full_.pop_front();
        failed = failed_;
      }
      const bool ok = !failed && WriteAll(b->data.get(), b->used);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = failed_ || !ok;
        free_.push_back(b);
      }
      wake_.notify_all();
    }
  }

  bool WriteAll(const char* data, std::size_t size) {
    if (!platform::WriteAll(file_, data, size)) return false;
    written_ += size;
    if (written_ - flushed_ >= kWriteBackStep) {
      platform::StartWriteBack(file_, flushed_, written_ - flushed_);
      flushed_ = written_;
    }
    return true;
  }

  static constexpr std::size_t kSize = 1 << 20;
  static constexpr std::size_t kMinRoom = 64 * 1024;
  static constexpr std::size_t kWriteBackStep = 1 << 20;
  // A short text is written by the writer's own thread: a new thread costs
  // more than it saves for a few megabytes.
  static constexpr int kBuffersBeforeThread = 4;
  const platform::File& file_;
  Buffer buffers_[4];
  Buffer* current_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Buffer*> free_;
  std::deque<Buffer*> full_;
  bool done_ = false;
  bool stop_ = false;
  bool failed_ = false;
  bool started_ = false;
  int handedOff_ = 0;
  // Only the writing thread counts these.
  std::uint64_t written_ = 0;
  std::uint64_t flushed_ = 0;
  std::thread thread_;
};

// A temporary file that is closed and removed when this goes, unless it was
// put in place (name cleared) first.
struct TempFile {
  std::string name;
  platform::File file;
  TempFile() = default;
  ~TempFile() {
    file.Close();
    if (!name.empty()) platform::RemoveFile(name);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

// An output on its way: what fill produced, in a temporary file beside the
// output. Until it is put in place the temporary file is removed when this
// goes, whatever happens.
class TempOutput {
 public:
  // Checks path as an output (a folder, a read-only file or one that is no
  // regular file in the way raises EFCreateError), then writes what fill
  // produces to a new temporary file beside it (EWriteError).
  TempOutput(const std::string& path, const std::function<void(JsonSink&)>& fill) : path_(path) {
    if (path.empty()) RaiseCreate(path, platform::NotFoundError());
    if (const int error = platform::CheckOutput(path, output_)) RaiseCreate(path, error);
    if (const int error = platform::CreateTemporary(output_, temp_.file, temp_.name))
      RaiseCreate(path, error);
    FileSink sink(temp_.file);
    fill(sink);
    sink.Finish();
  }
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  // Asks the system to start putting the file on disk and lets go of it, so
  // that a batch of hundreds holds no open files. EWriteError.
  void StartWriteBack() {
    platform::StartWriteBack(temp_.file, 0, 0);
    Close();
  }

  // Returns once the whole file is on disk, with the output's mode.
  // EWriteError, or EFCreateError when a temporary file let go of cannot be
  // opened again (its folder went).
  void Sync() {
    if (!temp_.file.IsOpen()) {
      if (const int error = platform::ReopenTemporary(temp_.name, temp_.file))
        RaiseCreate(path_, error);
    }
    // The output's mode is given last: until then the temporary file stays
    // open to its owner, who may have to open it again here.
    if (const int error = platform::ApplyMode(temp_.file, output_)) RaiseCreate(path_, error);
    if (!platform::Sync(temp_.file)) throw EWriteError(messages::kWriteError);
    Close();
  }

  // Puts the synced file in the output's place. EFCreateError.
  void PutInPlace() {
    if (const int error = platform::ReplaceOutput(temp_.name, output_)) RaiseCreate(path_, error);
    temp_.name.clear();
  }

 private:
  void Close() {
    if (!temp_.file.Close()) throw EWriteError(messages::kWriteError);
  }

  std::string path_;  // as the caller named it, for messages
  platform::OutputTarget output_;
  TempFile temp_;
};

// Writes what fill produces to a temporary file beside path, then puts it in
// path's place.
void WriteReplacing(const std::string& path, const std::function<void(JsonSink&)>& fill) {
  TempOutput output(path, fill);
  output.Sync();
  output.PutInPlace();
}

// What fill produces followed by CR LF.
std::function<void(JsonSink&)> AsLine(const std::function<void(JsonSink&)>& fill) {
  return [&fill](JsonSink& sink) {
    fill(sink);
    sink.Write("\r\n", 2);
  };
}

}  // namespace

void SaveSkeletonLine(const std::string& path, const std::function<void(JsonSink&)>& fill) {
  WriteReplacing(path, AsLine(fill));
}

void SaveSkeletonText(const std::string& path, std::string_view text) {
  std::string canonical = CanonicalLines(text);
  WriteReplacing(path, [&](JsonSink& sink) { sink.Write(canonical.data(), canonical.size()); });
}

// ---- Batches ----------------------------------------------------------------

// How many staged files are synced at once. On ext4, 400 files of 50 to
// 400 KB took 1.2 to 2.4 s synced one after another and 0.13 to 0.22 s eight
// at a time (the file system commits their journal entries together);
// sixteen did no better, nor did waiting for all write-back first.
constexpr std::size_t kSyncThreads = 8;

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
  auto output = std::make_unique<TempOutput>(path, AsLine(fill));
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
  std::atomic<std::size_t> next{0};
  auto syncSome = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < staged.size();) {
      try {
        staged[i].output->Sync();
      } catch (...) {
        outcomes[i].second = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t threads = std::min<std::size_t>(kSyncThreads, staged.size());
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(syncSome);
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work
    }
  }
  syncSome();
  for (std::thread& t : helpers) t.join();

  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (outcomes[i].second) continue;
    try {
      staged[i].output->PutInPlace();
    } catch (...) {
      outcomes[i].second = std::current_exception();
    }
  }
  return outcomes;  // staged goes now, and with it every temporary file left
}

}  // namespace morvane
