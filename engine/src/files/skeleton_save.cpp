// Morvane engine: saving skeleton text. Writing goes through the sink of
// skeleton_sink.h to a temporary file beside the output (temp_output.h)
// that replaces the output only when complete; save_batch.cpp stages many
// such files and syncs them together before any output is replaced.
#include <functional>
#include <string>
#include <string_view>

#include "files/skeleton_files.h"
#include "files/skeleton_sink.h"
#include "files/temp_output.h"
#include "morvane/skeleton_text.h"

namespace morvane {

void SaveSkeletonLine(const std::string& path, const std::function<void(JsonSink&)>& fill) {
  WriteReplacing(path, AsLine(fill));
}

void SaveSkeletonText(const std::string& path, std::string_view text) {
  std::string canonical = CanonicalLines(text);
  WriteReplacing(path, [&](JsonSink& sink) { sink.Write(canonical.data(), canonical.size()); });
}

}  // namespace morvane
