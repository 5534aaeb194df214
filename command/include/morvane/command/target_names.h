// Morvane rollback command: the targets the texts name, read from the
// engine's route table, so that no text spells a target of its own: the
// newest and the oldest target, those whose outputs hold skins as the
// object 3.5 to 3.7 read, and constant texts joined from such names.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "morvane/route.h"

namespace morvane::command::targets {

// Whether row a is of an older version than row b.
constexpr bool Older(const TargetRow& a, const TargetRow& b) {
  return a.major != b.major ? a.major < b.major : a.minor < b.minor;
}

// The newest target (newest set) or the oldest, among those whose outputs
// hold skins as form says, or among all without a form.
constexpr const TargetRow& Extreme(bool newest, std::optional<SkinsForm> form = std::nullopt) {
  // By index: the sanitizers' checks keep a pointer from being compared in
  // a constant expression.
  const std::span<const TargetRow> rows = Targets();
  std::size_t found = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (form && rows[i].skins != *form) continue;
    if (found == rows.size() ||
        (newest ? Older(rows[found], rows[i]) : Older(rows[i], rows[found]))) {
      found = i;
    }
  }
  return found < rows.size() ? rows[found] : DefaultTarget();
}

// "3.8": also the oldest version a rollback takes, as a file of the newest
// target's version still goes back to the older ones.
constexpr const TargetRow& NewestTarget() { return Extreme(true); }
// "3.5".
constexpr const TargetRow& OldestTarget() { return Extreme(false); }
// "3.7" and "3.5": the span of the form the 3.5 to 3.7 runtimes read.
constexpr const TargetRow& NewestObjectForm() { return Extreme(true, SkinsForm::Object); }
constexpr const TargetRow& OldestObjectForm() { return Extreme(false, SkinsForm::Object); }

// The size of the parts joined, with the NUL that ends them.
constexpr std::size_t JoinedSize(std::span<const std::string_view> parts) {
  std::size_t size = 1;
  for (const std::string_view part : parts) size += part.size();
  return size;
}

// The parts joined into one NUL-ended text, at compile time: a constant
// text with a target's name in it (size is JoinedSize(parts)).
template <std::size_t size>
constexpr std::array<char, size> Joined(std::span<const std::string_view> parts) {
  std::array<char, size> text{};
  std::size_t at = 0;
  for (const std::string_view part : parts)
    for (const char c : part) text[at++] = c;
  return text;
}

// The parts of a constant array of them (parts), joined: kJoinedText<parts>.data().
template <const auto& parts>
inline constexpr auto kJoinedText = Joined<JoinedSize(parts)>(parts);

}  // namespace morvane::command::targets
