// libFuzzer target: The parser on any bytes, with the round trip through ToJSON.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure =
      morvane::fuzz::CheckParser(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "CheckParser: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
