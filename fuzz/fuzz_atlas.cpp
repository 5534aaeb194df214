// libFuzzer target: the atlas rollback in memory: decode, tell the form, read, write the 3.x form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure =
      morvane::fuzz::CheckAtlas(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "CheckAtlas: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
