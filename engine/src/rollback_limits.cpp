// Morvane engine: the refusals of what passes a limit (rollback_limits.h).
#include "rollback_limits.h"

#include "json/json_sink.h"
#include "morvane/errors.h"

namespace morvane::limits {

void Refuse(std::string_view where, std::string_view what) {
  std::string message(where);
  if (!message.empty()) message += ": ";
  message += what;
  throw ELimitError(message);
}

std::string OutputTooLarge(std::uint64_t most) {
  return "the output would be larger than " + std::to_string(most) +
         " bytes (the limit: " + std::to_string(kOutputPerInputByte) + " times the input plus " +
         std::to_string(kOutputAllowance >> 20) + " MB)";
}

void OutputBudget::Spend(std::uint64_t bytes, std::string_view where) {
  // The bytes stay counted even when refused, so Left() then gives 0. Relaxed order is enough,
  // since threads share only this total.
  const std::uint64_t before = spent_.fetch_add(bytes, std::memory_order_relaxed);
  // Testing bytes first keeps the subtraction from wrapping. With a limit of 100 and 70 spent, 30
  // more pass and 31 are refused.
  if (bytes > most_ || before > most_ - bytes) Refuse(where, OutputTooLarge(most_));
}

}  // namespace morvane::limits

namespace morvane {

// The empty place leaves out the prefix, as in a Spend without one.
void LimitedSink::Refuse() const { limits::Refuse({}, limits::OutputTooLarge(most_)); }

}  // namespace morvane
