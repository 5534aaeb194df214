// Morvane engine: a key in parts written as the 3.8 form writes it.
#include "stages/key_parts.h"

#include <cstring>

namespace morvane {

void KeyText::Members(const KeyParts& key, bool withCurve) {
  if (!key.time.empty()) Member("time", key.time);
  for (const KeyPart& member : key.members) Member(member.name, member.text, member.quoted);
  if (!withCurve) return;
  if (key.curve == KeyParts::Curve::Stepped) {
    Member("curve", "stepped", true);
  } else if (key.curve == KeyParts::Curve::Bezier) {
    Member("curve", key.c1);
    // 3.8 leaves out c2 when it is 0 and c3 and c4 when they are 1.
    if (!key.c2.empty()) Member("c2", key.c2);
    if (!key.c3.empty()) Member("c3", key.c3);
    if (!key.c4.empty()) Member("c4", key.c4);
  }
}

namespace {

// Copies a member's name or text, most of them short, without a call.
char* Put(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
  return to + n;
}

}  // namespace

void KeyText::WriteTo(std::string& out) const {
  const std::size_t at = out.size();
  out.resize(at + size_);
  char* p = out.data() + at;
  *p++ = '{';
  for (std::size_t i = 0; i < count_; ++i) {
    const Piece& piece = pieces_[i];
    if (i > 0) *p++ = ',';
    *p++ = '"';
    p = Put(p, piece.name, piece.nameSize);
    *p++ = '"';
    *p++ = ':';
    if (piece.quoted) *p++ = '"';
    p = Put(p, piece.text, piece.textSize);
    if (piece.quoted) *p++ = '"';
  }
  *p++ = '}';
  // One comma fewer than members was counted.
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace morvane
