// Morvane engine: how much a rollback makes of a file at most. A few bytes
// of a 4.x file can ask for an output of any size (a rotation of 1e9
// degrees between two keys is cut into millions of keys, a sequence of
// 100,000 frames becomes as many attachments), so what passes one of these
// figures is refused with ELimitError, naming where it stands (or the file)
// and the figure, and nothing is written. Each figure is far above what a
// real export needs; change one only with the reason beside it. The README
// names them too ("Limits").
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvane::limits {

// Keys added between two keys of a rotation, which 3.8 turns the short way
// round: a change beyond half a turn is cut into parts of at most 179
// degrees, and 1,000 of them turn 179,000 degrees, about 500 turns, between
// two keys. Refused where the number of parts is worked out, before any is
// made.
inline constexpr std::size_t kMostRotationCuts = 1000;

// Attachments that sequences make in the 3.8 form (one per frame, in every
// skin that holds the sequence) in one file. A character's flip-book
// animations have hundreds of frames; 100,000 pictures are more than any
// atlas holds. Refused before the first frame of the sequence that passes it.
inline constexpr std::size_t kMostSequenceAttachments = 100000;

// Attachment keys the sequence keys of one slot make in one animation: one
// at every frame change, 2,000,000 are more than nine hours of frames at 60
// a second. Refused as the changes are worked out, before a key is made.
inline constexpr std::size_t kMostSequenceChanges = 2000000;

// Pairs of a constraint and a constraint on a bone above one of its bones,
// looked at to find the update order the older runtimes need (from4
// constraints): a character's rig has a few hundred at most; a chain of
// thousands of bones with a constraint on each would have millions, and
// take their memory. Refused as they are counted, before any is kept.
inline constexpr std::size_t kMostConstraintPairs = 20000;

// The output: at most 64 times the input plus 64 MB. Rollbacks within the
// other limits write at most a few times their input (keys added where 3.8
// cannot follow a curve, rotations cut); the 64 MB leave room for a small
// file whose few keys add many. Counted while the output is written, and
// while a 4.x animation's keys are made in memory before that.
inline constexpr std::uint64_t kOutputPerInputByte = 64;
inline constexpr std::uint64_t kOutputAllowance = std::uint64_t{64} << 20;

// The most bytes the output of an input of inputBytes may have.
constexpr std::uint64_t MostOutputBytes(std::uint64_t inputBytes) {
  const std::uint64_t most = ~std::uint64_t{0};
  if (inputBytes > (most - kOutputAllowance) / kOutputPerInputByte) return most;
  return inputBytes * kOutputPerInputByte + kOutputAllowance;
}

// Raises ELimitError "<where>: <what>", or "<what>" when where is empty.
[[noreturn]] void Refuse(std::string_view where, std::string_view what);

// "the output would be larger than <most> bytes (the limit: 64 times the
// input plus 64 MB)".
std::string OutputTooLarge(std::uint64_t most);

// Bytes made for an output, counted from any number of threads, against
// the output's limit: passing it raises ELimitError (OutputTooLarge),
// naming where when it is given.
class OutputBudget {
 public:
  explicit OutputBudget(std::uint64_t most) : most_(most) {}
  OutputBudget(const OutputBudget&) = delete;
  OutputBudget& operator=(const OutputBudget&) = delete;

  void Spend(std::uint64_t bytes, std::string_view where = {});
  // What is left to spend.
  std::uint64_t Left() const {
    const std::uint64_t spent = spent_.load(std::memory_order_relaxed);
    return spent < most_ ? most_ - spent : 0;
  }
  std::uint64_t Most() const { return most_; }

 private:
  const std::uint64_t most_;
  std::atomic<std::uint64_t> spent_{0};
};

}  // namespace morvane::limits
