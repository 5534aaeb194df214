// Morvane engine: skeleton file bytes and text. The whole file is read into
// one buffer (a large one in two halves on two threads) and checked as
// strict UTF-8; writing goes to a temporary file beside the output, on a
// thread of its own, that replaces the output only when complete. The
// system's side of each step is in platform/.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "json_internal.h"
#include "latch.h"
#include "platform/platform.h"
#include "platform/simd.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/skeleton_text.h"

namespace morvane {

namespace {

[[noreturn]] void RaiseOpen(const std::string& path, int error) {
  throw EFOpenError(messages::CannotOpenFile(AbsolutePath(path), platform::ErrorText(error)));
}

[[noreturn]] void RaiseCreate(const std::string& path, int error) {
  throw EFCreateError(messages::CannotCreateFile(AbsolutePath(path), platform::ErrorText(error)));
}

}  // namespace

void AdviseHugePages(void* data, std::size_t size) { platform::AdviseHugePages(data, size); }

std::string AbsolutePath(const std::string& path) { return platform::AbsolutePath(path); }

bool SkeletonFileExists(const std::string& path) { return platform::IsRegularFile(path); }

// ---- Reading ----------------------------------------------------------------

namespace {

// Checks bytes as strict UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF) and finds the first zero byte on the way.
bool CheckUtf8(std::string_view bytes, std::size_t& firstZero) {
  firstZero = std::string_view::npos;
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = begin;
  const auto* end = p + bytes.size();
  while (p < end) {
#if MORVANE_SSE2
    // Runs of ASCII without a zero byte go sixteen bytes at a time.
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      int high = _mm_movemask_epi8(v);
      int zeros = firstZero == std::string_view::npos ? _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) : 0;
      if (high | zeros) break;
      p += 16;
    }
#endif
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      if (c == 0 && firstZero == std::string_view::npos) firstZero = static_cast<std::size_t>(p - begin);
      ++p;
      continue;
    }
    const int len = Utf8SequenceLength(p, end, false);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes) {
  std::size_t firstZero;
  return CheckUtf8(bytes, firstZero);
}

namespace {

// The source of checked bytes: after the byte-order mark, cut at the first
// zero byte (npos: none).
SkeletonSource Checked(std::string bytes, std::size_t begin, std::size_t firstZero) {
  SkeletonSource source;
  source.begin = begin;
  source.end = firstZero == std::string_view::npos ? bytes.size() : begin + firstZero;
  source.bytes = std::move(bytes);
  return source;
}

std::size_t ByteOrderMark(std::string_view bytes) {
  return bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

// Files this large are read and checked by two threads, half each.
constexpr std::size_t kTwoThreadRead = std::size_t{8} << 20;

// The second half of a file read and checked beside the first.
struct SecondHalf {
  std::size_t from = 0;  // where it is read from
  long long got = 0;
  int error = 0;
  // Where its check starts: the first byte at or after `from` that is no
  // continuation byte, so that a character is never cut in two.
  std::size_t checkFrom = 0;
  Latch checkFromKnown{1};
  bool wellFormed = false;
  std::size_t firstZero = std::string_view::npos;  // counted from checkFrom
};

}  // namespace

SkeletonSource DecodeSkeletonBytes(std::string bytes) {
  std::string_view all(bytes);
  const std::size_t begin = ByteOrderMark(all);
  std::size_t zero;
  if (!CheckUtf8(all.substr(begin), zero)) throw EEncodingError(messages::kEncoding);
  return Checked(std::move(bytes), begin, zero);
}

namespace {

// Reads the file on from have while it grows (it may have grown since its
// size was taken), within the size limit; gives the new count. bytes holds
// have bytes read so far.
std::size_t ReadOn(const std::string& path, const platform::File& file, std::string& bytes, std::size_t have) {
  char more[65536];
  int error = 0;
  for (long long n; (n = platform::ReadAt(file, more, sizeof more, have, error)) != 0;) {
    if (n < 0) RaiseOpen(path, error);
    bytes.resize(have);
    bytes.append(more, static_cast<std::size_t>(n));
    have += static_cast<std::size_t>(n);
    if (have >= kMaxSkeletonFileSize) RaiseOpen(path, platform::TooLargeError());
  }
  return have;
}

// The end of both reads: what was read, and more if the file grew, decoded.
SkeletonSource Finish(const std::string& path, const platform::File& file, std::string bytes, std::size_t have,
                      std::size_t want) {
  if (have == want) have = ReadOn(path, file, bytes, have);
  if (have >= kMaxSkeletonFileSize) RaiseOpen(path, platform::TooLargeError());
  bytes.resize(have);
  return DecodeSkeletonBytes(std::move(bytes));
}

// Reads a file of want bytes into bytes (sized to want) with this thread.
SkeletonSource ReadWhole(const std::string& path, const platform::File& file, std::string bytes, std::size_t want) {
  int error = 0;
  const long long got = platform::ReadAt(file, bytes.data(), want, 0, error);
  if (got < 0) RaiseOpen(path, error);
  return Finish(path, file, std::move(bytes), static_cast<std::size_t>(got), want);
}

// The same with two threads: a second one reads the second half and checks
// it while this one reads and checks the first.
SkeletonSource ReadInHalves(const std::string& path, const platform::File& file, std::string bytes,
                            std::size_t want) {
  char* const data = bytes.data();
  SecondHalf second;
  second.from = want / 2;
  SecondHalf* half = &second;
  std::thread helper;
  try {
    helper = std::thread([half, data, want, &file] {
      half->got = platform::ReadAt(file, data + half->from, want - half->from, half->from, half->error);
      std::size_t from = half->from;
      const std::size_t end = half->from + (half->got > 0 ? static_cast<std::size_t>(half->got) : 0);
      while (from < end && from < half->from + 4 && (static_cast<unsigned char>(data[from]) & 0xC0) == 0x80) ++from;
      half->checkFrom = from;
      half->checkFromKnown.CountDown();
      if (half->got == static_cast<long long>(want - half->from))
        half->wellFormed = CheckUtf8(std::string_view(data + from, end - from), half->firstZero);
    });
  } catch (const std::system_error&) {
    return ReadWhole(path, file, std::move(bytes), want);  // no second thread: one reads everything
  }
  auto join = [&helper] {
    if (helper.joinable()) helper.join();
  };
  struct Joiner {
    decltype(join)& run;
    ~Joiner() { run(); }
  } joiner{join};

  int error = 0;
  const long long got = platform::ReadAt(file, data, second.from, 0, error);
  if (got < 0) RaiseOpen(path, error);
  std::size_t have = static_cast<std::size_t>(got);
  if (have != second.from) {
    join();  // the file shrank while the first half was read
    return Finish(path, file, std::move(bytes), have, want);
  }
  second.checkFromKnown.Wait();
  const std::size_t from = second.checkFrom;
  if (second.got == static_cast<long long>(want - second.from)) {
    // The first half's check runs up to where the second's starts.
    const std::size_t begin = ByteOrderMark(std::string_view(data, want));
    std::size_t zero;
    const bool wellFormed = CheckUtf8(std::string_view(data + begin, from - begin), zero);
    join();
    // A file that grew meanwhile is read again, as a whole.
    char probe;
    const long long more = platform::ReadAt(file, &probe, 1, want, error);
    if (more == 0) {
      if (!wellFormed || !second.wellFormed) throw EEncodingError(messages::kEncoding);
      if (zero == std::string_view::npos && second.firstZero != std::string_view::npos)
        zero = from + second.firstZero - begin;
      return Checked(std::move(bytes), begin, zero);
    }
  }
  join();
  if (second.got < 0) RaiseOpen(path, second.error);
  have += static_cast<std::size_t>(second.got);
  return Finish(path, file, std::move(bytes), have, want);
}

}  // namespace

SkeletonSource ReadSkeletonSource(const std::string& path) {
  platform::File file;
  std::uint64_t size = 0;
  if (const int error = platform::OpenForReading(path, file, size)) RaiseOpen(path, error);
  if (size >= kMaxSkeletonFileSize) RaiseOpen(path, platform::TooLargeError());

  std::string bytes;
  const std::size_t want = static_cast<std::size_t>(size);
  bytes.reserve(want + 64);  // room for the parser's padding
  platform::AdviseHugePages(bytes.data(), want);
#if defined(__cpp_lib_string_resize_and_overwrite)
  // Sized without being zeroed first: the reads fill every byte that is
  // kept, each thread touching its own half's fresh pages first.
  bytes.resize_and_overwrite(want, [](char*, std::size_t n) { return n; });
#else
  bytes.resize(want);
#endif
  if (want >= kTwoThreadRead) return ReadInHalves(path, file, std::move(bytes), want);
  return ReadWhole(path, file, std::move(bytes), want);
}

std::string CanonicalLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] != '\0') {
    std::size_t start = i;
    while (i < n && text[i] != '\r' && text[i] != '\n' && text[i] != '\0') ++i;
    out.append(text.data() + start, i - start);
    out += "\r\n";
    if (i < n && text[i] == '\r') ++i;
    if (i < n && text[i] == '\n') ++i;
  }
  return out;
}

std::string LoadSkeletonText(const std::string& path) {
  SkeletonSource source = ReadSkeletonSource(path);
  return CanonicalLines(source.Text());
}

// ---- Writing ----------------------------------------------------------------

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

}  // namespace

namespace {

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
    if (const int error = platform::CreateTemporary(output_, temp_.file, temp_.name)) RaiseCreate(path, error);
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
      if (const int error = platform::ReopenTemporary(temp_.name, temp_.file)) RaiseCreate(path_, error);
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
