// Morvane engine: telling a rollback output from any other file. Our writer
// writes one line of ASCII ended by CR LF, with no byte-order mark, and the
// rollback leaves the skins an object: a file whose bytes are exactly what
// the writer writes for the tree they parse to, with no skins array, is one
// of ours. The check walks the bytes once, as the parser would read them,
// and refuses whatever the writer would have spelt otherwise, so that no
// tree is built: a rerun reads the earlier output in a fraction of the time
// its rollback takes. An editor export is pretty-printed and names its skins
// in an array, so it is told apart at its first line break. Our outputs
// state a 3.x version (or none, or what the input stated that reads as no
// version): a file that states 4.0 or later is never one of ours, whatever
// its form.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "binary/skel.h"
#include "files/file_errors_internal.h"
#include "files/temp_output.h"
#include "json/json_internal.h"
#include "morvane/errors.h"
#include "morvane/output_name.h"
#include "morvane/rollback.h"
#include "morvane/route.h"
#include "morvane/skeleton_text.h"
#include "platform/platform.h"
#include "rollback_internal.h"

namespace morvane {

namespace {

// The parser's limit on nesting, objects and arrays 512 deep, and one
// level more: an output may nest one level deeper than its input (a key's
// curve number becomes an array).
constexpr int kMaxDepth = 512 + 1;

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
        skinsOpen_(RowOf(target).skins == SkinsForm::Array ? '[' : '{') {}
  OutputForm(const OutputForm&) = delete;
  OutputForm& operator=(const OutputForm&) = delete;

  // One object, its first "skins" (if any) an object, stating no version
  // of 4.0 or later, then CR LF and the end.
  bool Check() {
    if (!More() || *p_ != '{' || !Object(1, Level::Root)) return false;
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

  // Where an object stands: the root, the root's first "skeleton" (which
  // states the version) or anywhere else.
  enum class Level { Root, Skeleton, Other };

  bool Value(int depth, Level level = Level::Other) {
    if (!More()) return false;
    switch (*p_) {
      case '{': return Object(depth + 1, level);
      case '[': return Array(depth + 1);
      case '"': return String(nullptr);
      case 't': return Literal("true");
      case 'f': return Literal("false");
      case 'n': return Literal("null");
      default: return Number();
    }
  }

  bool Object(int depth, Level level) {
    if (depth > kMaxDepth) return false;
    ++p_;  // {
    if (Take('}')) return true;
    const bool root = level == Level::Root;
    bool skinsSeen = false, skeletonSeen = false, spineSeen = level != Level::Skeleton;
    for (;;) {
      // Letters are never escaped, so a name as written is the name.
      std::string name;
      const bool named = (root && !(skinsSeen && skeletonSeen)) || !spineSeen;
      if (!More() || *p_ != '"' || !String(named ? &name : nullptr, 16)) return false;
      if (!Take(':')) return false;
      if (root && !skinsSeen && name == "skins") {
        skinsSeen = true;
        if (!More() || *p_ != skinsOpen_) return false;
      }
      Level inner = Level::Other;
      if (root && !skeletonSeen && name == "skeleton") {
        skeletonSeen = true;
        inner = Level::Skeleton;
      }
      if (!spineSeen && name == "spine") {
        // The version is the first "spine" member, when it is a string.
        spineSeen = true;
        if (!More()) return false;
        if (*p_ == '"') {
          std::string stated;
          if (!String(&stated, 32)) return false;
          const std::optional<SpineVersion> version = ReadSpineVersion(stated);
          if (version && IsPastEveryTarget(*version)) return false;
        } else if (!Value(depth)) {
          return false;
        }
      } else if (!Value(depth, inner)) {
        return false;
      }
      if (!More()) return false;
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

  // A string as the writer spells it; name gets its first bytes, at least
  // limit of them when there are so many (enough to tell "skins" or
  // "skeleton", or to read a version), up to the first escape, which
  // stands as a backslash.
  bool String(std::string* name, std::size_t limit = 0) {
    ++p_;  // "
    for (;;) {
      // Runs of bytes that go out as they are, eight at a time (the
      // writer stops at the same bytes).
      std::uint64_t w;
      while (end_ - p_ >= 8 && (std::memcpy(&w, p_, 8), !HasEscapedByte(w))) {
        if (name != nullptr && name->size() < limit) name->append(p_, 8);
        p_ += 8;
      }
      if (!More()) return false;
      const unsigned char c = static_cast<unsigned char>(*p_++);
      if (c == '"') return true;
      // Controls and bytes beyond ASCII are escaped, and so is '/'.
      if (c < 0x20 || c > 0x7F || c == '/') return false;
      if (c != '\\') {
        if (name != nullptr && name->size() < limit) name->push_back(static_cast<char>(c));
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

bool IsBinaryRollbackOutput(std::string_view head) {
  try {
    return binary::HasOurMark(
        binary::ReadHeader({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()}));
  } catch (const EBinaryError&) {
    return false;  // no binary skeleton, or a header longer than any of ours
  }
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
  if (FormOfName(path) == FileForm::Skel) {
    // A binary output is ours when its header carries our mark: the header
    // alone is read.
    char head[kBinaryHeaderBytes];
    int error = 0;
    const long long got = platform::ReadAt(file, head, sizeof head, 0, error);
    if (got < 0) refuse(error);
    return IsBinaryRollbackOutput(std::string_view(head, static_cast<std::size_t>(got)))
               ? ExistingFile::RollbackOutput
               : ExistingFile::Other;
  }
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
