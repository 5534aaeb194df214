// Morvane engine: the fixed message texts of the error kinds.
#include "morvane/errors.h"

#include <utility>

namespace morvane::messages {

// systemText closes the message as it is given; no full stop is added after it.
std::string CannotOpenFile(const std::string& fullPath, const std::string& systemText) {
  return "Cannot open file \"" + fullPath + "\". " + systemText;
}

std::string CannotCreateFile(const std::string& fullPath, const std::string& systemText) {
  return "Cannot create file \"" + fullPath + "\". " + systemText;
}

std::string CannotWriteFile(const std::string& fullPath, const std::string& systemText) {
  return "Cannot write file \"" + fullPath + "\". " + systemText;
}

std::string ValueNotFound(const std::string& path) { return "Value '" + path + "' not found"; }

std::string NotValidFloat(const std::string& text) {
  return "'" + text + "' is not a valid floating point value";
}

std::string NotValidInteger(const std::string& text) {
  return "'" + text + "' is not a valid integer value";
}

std::string ConversionNotSupported(const std::string& kindName, const std::string& target) {
  return "Conversion from " + kindName + " to " + target + " is not supported";
}

// path lands in the middle of the sentence, so it should be a bare key path without punctuation of
// its own.
std::string UnreadableCurve(const std::string& path) {
  return "The curve of the key " + path +
         " is no array of four numbers, which the 3.7 runtime cannot read";
}

// With offset 12 and "a short runs past the file's end" this gives "Binary skeleton, byte 12: a
// short runs past the file's end".
std::string BinaryProblem(std::uint64_t offset, const std::string& what) {
  return "Binary skeleton, byte " + std::to_string(offset) + ": " + what;
}

}  // namespace morvane::messages

namespace morvane {

// The base class is initialised before the members, so the message is built from path before path_
// moves it away.
ECurveError::ECurveError(std::string path)
    : EMorvaneError(messages::UnreadableCurve(path)), path_(std::move(path)) {}

// The same order matters for what. offset_ and what_ keep the two parts apart from the joined
// message, what_ without the "Binary skeleton" prefix.
EBinaryError::EBinaryError(std::uint64_t offset, std::string what)
    : EMorvaneError(messages::BinaryProblem(offset, what)), offset_(offset),
      what_(std::move(what)) {}

}  // namespace morvane
