// Morvane engine: skeleton file bytes and text on POSIX systems. The whole
// file is read into one buffer (a large one in two halves on two threads)
// and checked as strict UTF-8; writing goes to a temporary file beside the
// output, on a thread of its own, that replaces the output only when
// complete.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "json_internal.h"
#include "platform/simd.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/skeleton_text.h"

namespace morvane {

namespace {

// The system's text for an error, without trailing blanks, control
// characters or full stops.
std::string SystemText(int error) {
  char buf[256];
  const char* text = strerror_r(error, buf, sizeof buf);
  std::string s = text ? text : "";
  while (!s.empty() && (static_cast<unsigned char>(s.back()) <= ' ' || s.back() == '.')) s.pop_back();
  return s;
}

constexpr const char* kNotRegularFile = "Not a regular file";
constexpr const char* kFileInUse = "The file is in use by another program";

[[noreturn]] void RaiseOpen(const std::string& path, const std::string& text) {
  throw EFOpenError(messages::CannotOpenFile(AbsolutePath(path), text));
}

[[noreturn]] void RaiseCreate(const std::string& path, const std::string& text) {
  throw EFCreateError(messages::CannotCreateFile(AbsolutePath(path), text));
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

}  // namespace

void AdviseHugePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
  if (size < 2 * kHuge) return;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return path;
  std::string cwd = buf;
  if (path.empty()) return cwd;
  if (cwd.back() != '/') cwd += '/';
  return cwd + path;
}

bool SkeletonFileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  // stat follows links: a link to a regular file counts, a dangling link or
  // a link to a folder does not. A FIFO, device or socket is no skeleton
  // file: reading one could block for ever.
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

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

// Reads from a regular file at an offset until room is full or the file
// ends; gives the bytes read, or -1 with errno set.
long long ReadAt(int fd, char* into, std::size_t room, std::size_t at) {
  std::size_t have = 0;
  while (have < room) {
    ssize_t got = ::pread(fd, into + have, room - have, static_cast<off_t>(at + have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(have);
}

// The second half of a file read and checked beside the first.
struct SecondHalf {
  std::size_t from = 0;  // where it is read from
  long long got = 0;
  int error = 0;
  // Where its check starts: the first byte at or after `from` that is no
  // continuation byte, so that a character is never cut in two.
  std::atomic<std::size_t> checkFrom{0};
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

SkeletonSource ReadSkeletonSource(const std::string& path) {
  // Non-blocking, so that opening a FIFO cannot hang; it is refused below.
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) {
    const int error = errno;
    // A socket cannot be opened at all; say what it is rather than ENXIO.
    struct stat st {};
    if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      RaiseOpen(path, kNotRegularFile);
    RaiseOpen(path, SystemText(error));
  }
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) RaiseOpen(path, SystemText(errno));
  if (S_ISDIR(st.st_mode)) RaiseOpen(path, SystemText(EISDIR));
  if (!S_ISREG(st.st_mode)) RaiseOpen(path, kNotRegularFile);
  if (static_cast<std::uint64_t>(st.st_size) >= kMaxSkeletonFileSize) RaiseOpen(path, SystemText(EFBIG));
  // Others may read while we do, but a program writing under an exclusive
  // advisory lock keeps us out.
  if (::flock(fd.fd, LOCK_SH | LOCK_NB) != 0) RaiseOpen(path, errno == EWOULDBLOCK ? kFileInUse : SystemText(errno));

  std::string bytes;
  const std::size_t want = static_cast<std::size_t>(st.st_size);
  bytes.reserve(want + 64);  // room for the parser's padding
  AdviseHugePages(bytes.data(), want);
#if defined(__cpp_lib_string_resize_and_overwrite)
  // Sized without being zeroed first: the reads below fill every byte that
  // is kept, each thread touching its own half's fresh pages first.
  bytes.resize_and_overwrite(want, [](char*, std::size_t n) { return n; });
#else
  bytes.resize(want);
#endif
  char* const data = bytes.data();

  // A large file: a second thread reads the second half and checks it
  // while this one reads and checks the first.
  std::unique_ptr<SecondHalf> second;
  std::thread helper;
  if (want >= kTwoThreadRead) {
    second = std::make_unique<SecondHalf>();
    second->from = want / 2;
    second->checkFrom.store(std::string_view::npos);
    SecondHalf* half = second.get();
    try {
      helper = std::thread([half, data, want, fd = fd.fd] {
        half->got = ReadAt(fd, data + half->from, want - half->from, half->from);
        half->error = half->got < 0 ? errno : 0;
        std::size_t from = half->from;
        const std::size_t end = half->from + (half->got > 0 ? static_cast<std::size_t>(half->got) : 0);
        while (from < end && from < half->from + 4 && (static_cast<unsigned char>(data[from]) & 0xC0) == 0x80) ++from;
        half->checkFrom.store(from, std::memory_order_release);
        half->checkFrom.notify_all();
        if (half->got == static_cast<long long>(want - half->from))
          half->wellFormed = CheckUtf8(std::string_view(data + from, end - from), half->firstZero);
      });
    } catch (const std::system_error&) {
      second.reset();  // no second thread: one reads everything
    }
  }
  auto join = [&helper] {
    if (helper.joinable()) helper.join();
  };
  struct Joiner {
    decltype(join)& run;
    ~Joiner() { run(); }
  } joiner{join};

  const std::size_t firstPart = second ? second->from : want;
  const long long got = ReadAt(fd.fd, data, firstPart, 0);
  if (got < 0) RaiseOpen(path, SystemText(errno));
  std::size_t have = static_cast<std::size_t>(got);
  if (second && have == firstPart) {
    std::size_t from;
    while ((from = second->checkFrom.load(std::memory_order_acquire)) == std::string_view::npos)
      second->checkFrom.wait(std::string_view::npos, std::memory_order_acquire);
    const bool whole = second->got == static_cast<long long>(want - second->from);
    if (whole) {
      // The first half's check runs up to where the second's starts.
      const std::size_t begin = ByteOrderMark(std::string_view(data, want));
      std::size_t zero;
      const bool wellFormed = CheckUtf8(std::string_view(data + begin, from - begin), zero);
      join();
      // A file that grew meanwhile is read again below, as a whole.
      char probe;
      const long long more = ReadAt(fd.fd, &probe, 1, want);
      if (more == 0) {
        if (!wellFormed || !second->wellFormed) throw EEncodingError(messages::kEncoding);
        if (zero == std::string_view::npos && second->firstZero != std::string_view::npos)
          zero = from + second->firstZero - begin;
        return Checked(std::move(bytes), begin, zero);
      }
    }
    join();
    if (second->got < 0) RaiseOpen(path, SystemText(second->error));
    have += static_cast<std::size_t>(second->got);
  } else {
    join();  // the file shrank while the first half was read
  }
  if (have == want) {
    // The file may have grown since fstat: read on, within the size limit.
    char more[65536];
    for (long long n; (n = ReadAt(fd.fd, more, sizeof more, have)) != 0;) {
      if (n < 0) RaiseOpen(path, SystemText(errno));
      bytes.resize(have);
      bytes.append(more, static_cast<std::size_t>(n));
      have += static_cast<std::size_t>(n);
      if (have >= kMaxSkeletonFileSize) RaiseOpen(path, SystemText(EFBIG));
    }
  }
  if (have >= kMaxSkeletonFileSize) RaiseOpen(path, SystemText(EFBIG));
  bytes.resize(have);
  return DecodeSkeletonBytes(std::move(bytes));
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
  explicit FileSink(int fd) : fd_(fd) {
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
    while (size > 0) {
      ssize_t put = ::write(fd_, data, size);
      if (put < 0 && errno == EINTR) continue;
      // A failed request, or one that writes nothing (a full disk).
      if (put <= 0) return false;
      data += put;
      size -= static_cast<std::size_t>(put);
      written_ += static_cast<std::uint64_t>(put);
    }
#if defined(SYNC_FILE_RANGE_WRITE)
    if (written_ - flushed_ >= kWriteBackStep) {
      // Only a hint: errors show up in the final fsync.
      ::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_),
                        SYNC_FILE_RANGE_WRITE);
      flushed_ = written_;
    }
#endif
    return true;
  }

  static constexpr std::size_t kSize = 1 << 20;
  static constexpr std::size_t kMinRoom = 64 * 1024;
  static constexpr std::size_t kWriteBackStep = 1 << 20;
  // A short text is written by the writer's own thread: a new thread costs
  // more than it saves for a few megabytes.
  static constexpr int kBuffersBeforeThread = 4;
  int fd_;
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

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A link is written through: its target is the file replaced.
std::string ResolveTarget(const std::string& path) {
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string target = real;
  std::free(real);
  return target;
}

}  // namespace

namespace {

// The mode a new file gets: 0666 less the process's umask. umask can only be
// read by setting it, so threads take turns.
mode_t NewFileMode() {
  static std::mutex turn;
  std::lock_guard<std::mutex> lock(turn);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A temporary file that is closed and removed when this goes, unless it was
// put in place (name cleared) first.
struct TempFile {
  std::string name;
  int fd = -1;
  TempFile() = default;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!name.empty()) ::unlink(name.c_str());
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
    if (path.empty()) RaiseCreate(path, SystemText(ENOENT));
    target_ = ResolveTarget(path);
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) RaiseCreate(path, SystemText(EISDIR));
      if (!S_ISREG(st.st_mode)) RaiseCreate(path, kNotRegularFile);
      // A read-only file is not replaced, even by a user (root) whom the
      // system would let write it.
      if ((st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) RaiseCreate(path, SystemText(EACCES));
      mode_ = st.st_mode & 07777;
    } else {
      mode_ = NewFileMode();
    }

    const std::size_t slash = target_.rfind('/');
    const std::string base = target_.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string temp = FolderOf(target_) + "/." + base.substr(0, 200) + ".morvane-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) RaiseCreate(path, SystemText(errno));
    file_.fd = fd;
    file_.name = std::move(temp);
    FileSink sink(fd);
    fill(sink);
    sink.Finish();
  }
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  // Asks the system to start putting the file on disk and lets go of it, so
  // that a batch of hundreds holds no descriptors. EWriteError.
  void StartWriteBack() {
#if defined(SYNC_FILE_RANGE_WRITE)
    ::sync_file_range(file_.fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // only a hint
#endif
    Close();
  }

  // Returns once the whole file is on disk. EWriteError, or EFCreateError
  // when a temporary file let go of cannot be found again (its folder went).
  void Sync() {
    if (file_.fd < 0) {
      file_.fd = ::open(file_.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (file_.fd < 0) RaiseCreate(path_, SystemText(errno));
    }
    // The output's mode is given last: until then the temporary file stays
    // readable to its owner, who may have to open it again here.
    if (::fchmod(file_.fd, mode_) != 0) RaiseCreate(path_, SystemText(errno));
    if (::fsync(file_.fd) != 0) throw EWriteError(messages::kWriteError);
    Close();
  }

  // Puts the synced file in the output's place. EFCreateError.
  void PutInPlace() {
    // Nobody holding the output under an advisory lock loses it under them.
    const int held = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    Fd guard(held);
    if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) RaiseCreate(path_, kFileInUse);
    if (::rename(file_.name.c_str(), target_.c_str()) != 0) RaiseCreate(path_, SystemText(errno));
    file_.name.clear();
  }

 private:
  void Close() {
    const int closing = file_.fd;
    file_.fd = -1;
    if (::close(closing) != 0) throw EWriteError(messages::kWriteError);
  }

  std::string path_;    // as the caller named it, for messages
  std::string target_;  // the file replaced: path_, or the target of a link
  mode_t mode_ = 0666;
  TempFile file_;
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
