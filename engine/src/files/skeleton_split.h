// Morvane engine: when a second thread helps read a skeleton file or parse
// its text, and where in the text it may start. This is layout knowledge
// about the files the Spine editor writes, kept on the skeleton's side: the
// JSON parser only asks its visitor for a place.
#pragma once

#include <cstddef>
#include <string_view>

namespace morvane {

// Where a second thread starts to pay. A new thread costs about the same
// whatever it then does, so the threshold follows the work per byte, and
// the two stages differ: parsing a text (the rollback's parse visitor asks
// for a split from kTwoThreadParseFrom bytes on) costs many times what
// reading and checking a file's bytes does (skeleton_read.cpp reads in two
// halves from kTwoThreadReadFrom bytes on). Texts under 4 MB parsed no
// slower on one thread; a 6 MB file was read faster on one thread than on
// two.
inline constexpr std::size_t kTwoThreadParseFrom = std::size_t{4} << 20;
inline constexpr std::size_t kTwoThreadReadFrom = std::size_t{8} << 20;

// A member start of the "animations" object (the root's member whose
// members stand one tab deeper than the root's, as the editor writes them),
// at or after where about half the work of reading from root on lies;
// counted from the text's first byte, 0 when none is found. The text must
// be followed by a zero byte. root is where the root value starts.
std::size_t GuessAnimationsSplit(std::string_view text, std::size_t root);

}  // namespace morvane
