// Morvane engine: the sink a save writes through. The text is buffered and
// written to the file in large requests, on a thread of its own for a long
// text, while the system is asked to start putting the file on disk as it
// grows.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json/json_sink.h"
#include "platform/platform.h"

namespace morvane {

// Buffers the text and writes it to an open file in large requests, on a
// thread of its own: the system copies one buffer into the file while the
// writer fills the next. Asks the system to start putting the file on disk
// as it grows, which leaves less for the final fsync.
class FileSink final : public JsonSink {
 public:
  // path names the output in the messages of a write that fails.
  FileSink(const platform::File& file, const std::string& path);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void Write(const char* data, std::size_t size) override;
  char* Room(std::size_t& size) override;
  void Filled(std::size_t size) override;
  // Returns once every byte is in the file; raises EWriteError when one
  // could not be put there.
  void Finish();
  // The bytes put in the file so far; once Finish returned, all of them.
  std::uint64_t Written() const { return written_; }

 private:
  struct Buffer {
    std::unique_ptr<char[]> data;
    std::size_t used = 0;
  };

  Buffer* TakeFree();
  void HandOff(bool last = false);
  void Run();
  bool WriteAll(const char* data, std::size_t size);
  [[noreturn]] void RaiseFailure() const;

  static constexpr std::size_t kSize = 1 << 20;
  static constexpr std::size_t kMinRoom = 64 * 1024;
  static constexpr std::size_t kWriteBackStep = 1 << 20;
  // A short text is written by the writer's own thread: a new thread costs
  // more than it saves for a few megabytes.
  static constexpr int kBuffersBeforeThread = 4;
  const platform::File& file_;
  const std::string& path_;
  Buffer buffers_[4];
  Buffer* current_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Buffer*> free_;
  std::deque<Buffer*> full_;
  bool done_ = false;
  bool stop_ = false;
  bool failed_ = false;
  int error_ = 0;  // the system's code of the write that failed
  bool started_ = false;
  int handedOff_ = 0;
  // Only the writing thread counts these.
  std::uint64_t written_ = 0;
  std::uint64_t flushed_ = 0;
  std::thread thread_;
};

// What fill produces followed by CR LF: a skeleton line as it is saved.
std::function<void(JsonSink&)> AsLine(const std::function<void(JsonSink&)>& fill);

}  // namespace morvane
