// Morvane engine: a key of a 3.8 timeline in parts, as the 4.x -> 3.8 stage
// makes it and hands it to whoever writes it: itself in the 3.8 form, or
// the 3.8 -> 3.7 stage in its own form (rollback_keyframe.cpp), so that no
// tree is built and walked for the keys that make most of a large file.
#pragma once

#include <cstring>
#include <span>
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

// Appends "name":text to a key's text, after a comma unless it is the
// first member (first then turns false).
inline void AppendKeyMember(std::string& out, bool& first, std::string_view name,
                            std::string_view text, bool quoted = false) {
  // Sized once and filled: most of a large output is written here.
  const std::size_t at = out.size();
  out.resize(at + (first ? 0 : 1) + name.size() + 3 + text.size() + (quoted ? 2 : 0));
  char* p = out.data() + at;
  if (!first) *p++ = ',';
  first = false;
  *p++ = '"';
  std::memcpy(p, name.data(), name.size());
  p += name.size();
  *p++ = '"';
  *p++ = ':';
  if (quoted) *p++ = '"';
  std::memcpy(p, text.data(), text.size());
  p += text.size();
  if (quoted) *p = '"';
}

// Appends a key's members as the 3.8 form writes them: the time (none at
// 0), the members, and with withCurve the curve (key_parts.cpp).
void AppendKeyMembers(const KeyParts& key, std::string& out, bool& first, bool withCurve);

}  // namespace morvane
