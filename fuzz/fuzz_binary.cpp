// libFuzzer target: the binary skeleton reader on any bytes; what it reads
// is written in the same form and read again, which must give the same tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure =
      morvane::fuzz::CheckBinaryRead(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "CheckBinaryRead: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
