// Morvane engine: the sink a save writes through (see skeleton_sink.h).
#include "files/skeleton_sink.h"

#include <cstring>

#include "files/file_errors_internal.h"
#include "morvane/errors.h"
#include "morvane/threads.h"

namespace morvane {

// Keeps references to file and path, so both must outlive the sink. The buffers start without
// memory.
FileSink::FileSink(const platform::File& file, const std::string& path) : file_(file), path_(path) {
  for (Buffer& b : buffers_) free_.push_back(&b);
}

// Without Finish, queued buffers are dropped: stop_ ends Run before it takes another. The join
// must come first, as the thread uses the members destroyed next.
FileSink::~FileSink() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void FileSink::Write(const char* data, std::size_t size) {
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

char* FileSink::Room(std::size_t& size) {
  if (current_ == nullptr) current_ = TakeFree();
  size = kSize - current_->used;
  return current_->data.get() + current_->used;
}

void FileSink::Filled(std::size_t size) {
  current_->used += size;
  // A buffer is handed off once used passes 983040 of its 1048576 bytes, so Room offers at least
  // kMinRoom bytes.
  if (kSize - current_->used < kMinRoom) HandOff();
}

void FileSink::Finish() {
  // The last buffer does not count towards starting a thread, which would have nothing more to
  // share.
  if (current_ != nullptr && current_->used != 0) HandOff(true);
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  if (failed_) RaiseFailure();
}

FileSink::Buffer* FileSink::TakeFree() {
  // Until a thread is started only the caller touches free_, so no lock is needed.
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
  if (failed_) RaiseFailure();
  Buffer* b = free_.back();
  free_.pop_back();
  b->used = 0;
  return b;
}

void FileSink::HandOff(bool last) {
  Buffer* b = current_;
  current_ = nullptr;
  // The first three full buffers are written here; the fourth starts the thread and is its first
  // work.
  if (!started_ && !last && ++handedOff_ >= kBuffersBeforeThread) {
    // A long text: from now on a thread writes the buffers.
    started_ = true;
    // TakeFree allocates nothing once started_ is set, so every buffer needs its memory now.
    for (Buffer* f : free_)
      if (!f->data) f->data.reset(new char[kSize]);
    // No thread to be had: the buffers are written as they fill.
    thread_ = TryStartThread([this] { Run(); });
  }
  if (!thread_.joinable()) {
    const bool ok = WriteAll(b->data.get(), b->used);
    failed_ = failed_ || !ok;
    free_.push_back(b);
    if (failed_) RaiseFailure();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    full_.push_back(b);
  }
  wake_.notify_all();
}

void FileSink::Run() {
  for (;;) {
    Buffer* b = nullptr;
    bool failed = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || done_ || !full_.empty(); });
      // With done_ set the queue is emptied before the thread returns.
      if (stop_ || full_.empty()) return;
      b = full_.front();
      full_.pop_front();
      failed = failed_;
    }
    // After a failure, buffers go back unwritten, so that a writer waiting in TakeFree wakes and
    // raises it.
    const bool ok = !failed && WriteAll(b->data.get(), b->used);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_ = failed_ || !ok;
      free_.push_back(b);
    }
    wake_.notify_all();
  }
}

bool FileSink::WriteAll(const char* data, std::size_t size) {
  std::size_t put = 0;
  const int error = platform::WriteAll(file_, data, size, put);
  written_ += put;
  if (error != 0) {
    error_ = error;
    return false;
  }
  // Two buffers of 983041 bytes: the first stays under the step, the second brings 1966082 and one
  // request covers both.
  if (written_ - flushed_ >= kWriteBackStep) {
    platform::StartWriteBack(file_, flushed_, written_ - flushed_);
    flushed_ = written_;
  }
  return true;
}

void FileSink::RaiseFailure() const {
  // The writing thread set both before failed_, and writes no more since.
  RaiseWrite(path_, error_, written_);
}

std::function<void(JsonSink&)> AsLine(const std::function<void(JsonSink&)>& fill) {
  // Captures fill by reference: the result must not be called after fill is gone.
  return [&fill](JsonSink& sink) {
    fill(sink);
    sink.Write("\r\n", 2);
  };
}

}  // namespace morvane
