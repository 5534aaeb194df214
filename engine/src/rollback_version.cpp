// Morvane engine: the version a skeleton states, and whether that version
// is rolled back, left as it is or refused.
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

RollbackOutcome VersionOutcome(const std::optional<SpineVersion>& version) {
  // A file that states nothing readable is taken for 3.8, as it always was.
  if (!version || (version->major == 3 && version->minor == 8)) return RollbackOutcome::Written;
  if (version->major == 3 && version->minor >= 5 && version->minor <= 7)
    return RollbackOutcome::AlreadyOlderForm;
  return RollbackOutcome::UnsupportedVersion;
}

}  // namespace morvane
