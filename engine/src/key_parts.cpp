// Morvane engine: a key in parts written as the 3.8 form writes it.
#include "key_parts.h"

namespace morvane {

void AppendKeyMembers(const KeyParts& key, std::string& out, bool& first, bool withCurve) {
  if (!key.time.empty()) AppendKeyMember(out, first, "time", key.time);
  for (const KeyPart& member : key.members)
    AppendKeyMember(out, first, member.name, member.text, member.quoted);
  if (!withCurve) return;
  if (key.curve == KeyParts::Curve::Stepped) {
    AppendKeyMember(out, first, "curve", "stepped", true);
  } else if (key.curve == KeyParts::Curve::Bezier) {
    AppendKeyMember(out, first, "curve", key.c1);
    // 3.8 leaves out c2 when it is 0 and c3 and c4 when they are 1.
    if (!key.c2.empty()) AppendKeyMember(out, first, "c2", key.c2);
    if (!key.c3.empty()) AppendKeyMember(out, first, "c3", key.c3);
    if (!key.c4.empty()) AppendKeyMember(out, first, "c4", key.c4);
  }
}

}  // namespace morvane
