// Morvane rollback command: the warning lines, one for each kind of data a
// rollback could not carry over and one for each named loss, in Chinese and
// in English.
#include "morvane/command/rollback_command.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "morvane/atlas.h"
#include "morvane/route.h"

namespace morvane::command {

namespace {

// "1 skin", "2 skins", or the count alone.
template <class Row>
std::string Counted(std::size_t n, const Row& row) {
  std::string text = std::to_string(n);
  if (row.unitOne != nullptr) text.append(" ").append(n == 1 ? row.unitOne : row.unitMany);
  return text;
}

// The version a target names in the lines: "3.7".
std::string TargetText(RollbackTarget target) { return std::string(RowOf(target).name); }

// One line per kind the warnings count, in the table's order. With a
// target, only the rows shown for it, naming it; an atlas's rows have none.
template <class Warnings, class Row>
std::vector<std::string> Lines(const Warnings& warnings, std::span<const Row> table, bool english,
                               std::optional<RollbackTarget> target = std::nullopt) {
  const std::string version = target ? TargetText(*target) : std::string();
  std::vector<std::string> lines;
  for (const Row& row : table) {
    const std::size_t n = warnings.*row.count;
    if (n == 0 || (target && (row.shownFor & TargetBit(*target)) == 0)) continue;
    lines.push_back(english ? Fill(row.english, {{"n", Counted(n, row)}, {"target", version}})
                            : Fill(row.chinese, {{"n", std::to_string(n)}, {"target", version}}));
  }
  return lines;
}

// The shortest text that reads back as the number: "-0.32".
std::string ShortestNumber(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A duration in seconds, to at most 4 decimals with trailing zeros cut:
// "4.6667", "2.5", "3".
std::string Seconds(double value) {
  char text[400];  // room for the largest double in full
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
  if (error != std::errc()) return ShortestNumber(value);
  std::string out(text, end);
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return out;
}

// A name from the file as a line shows it: its control characters written
// as \n, \t, \r or \u001b, so that a name cannot end the line and start one
// that reads as another warning, nor drive the terminal.
std::string Shown(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      text += ch;
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '\r') {
      text += "\\r";
    } else {
      text.append("\\u00").append(1, kHex[c >> 4]).append(1, kHex[c & 15]);
    }
  }
  return text;
}

// Names quoted and joined: "\"a\", \"b\" and \"c\"", "“a”、“b”和“c”".
std::string QuotedNames(const std::vector<std::string>& names, bool english) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? (english ? " and " : "和") : (english ? ", " : "、");
    text.append(english ? "\"" : "“").append(Shown(names[i])).append(english ? "\"" : "”");
  }
  return text;
}

// Where a named loss shows: "the setup pose and animations walk, run" or
// "设置姿势和动画walk、run"; beyond five animations the first five and how
// many more ("and 2 more"; in Chinese how many in all, "等7个动画").
std::string Where(const NamedLoss& loss, bool english) {
  constexpr std::size_t kListed = 5;
  std::string text;
  if (loss.inSetupPose) text = english ? "the setup pose" : "设置姿势";
  const std::vector<std::string>& animations = loss.animations;
  if (animations.empty()) return text;
  if (!text.empty()) text += english ? " and " : "和";
  text += english
              ? (animations.size() + loss.unlistedAnimations == 1 ? "animation " : "animations ")
              : "动画";
  const std::size_t listed = std::min(animations.size(), kListed);
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) text += english ? ", " : "、";
    text += Shown(animations[i]);
  }
  const std::size_t all = animations.size() + loss.unlistedAnimations;
  if (all > listed) {
    text += english ? " and " + std::to_string(all - listed) + " more"
                    : "等" + std::to_string(all) + "个动画";
  }
  return text;
}

// One line per named loss, in their order, after the counted ones.
void AppendNamedLines(std::vector<std::string>& lines, const std::vector<NamedLoss>& named,
                      RollbackTarget target, bool english) {
  const std::span<const NamedWarningRow> table = NamedWarningTable();
  const std::string version = TargetText(target);
  for (const NamedLoss& loss : named) {
    const auto kind = static_cast<std::size_t>(loss.kind);
    if (kind >= table.size() || (table[kind].shownFor & TargetBit(target)) == 0) continue;
    const NamedWarningRow& row = table[kind];
    const char* none = english ? row.englishNone : row.chineseNone;
    const char* text = loss.shorter == 0 && none != nullptr ? none
                       : english                            ? row.english
                                                            : row.chinese;
    const std::string first = loss.names.empty() ? std::string() : Shown(loss.names[0]);
    const std::string second = loss.names.size() < 2 ? std::string() : Shown(loss.names[1]);
    lines.push_back(
        Fill(text, {{"target", version},
                    {"first", first},
                    {"second", second},
                    {"names", QuotedNames(loss.names, english)},
                    {"where", Where(loss, english)},
                    {"amount", kind == static_cast<std::size_t>(NamedLoss::Kind::ShorterAnimation)
                                   ? Seconds(loss.amount)
                                   : ShortestNumber(loss.amount)},
                    {"shorter", Seconds(loss.shorter)}}));
  }
}

}  // namespace

std::vector<std::string> WarningLines(const RollbackWarnings& warnings, RollbackTarget target) {
  std::vector<std::string> lines = Lines(warnings, WarningTable(), false, target);
  AppendNamedLines(lines, warnings.named, target, false);
  return lines;
}

std::vector<std::string> WarningLinesEnglish(const RollbackWarnings& warnings,
                                             RollbackTarget target) {
  std::vector<std::string> lines = Lines(warnings, WarningTable(), true, target);
  AppendNamedLines(lines, warnings.named, target, true);
  return lines;
}

std::vector<std::string> WarningLines(const AtlasWarnings& warnings) {
  return Lines(warnings, AtlasWarningTable(), false);
}

std::vector<std::string> WarningLinesEnglish(const AtlasWarnings& warnings) {
  return Lines(warnings, AtlasWarningTable(), true);
}

}  // namespace morvane::command
