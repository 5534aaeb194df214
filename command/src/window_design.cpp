// Morvane rollback command: the rule of the windows' title.
#include "morvane/command/window_design.h"

namespace morvane::command::design {

std::string TitleFromExecutable(std::string_view path,
                                std::string (*lower)(std::string_view utf8)) {
  const std::size_t separator = path.find_last_of("\\/:");
  std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  name = name.substr(0, name.find('.'));
  // The first character whole: its lead byte and any continuation bytes.
  std::size_t first = name.empty() ? 0 : 1;
  while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80) ++first;
  return std::string(name.substr(0, first)) + lower(name.substr(first));
}

}  // namespace morvane::command::design
