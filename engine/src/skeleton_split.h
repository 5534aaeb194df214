// Morvane engine: where a second thread may start reading a skeleton text.
// This is layout knowledge about the files the Spine editor writes, kept on
// the skeleton's side: the JSON parser only asks its visitor for a place.
#pragma once

#include <cstddef>
#include <string_view>

namespace morvane {

// Texts smaller than this are read by one thread.
inline constexpr std::size_t kSplitFrom = std::size_t{4} << 20;

// A member start of the "animations" object (the root's member whose
// members stand one tab deeper than the root's, as the editor writes them),
// at or after where about half the work of reading from root on lies;
// counted from the text's first byte, 0 when none is found. The text must
// be followed by a zero byte. root is where the root value starts.
std::size_t GuessAnimationsSplit(std::string_view text, std::size_t root);

}  // namespace morvane
