// Morvane engine: the error kinds. Each carries its one fixed message text
// with the placeholders filled in; what() gives that text exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace morvane {

// Common base of every error the engine raises.
class EMorvaneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The kind's name, as a user or a log would name it ("EFOpenError").
  virtual const char* KindName() const noexcept = 0;
};

#define MORVANE_ERROR_KIND(Name)                                     \
  class Name : public EMorvaneError {                                \
   public:                                                           \
    using EMorvaneError::EMorvaneError;                              \
    const char* KindName() const noexcept override { return #Name; } \
  }

// A skeleton file could not be opened for reading:
// "Cannot open file \"<full path>\". <system text>".
MORVANE_ERROR_KIND(EFOpenError);
// The file's bytes are not well-formed UTF-8. Where the reader knows it,
// the error also says where the first bad byte stands.
class EEncodingError : public EMorvaneError {
 public:
  using EMorvaneError::EMorvaneError;
  // offset counts bytes from the file's start (the byte-order mark
  // included), from 0; line counts lines as CR LF, CR and LF end them, from 1.
  EEncodingError(const std::string& message, std::uint64_t offset, std::uint64_t line)
      : EMorvaneError(message), offset_(offset), line_(line) {}
  const char* KindName() const noexcept override { return "EEncodingError"; }
  // 0 when the place is not known.
  std::uint64_t Line() const noexcept { return line_; }
  std::uint64_t Offset() const noexcept { return offset_; }

 private:
  std::uint64_t offset_ = 0;
  std::uint64_t line_ = 0;
};
// What is wrong with an atlas (see EAtlasError).
enum class AtlasProblem {
  Other,       // an error made from its message alone
  NoColon,     // an indented line without ':' where a region's name would stand
  ValueCount,  // a known entry with more or fewer values than it takes
  NotANumber,  // a value that is no whole number of 32 bits where one is needed
  EmptyValue,  // a known entry with an empty value
  NoBounds,    // a region that gives no place or no size
  Rotation,    // a region rotated by degrees the 3.x form cannot hold
  ZeroByte,    // a zero byte in the text
};
// An atlas line that the 4.x form does not take, or a region that the 3.x
// form cannot hold: "Atlas line <n>: <what is wrong>".
class EAtlasError : public EMorvaneError {
 public:
  using EMorvaneError::EMorvaneError;
  EAtlasError(const std::string& message, std::uint64_t line, AtlasProblem problem,
              std::string subject, std::string value)
      : EMorvaneError(message), line_(line), problem_(problem), subject_(std::move(subject)),
        value_(std::move(value)) {}
  const char* KindName() const noexcept override { return "EAtlasError"; }
  // The line, from 1, as CR LF, CR and LF end lines; 0 when not known.
  std::uint64_t Line() const noexcept { return line_; }
  AtlasProblem Problem() const noexcept { return problem_; }
  // The entry's name ("bounds") or, for NoBounds and Rotation, the region's.
  const std::string& Subject() const noexcept { return subject_; }
  // The value at fault: the text that is no number, the degrees.
  const std::string& Value() const noexcept { return value_; }

 private:
  std::uint64_t line_ = 0;
  AtlasProblem problem_ = AtlasProblem::Other;
  std::string subject_;
  std::string value_;
};
// The output could not be created or replaced:
// "Cannot create file \"<full path>\". <system text>".
MORVANE_ERROR_KIND(EFCreateError);
// Writing the output failed part way: "Cannot write file \"<full path>\".
// <system text>" ("No space left on device" on a full disk), or "Stream
// write error" where no file is known.
class EWriteError : public EMorvaneError {
 public:
  using EMorvaneError::EMorvaneError;
  EWriteError(const std::string& message, std::uint64_t written)
      : EMorvaneError(message), written_(written) {}
  const char* KindName() const noexcept override { return "EWriteError"; }
  // The bytes of the output written before the failure; none when not known.
  std::optional<std::uint64_t> Written() const noexcept { return written_; }

 private:
  std::optional<std::uint64_t> written_;
};
// The output was not put in place because what stands there is no longer
// what stood there when it was examined: a file another program saved where
// none was, or one of ours another program changed, or a link. Reported as
// a file that is not ours; an EFCreateError with that one's message
// ("Cannot create file \"<full path>\". Another program made the file
// meanwhile"). Path gives the output as the caller named it; Link where a
// link that stands there now points.
class EOutputTaken : public EFCreateError {
 public:
  EOutputTaken(const std::string& message, std::string path, std::optional<std::string> link)
      : EFCreateError(message), path_(std::move(path)), link_(std::move(link)) {}
  const std::string& Path() const noexcept { return path_; }
  const std::optional<std::string>& Link() const noexcept { return link_; }

 private:
  std::string path_;
  std::optional<std::string> link_;
};
// A value was taken as an object but is not one: "Invalid class typecast".
MORVANE_ERROR_KIND(EInvalidCast);
// A path lookup found nothing, or a value has no reading as a double.
MORVANE_ERROR_KIND(EJSONException);
// A text is not a valid floating point or integer value.
MORVANE_ERROR_KIND(EConvertError);
// A file that would make more than the rollback makes of any file (a
// rotation cut into too many keys, too many sequence frames, too large an
// output): "<where>: <what passes which limit>".
MORVANE_ERROR_KIND(ELimitError);
// A number is too large for a double: "Floating point overflow".
MORVANE_ERROR_KIND(EOverflow);
// A curve number does not fit a signed 64-bit integer:
// "Invalid floating point operation".
MORVANE_ERROR_KIND(EInvalidOp);

// A 3.8 key whose curve the 3.5 to 3.7 runtimes cannot read: an array of
// other than four numbers, which the 3.7 runtimes read as four (the C one
// crashes on fewer). "The curve of the key <path> is no array of four
// numbers, which the 3.7 runtime cannot read", the path as
// "animations/run/bones/arm/rotate/0" (empty while it is not known yet).
class ECurveError : public EMorvaneError {
 public:
  explicit ECurveError(std::string path);
  const char* KindName() const noexcept override { return "ECurveError"; }
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
};

// A binary skeleton (.skel) that no runtime of its version reads as it
// stands: "Binary skeleton, byte <offset>: <what is wrong>". The offset
// counts from the file's first byte, from 0, and names where the value at
// fault starts.
class EBinaryError : public EMorvaneError {
 public:
  EBinaryError(std::uint64_t offset, std::string what);
  const char* KindName() const noexcept override { return "EBinaryError"; }
  std::uint64_t Offset() const noexcept { return offset_; }
  // What is wrong, without the place: "a string runs past the file's end".
  const std::string& What() const noexcept { return what_; }

 private:
  std::uint64_t offset_ = 0;
  std::string what_;
};

#undef MORVANE_ERROR_KIND

namespace messages {
inline constexpr const char* kEncoding =
    "No mapping for the Unicode character exists in the target multi-byte code page";
inline constexpr const char* kWriteError = "Stream write error";
inline constexpr const char* kInvalidCast = "Invalid class typecast";
inline constexpr const char* kOverflow = "Floating point overflow";
inline constexpr const char* kInvalidOp = "Invalid floating point operation";

std::string CannotOpenFile(const std::string& fullPath, const std::string& systemText);
std::string CannotCreateFile(const std::string& fullPath, const std::string& systemText);
std::string CannotWriteFile(const std::string& fullPath, const std::string& systemText);
std::string ValueNotFound(const std::string& path);
std::string NotValidFloat(const std::string& text);
std::string NotValidInteger(const std::string& text);
std::string ConversionNotSupported(const std::string& kindName, const std::string& target);
std::string UnreadableCurve(const std::string& path);
std::string BinaryProblem(std::uint64_t offset, const std::string& what);
}  // namespace messages

}  // namespace morvane
