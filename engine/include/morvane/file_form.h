// Morvane engine: the two forms a skeleton file takes, JSON text and the
// binary .skel (Unity names it .skel.bytes).
#pragma once

#include <cstdint>

namespace morvane {

enum class FileForm : std::uint8_t { Json, Skel };

}  // namespace morvane
