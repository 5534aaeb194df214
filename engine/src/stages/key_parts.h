// Morvane engine: a key of a 3.8 timeline in parts, as the 4.x -> 3.8 stage
// makes it and hands it to whoever writes it: itself in the 3.8 form, or
// the 3.8 -> 3.7 stage in its own form (rollback_keyframe.cpp), so that no
// tree is built and walked for the keys that make most of a large file.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane {

// One member of a key besides its time and curve.
struct KeyPart {
  std::string_view name;
  // A number's or a flag's text as it is written, or a string's characters
  // (quoted set), which need no escape: colours and the like.
  std::string_view text;
  bool quoted = false;
};

struct KeyParts {
  // The name of the member that holds the key's array: the timeline's, or
  // the constraint's for IK and transform keys.
  std::string_view holder;
  // The time's text; empty for a key at 0, which 3.8 leaves out.
  std::string_view time;
  std::span<const KeyPart> members;
  // The curve to the next key: none for a linear one and on the last key.
  enum class Curve { None, Stepped, Bezier } curve = Curve::None;
  // Bezier: the 3.8 curve's texts, c2, c3 and c4 empty where 3.8 leaves
  // them out (at 0, 1 and 1).
  std::string_view c1, c2, c3, c4;
};

// A key's text as it is made: its members gathered, then written in one go,
// the output sized once (most of a large output is written here).
class KeyText {
 public:
  // "name":text, or "name":"text" when quoted.
  void Member(std::string_view name, std::string_view text, bool quoted = false) {
    if (count_ == kMost) throw std::logic_error("a key with more members than any key has");
    pieces_[count_++] = Piece{name.data(), text.data(), name.size(), text.size(), quoted};
    size_ += name.size() + text.size() + (quoted ? 6 : 4);  // quotes, colon, comma
  }
  // The time (none at 0), the members and, withCurve, the curve, as the 3.8
  // form writes them (key_parts.cpp).
  void Members(const KeyParts& key, bool withCurve);
  // Appends {members} to out.
  void WriteTo(std::string& out) const;

 private:
  // The time, a 3.8 key's members, four of its curve and four put back.
  static constexpr std::size_t kMost = 24;
  // Left unset until added: keys are made by the million.
  struct Piece {
    const char* name;
    const char* text;
    std::size_t nameSize, textSize;
    bool quoted;
  };
  Piece pieces_[kMost];
  std::size_t count_ = 0;
  std::size_t size_ = 2;  // the braces
};

}  // namespace morvane
