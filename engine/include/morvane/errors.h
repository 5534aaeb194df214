// Morvane engine: the error kinds. Each carries its one fixed message text
// with the placeholders filled in; what() gives that text exactly.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace morvane {

// Common base of every error the engine raises.
class EMorvaneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The kind's name, as a user or a log would name it ("EFOpenError").
  virtual const char* KindName() const noexcept = 0;
};

#define MORVANE_ERROR_KIND(Name)                                             \
  class Name : public EMorvaneError {                                        \
   public:                                                                   \
    using EMorvaneError::EMorvaneError;                                      \
    const char* KindName() const noexcept override { return #Name; }         \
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
// The output could not be created or replaced:
// "Cannot create file \"<full path>\". <system text>".
MORVANE_ERROR_KIND(EFCreateError);
// Writing the output failed part way: "Stream write error".
MORVANE_ERROR_KIND(EWriteError);
// A value was taken as an object but is not one: "Invalid class typecast".
MORVANE_ERROR_KIND(EInvalidCast);
// A path lookup found nothing, or a value has no reading as a double.
MORVANE_ERROR_KIND(EJSONException);
// A text is not a valid floating point or integer value.
MORVANE_ERROR_KIND(EConvertError);
// A number is too large for a double: "Floating point overflow".
MORVANE_ERROR_KIND(EOverflow);
// A curve number does not fit a signed 64-bit integer:
// "Invalid floating point operation".
MORVANE_ERROR_KIND(EInvalidOp);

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
std::string ValueNotFound(const std::string& path);
std::string NotValidFloat(const std::string& text);
std::string NotValidInteger(const std::string& text);
std::string ConversionNotSupported(const std::string& kindName, const std::string& target);
}  // namespace messages

}  // namespace morvane
