// Morvane engine: the version a skeleton states, read from its tree or
// from its first bytes alone. What becomes of a file that states it is the
// route's to say (route.h).
#include <optional>
#include <string_view>

#include "morvane/json.h"
#include "morvane/rollback.h"
#include "rollback_internal.h"

namespace morvane {

std::optional<SpineVersion> ReadSpineVersion(std::string_view text) {
  std::size_t i = 0;
  // One to nine digits: no number of them overflows.
  auto number = [&](int& out) {
    const std::size_t start = i;
    out = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (i - start == 9) return false;
      out = out * 10 + (text[i] - '0');
    }
    return i > start;
  };
  SpineVersion version;
  if (!number(version.major)) return std::nullopt;
  if (i >= text.size() || text[i] != '.') return std::nullopt;
  ++i;
  if (!number(version.minor)) return std::nullopt;
  // The patch and a suffix such as "-beta" play no part.
  if (i < text.size() && text[i] != '.' && text[i] != '-') return std::nullopt;
  return version;
}

std::optional<SpineVersion> StatedVersion(const TJSONObject& root) {
  const TJSONValue* skeleton = root.GetValue("skeleton");
  if (skeleton == nullptr || !skeleton->IsObject()) return std::nullopt;
  const TJSONValue* spine = static_cast<const TJSONObject*>(skeleton)->GetValue("spine");
  // A number is no stated version (its text is not what the editor writes).
  if (spine == nullptr || spine->Kind() != JsonKind::String) return std::nullopt;
  return ReadSpineVersion(static_cast<const TJSONString*>(spine)->Text());
}

}  // namespace morvane

namespace morvane {

namespace {

// A walk over the first bytes of a text, just far enough to read the
// "skeleton" object the editor writes first.
class Peek {
 public:
  explicit Peek(std::string_view text) : text_(text.substr(0, kLimit)) {}

  PeekedVersion Read() {
    PeekedVersion out;
    std::string_view name;
    if (!Take('{') || !Name(name) || name != "skeleton" || !Take(':') || !Take('{')) return out;
    if (Take('}')) {
      out.known = true;
      return out;
    }
    bool found = false;
    for (;;) {
      if (!Name(name) || !Take(':')) return out;
      Blanks();
      if (!found && name == "spine") {
        found = true;
        std::string_view value;
        if (At('"')) {
          // A version spelled with escapes is no version the editor wrote;
          // the tree reads it.
          if (!Name(value)) return out;
          out.version = ReadSpineVersion(value);
        } else if (!Skip()) {
          return out;
        }
      } else if (!Skip()) {
        return out;
      }
      if (Take('}')) break;
      if (!Take(',')) return out;
    }
    out.known = true;
    return out;
  }

 private:
  // The skeleton object stands in the first bytes; past these the text is
  // read whole.
  static constexpr std::size_t kLimit = 1 << 16;

  void Blanks() {
    while (i_ < text_.size() &&
           (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\n' || text_[i_] == '\r'))
      ++i_;
  }
  bool At(char c) { return i_ < text_.size() && text_[i_] == c; }
  bool Take(char c) {
    Blanks();
    if (!At(c)) return false;
    ++i_;
    return true;
  }
  // A string without escapes; its text.
  bool Name(std::string_view& name) {
    if (!Take('"')) return false;
    const std::size_t start = i_;
    while (i_ < text_.size() && text_[i_] != '"') {
      if (text_[i_] == '\\' || static_cast<unsigned char>(text_[i_]) < 0x20) return false;
      ++i_;
    }
    if (i_ >= text_.size()) return false;
    name = text_.substr(start, i_ - start);
    ++i_;
    return true;
  }
  // Any value: strings (escapes allowed), and nesting counted.
  bool Skip() {
    int depth = 0;
    Blanks();
    do {
      if (i_ >= text_.size()) return false;
      const char c = text_[i_];
      if (c == '"') {
        for (++i_; i_ < text_.size() && text_[i_] != '"'; ++i_)
          if (text_[i_] == '\\') ++i_;
        if (i_ >= text_.size()) return false;
        ++i_;
      } else if (c == '{' || c == '[') {
        ++depth;
        ++i_;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return true;  // the end of the object: an empty value
        --depth;
        ++i_;
      } else if (c == ',' && depth == 0) {
        return true;
      } else {
        ++i_;
      }
      if (depth == 0) {
        Blanks();
        if (At(',') || At('}')) return true;
      }
    } while (true);
  }

  std::string_view text_;
  std::size_t i_ = 0;
};

}  // namespace

PeekedVersion PeekStatedVersion(std::string_view text) { return Peek(text).Read(); }

}  // namespace morvane
