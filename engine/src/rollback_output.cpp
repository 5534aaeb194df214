// Morvane engine: telling a rollback output from any other file. Our writer
// writes one line of ASCII ended by CR LF, with no byte-order mark, and the
// rollback leaves the skins an object: a file whose bytes are exactly what
// the writer writes for the tree they parse to, with no skins array, is one
// of ours. The check walks the bytes once, as the parser would read them,
// and refuses whatever the writer would have spelt otherwise, so that no
// tree is built: a rerun reads the earlier output in a fraction of the time
// its rollback takes. An editor export is pretty-printed and names its skins
// in an array, so it is told apart at its first line break.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "file_errors_internal.h"
#include "json_internal.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "platform/platform.h"
#include "temp_output.h"

namespace morvane {

namespace {

// The parser's limit on nesting: objects and arrays 512 deep.
constexpr int kMaxDepth = 512;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The writer spells hexadecimal digits in upper case.
int UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads more bytes into a buffer; gives how many, 0 at the end.
class ByteSource {
 public:
  virtual std::size_t Read(char* into, std::size_t room) = 0;

 protected:
  ~ByteSource() = default;
};

// Walks bytes as the parser reads JSON, and says whether the writer writes
// them so: one object and then CR LF; no blank between tokens; every
// character of a string spelt as the writer spells it (ASCII from the space
// to DEL as it is but for '"', '\' and '/', the five short escapes, every
// other character as \u with four upper-case digits); numbers as the parser
// takes them (the writer keeps their text). The bytes are in memory, or
// come from a source a buffer at a time, so that a large file is walked in
// a buffer that stays in the cache.
class OutputForm {
 public:
  OutputForm(std::string_view bytes, ByteSource* source, RollbackTarget target)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()), source_(source),
        skinsOpen_(target == RollbackTarget::Spine38 ? '[' : '{') {}
  OutputForm(const OutputForm&) = delete;
  OutputForm& operator=(const OutputForm&) = delete;

  // One object, its first "skins" (if any) an object, then CR LF and the end.
  bool Check() {
    if (!More() || *p_ != '{' || !Object(1, true)) return false;
    return Take('\r') && Take('\n') && !More();
  }

 private:
  // Whether a byte is there, reading more when the buffer is used up.
  bool More() {
    if (p_ < end_) return true;
    if (source_ == nullptr) return false;
    const std::size_t got = source_->Read(buffer_, sizeof buffer_);
    p_ = buffer_;
    end_ = buffer_ + got;
    return got > 0;
  }

  bool Take(char c) {
    if (!More() || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool Value(int depth) {
    if (!More()) return false;
    switch (*p_) {
      case '{': return Object(depth + 1, false);
      case '[': return Array(depth + 1);
      case '"': return String(nullptr);
      case 't': return Literal("true");
      case 'f': return Literal("false");
      case 'n': return Literal("null");
      default: return Number();
    }
  }

  bool Object(int depth, bool root) {
    if (depth > kMaxDepth) return false;
    ++p_;  // {
    if (Take('}')) return true;
    bool skinsSeen = false;
    for (;;) {
      // Letters are never escaped, so a name as written is the name.
      std::string name;
      if (!More() || *p_ != '"' || !String(root && !skinsSeen ? &name : nullptr)) return false;
      if (!Take(':')) return false;
      if (root && !skinsSeen && name == "skins") {
        skinsSeen = true;
        if (!More() || *p_ != skinsOpen_) return false;
      }
      if (!Value(depth) || !More()) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  bool Array(int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // [
    if (Take(']')) return true;
    for (;;) {
      if (!Value(depth) || !More()) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  // A string as the writer spells it; name gets its first bytes (enough to
  // tell "skins").
  bool String(std::string* name) {
    ++p_;  // "
    for (;;) {
      // Runs of bytes that go out as they are, eight at a time (the
      // writer stops at the same bytes).
      std::uint64_t w;
      while (end_ - p_ >= 8 && (std::memcpy(&w, p_, 8), !HasEscapedByte(w))) {
        if (name != nullptr && name->size() < 8) name->append(p_, 8);
        p_ += 8;
      }
      if (!More()) return false;
      const unsigned char c = static_cast<unsigned char>(*p_++);
      if (c == '"') return true;
      // Controls and bytes beyond ASCII are escaped, and so is '/'.
      if (c < 0x20 || c > 0x7F || c == '/') return false;
      if (c != '\\') {
        if (name != nullptr && name->size() < 8) name->push_back(static_cast<char>(c));
        continue;
      }
      if (name != nullptr) name->push_back('\\');  // no longer "skins"
      if (!More()) return false;
      switch (*p_++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': break;
        case 'u': {
          unsigned unit = 0;
          for (int i = 0; i < 4; ++i) {
            if (!More()) return false;
            const int h = UpperHexValue(*p_++);
            if (h < 0) return false;
            unit = unit * 16 + static_cast<unsigned>(h);
          }
          // ASCII from the space on goes out as it is (or by its short
          // escape), and so do the five controls that have one.
          if (unit >= 0x20 && unit < 0x80) return false;
          if (unit == '\b' || unit == '\t' || unit == '\n' || unit == '\f' || unit == '\r')
            return false;
          break;
        }
        default: return false;
      }
    }
  }

  bool Literal(std::string_view word) {
    for (const char c : word) {
      if (!Take(c)) return false;
    }
    return true;
  }

  bool Digits() {
    if (!More() || !IsDigit(*p_)) return false;
    while (More() && IsDigit(*p_)) ++p_;
    return true;
  }

  bool Exponent() {
    ++p_;  // e or E
    if (More() && (*p_ == '+' || *p_ == '-')) ++p_;
    return Digits();
  }

  // As the parser reads numbers: -? (0 | [1-9][0-9]*) (. [0-9]+)?
  // ([eE] [+-]? [0-9]+)?, and "-" straight before the exponent part.
  bool Number() {
    if (*p_ == '-') {
      ++p_;
      if (More() && (*p_ == 'e' || *p_ == 'E')) return Exponent();
    }
    if (!More() || !IsDigit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      Digits();
    }
    if (More() && *p_ == '.') {
      ++p_;
      if (!Digits()) return false;
    }
    if (More() && (*p_ == 'e' || *p_ == 'E')) return Exponent();
    return true;
  }

  const char* p_;
  const char* end_;
  ByteSource* source_;
  char skinsOpen_;  // how the skins start: 3.7's object or 3.8's array
  char buffer_[1 << 16];
};

}  // namespace

bool IsRollbackOutput(std::string_view bytes, RollbackTarget target) {
  // An export's first line break stops the walk at its second byte.
  return OutputForm(bytes, nullptr, target).Check();
}

ExistingFile ExamineExisting(const std::string& path, RollbackTarget target) {
  platform::FileIdentity seen;
  return ExamineExisting(path, target, seen);
}

ExistingFile ExamineExisting(const std::string& path, RollbackTarget target,
                             platform::FileIdentity& seen) {
  if (!SkeletonFileExists(path)) return ExistingFile::None;
  // The output cannot be replaced while it cannot be read (another program
  // holds it): that is the error, as the save would say it.
  const auto refuse = [&](int error) { RaiseCreate(path, error); };
  platform::File file;
  std::uint64_t size = 0;
  if (const int error = platform::OpenForReading(path, file, size)) {
    if (error == platform::kNotRegularFile) return ExistingFile::None;  // gone meanwhile
    refuse(error);
  }
  if (const int error = platform::IdentityOf(file, seen)) refuse(error);
  // The file read a buffer at a time, as the walk asks for it.
  class FileSource final : public ByteSource {
   public:
    explicit FileSource(const platform::File& file) : file_(file) {}
    std::size_t Read(char* into, std::size_t room) override {
      const long long got = platform::ReadAt(file_, into, room, at_, error);
      if (got <= 0) return 0;
      at_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    int error = 0;

   private:
    const platform::File& file_;
    std::uint64_t at_ = 0;
  } source(file);
  auto form = std::make_unique<OutputForm>(std::string_view(), &source, target);
  const bool ours = form->Check();
  if (source.error != 0) refuse(source.error);
  return ours ? ExistingFile::RollbackOutput : ExistingFile::Other;
}

}  // namespace morvane
