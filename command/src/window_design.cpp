// Morvane rollback command: the rule of the windows' title, the targets'
// settings and the palette in a style sheet.
#include "morvane/command/window_design.h"

namespace morvane::command::design {

// The name runs from after the last separator to its first dot; its first character is kept as it
// is and only the rest goes through lower, so "C:\Apps\MyTool.v2.exe" passes "yTool".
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

const TargetItem& TargetOf(RollbackTarget target) {
  for (const TargetItem& item : kTargets) {
    if (item.target == target) return item;
  }
  // A target missing from kTargets gets the first row, so the reference is valid while the table
  // has a row.
  return kTargets[0];
}

RollbackTarget TargetFromSetting(std::string_view setting) {
  return TargetNamed(setting).value_or(DefaultTarget().target);
}

// Replaces each @name@ of a palette colour with #rrggbb; an @ that opens no known name is copied
// unchanged.
std::string WithPalette(std::string_view sheet) {
  std::string out;
  out.reserve(sheet.size());
  for (std::size_t i = 0; i < sheet.size();) {
    bool replaced = false;
    if (sheet[i] == '@') {
      for (const Colour& colour : palette::kAll) {
        const std::string_view name(colour.name);
        // The closing @ must match too, or a name that begins a longer one would match inside it.
        if (sheet.substr(i + 1, name.size()) == name &&
            sheet.substr(i + 1 + name.size(), 1) == "@") {
          static constexpr char kDigits[] = "0123456789abcdef";
          out += '#';
          // Highest four bits first, leading zeros kept: 0x0a2b3c gives "0a2b3c".
          for (int shift = 20; shift >= 0; shift -= 4) out += kDigits[(colour.rgb >> shift) & 15];
          i += name.size() + 2;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += sheet[i++];
  }
  return out;
}

}  // namespace morvane::command::design
