// Morvane engine: reading skeleton files. The whole file is read into one
// buffer (a large one in two halves on two threads) and checked as strict
// UTF-8, after any byte-order mark and up to the first zero byte; its lines
// are then made CR LF. The system's side of each step is in platform/.
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "files/file_errors_internal.h"
#include "files/skeleton_files.h"
#include "files/skeleton_split.h"
#include "json/json_internal.h"
#include "json/utf8.h"
#include "latch.h"
#include "morvane/errors.h"
#include "morvane/skeleton_text.h"
#include "morvane/threads.h"
#include "platform/platform.h"

namespace morvane {

void AdviseHugePages(void* data, std::size_t size) { platform::AdviseHugePages(data, size); }

std::string AbsolutePath(const std::string& path) { return platform::AbsolutePath(path); }

bool SkeletonFileExists(const std::string& path) { return platform::IsRegularFile(path); }

namespace {

// The error for bytes that are not well-formed UTF-8 after begin: where the
// first bad byte stands. Only a failure pays for finding it.
[[noreturn]] void RaiseEncoding(std::string_view all, std::size_t begin) {
  const auto* const data = reinterpret_cast<const unsigned char*>(all.data());
  const auto* const end = data + all.size();
  std::size_t at = begin;
  std::uint64_t line = 1;
  while (at < all.size()) {
    const unsigned char c = data[at];
    if (c < 0x80) {
      // CR LF, a lone CR and a lone LF each end one line.
      if (c == '\n' || (c == '\r' && (at + 1 == all.size() || data[at + 1] != '\n'))) ++line;
      ++at;
      continue;
    }
    const int len = Utf8SequenceLength(data + at, end, false);
    if (len == 0) break;
    at += static_cast<std::size_t>(len);
  }
  throw EEncodingError(messages::kEncoding, at, line);
}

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
  if (!CheckUtf8(all.substr(begin), zero)) RaiseEncoding(all, begin);
  return Checked(std::move(bytes), begin, zero);
}

namespace {

// Reads the file on from have while it grows (it may have grown since its
// size was taken), within the size limit; gives the new count. bytes holds
// have bytes read so far.
std::size_t ReadOn(const std::string& path, const platform::File& file, std::string& bytes,
                   std::size_t have) {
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
SkeletonSource Finish(const std::string& path, const platform::File& file, std::string bytes,
                      std::size_t have, std::size_t want) {
  if (have == want) have = ReadOn(path, file, bytes, have);
  if (have >= kMaxSkeletonFileSize) RaiseOpen(path, platform::TooLargeError());
  bytes.resize(have);
  return DecodeSkeletonBytes(std::move(bytes));
}

// Reads a file of want bytes into bytes (sized to want) with this thread.
SkeletonSource ReadWhole(const std::string& path, const platform::File& file, std::string bytes,
                         std::size_t want) {
  int error = 0;
  const long long got = platform::ReadAt(file, bytes.data(), want, 0, error);
  if (got < 0) RaiseOpen(path, error);
  return Finish(path, file, std::move(bytes), static_cast<std::size_t>(got), want);
}

// The second thread's part: reads the second half of a file of want bytes
// into data, says where its check starts, and checks it when it was read
// whole.
void ReadSecondHalf(const platform::File& file, char* data, std::size_t want, SecondHalf& half) {
  half.got = platform::ReadAt(file, data + half.from, want - half.from, half.from, half.error);
  std::size_t from = half.from;
  const std::size_t end = half.from + (half.got > 0 ? static_cast<std::size_t>(half.got) : 0);
  while (from < end && from < half.from + 4 &&
         IsUtf8Continuation(static_cast<unsigned char>(data[from])))
    ++from;
  half.checkFrom = from;
  half.checkFromKnown.CountDown();
  if (half.got == static_cast<long long>(want - half.from))
    half.wellFormed = CheckUtf8(std::string_view(data + from, end - from), half.firstZero);
}

// The same with two threads: a second one reads the second half and checks
// it while this one reads and checks the first.
SkeletonSource ReadInHalves(const std::string& path, const platform::File& file, std::string bytes,
                            std::size_t want) {
  char* const data = bytes.data();
  SecondHalf second;
  second.from = want / 2;
  std::thread helper =
      TryStartThread([&file, data, want, &second] { ReadSecondHalf(file, data, want, second); });
  if (!helper.joinable())
    return ReadWhole(path, file, std::move(bytes), want);  // no second thread: one reads everything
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
      if (!wellFormed || !second.wellFormed) RaiseEncoding(std::string_view(data, want), begin);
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
  // Files this large are read and checked by two threads, half each.
  if (want >= kTwoThreadReadFrom) return ReadInHalves(path, file, std::move(bytes), want);
  return ReadWhole(path, file, std::move(bytes), want);
}

std::string ReadSkeletonBytes(const std::string& path) {
  platform::File file;
  std::uint64_t size = 0;
  if (const int error = platform::OpenForReading(path, file, size)) RaiseOpen(path, error);
  if (size >= kMaxSkeletonFileSize) RaiseOpen(path, platform::TooLargeError());
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t have = 0;
  for (;;) {
    // The file may have grown since its size was taken: read on to its end.
    if (have == bytes.size()) {
      if (bytes.size() >= kMaxSkeletonFileSize) RaiseOpen(path, platform::TooLargeError());
      bytes.resize(bytes.size() + 4096);
    }
    int error = 0;
    const long long got =
        platform::ReadAt(file, bytes.data() + have, bytes.size() - have, have, error);
    if (got < 0) RaiseOpen(path, error);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return bytes;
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

}  // namespace morvane
