// Morvane engine: reading atlases. The 3.x form is read by position, as the
// 3.8 reader reads it; the 4.x form by entry names in any order, as the 4.x
// readers read it, but where those take a broken value as 0 or a short entry
// with stale values, the line is refused here.
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atlas/atlas_internal.h"
#include "morvane/atlas.h"
#include "morvane/errors.h"

namespace morvane {

void RaiseAtlas(std::uint64_t line, AtlasProblem problem, std::string_view subject,
                std::string_view value, std::string_view what) {
  throw EAtlasError("Atlas line " + std::to_string(line) + ": " + std::string(what), line, problem,
                    std::string(subject), std::string(value));
}

std::string QuotedForMessage(std::string_view text) {
  constexpr std::size_t kShown = 60;
  std::string out = "\"";
  if (text.size() <= kShown) {
    out += text;
    out += '"';
    return out;
  }
  std::size_t cut = kShown;
  // Back to the start of a character: the text is UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  out += text.substr(0, cut);
  out += "\"...";
  return out;
}

namespace {

// The blanks both readers trim: C's isspace but for the line ends, which
// never stand inside a line.
bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlankByte(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view Trim(std::string_view text) {
  text = TrimLeft(text);
  while (!text.empty() && IsBlankByte(text.back())) text.remove_suffix(1);
  return text;
}

bool IsBlank(std::string_view line) { return TrimLeft(line).empty(); }

// CR LF, CR and LF each end a line (the C readers split at LF and drop a
// CR before it; the TS readers split at all three); the last line needs no
// end.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// "key: value, value, ...": the key before the first ':', the values split
// at every ',' after it, each trimmed. A line without ':' is no entry.
struct Entry {
  std::string_view key;
  std::vector<std::string_view> values;
};

std::optional<Entry> ParseEntry(std::string_view line) {
  line = Trim(line);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  Entry entry;
  entry.key = Trim(line.substr(0, colon));
  std::string_view rest = line.substr(colon + 1);
  for (;;) {
    const std::size_t comma = rest.find(',');
    entry.values.push_back(Trim(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return entry;
}

// A whole number as the packers write it: an optional sign, then digits,
// within 32 bits.
enum class IntRead { Ok, NotANumber, OutOfRange };

IntRead ParseInt(std::string_view text, int& value) {
  const std::size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits == text.size()) return IntRead::NotANumber;
  for (std::size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return IntRead::NotANumber;
  if (text[0] == '+') text.remove_prefix(1);  // from_chars takes no '+'
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return IntRead::OutOfRange;
  return error == std::errc() && end == text.data() + text.size() ? IntRead::Ok
                                                                  : IntRead::NotANumber;
}

// ---- The 3.x form --------------------------------------------------------------

// The 3.8 reader's walk, which takes each line for what its place says;
// here the line must also carry the name the editor writes there.
class OldFormReader {
 public:
  explicit OldFormReader(const std::vector<std::string_view>& lines) : lines_(lines) {}

  std::optional<Atlas> Read() {
    Atlas atlas;
    atlas.form = AtlasForm::Old;
    AtlasPage* page = nullptr;
    while (at_ < lines_.size()) {
      const std::string_view line = lines_[at_];
      if (IsBlank(line)) {
        page = nullptr;  // a blank line ends the page
        ++at_;
        continue;
      }
      if (page == nullptr) {
        page = &atlas.pages.emplace_back();
        if (!ReadPage(*page)) return std::nullopt;
      } else if (!ReadRegion(page->regions.emplace_back())) {
        return std::nullopt;
      }
    }
    return atlas;
  }

 private:
  // The next line as an entry named key with count values.
  std::optional<Entry> Next(std::string_view key, std::size_t count) {
    if (at_ >= lines_.size()) return std::nullopt;
    std::optional<Entry> entry = ParseEntry(lines_[at_]);
    if (!entry || entry->key != key || entry->values.size() != count) return std::nullopt;
    for (std::string_view value : entry->values)
      if (value.empty()) return std::nullopt;
    ++at_;
    return entry;
  }

  // Whether the next line is an entry named key (of any count).
  bool NextIs(std::string_view key) const {
    if (at_ >= lines_.size()) return false;
    std::optional<Entry> entry = ParseEntry(lines_[at_]);
    return entry && entry->key == key;
  }

  template <std::size_t N>
  bool Ints(std::string_view key, std::array<int, N>& into) {
    std::optional<Entry> entry = Next(key, N);
    if (!entry) return false;
    for (std::size_t i = 0; i < N; ++i)
      if (ParseInt(entry->values[i], into[i]) != IntRead::Ok) return false;
    return true;
  }

  bool ReadPage(AtlasPage& page) {
    page.line = at_ + 1;
    page.name = std::string(TrimLeft(lines_[at_++]));
    // The size is optional: the 3.8 reader tells it by its two values.
    if (NextIs("size")) {
      std::array<int, 2> size{};
      if (!Ints("size", size)) return false;
      page.size = size;
    }
    std::optional<Entry> format = Next("format", 1);
    std::optional<Entry> filter = format ? Next("filter", 2) : std::nullopt;
    std::optional<Entry> repeat = filter ? Next("repeat", 1) : std::nullopt;
    if (!repeat) return false;
    page.format = std::string(format->values[0]);
    page.minFilter = std::string(filter->values[0]);
    page.magFilter = std::string(filter->values[1]);
    const std::string_view wrap = repeat->values[0];
    if (wrap != "none" && wrap != "x" && wrap != "y" && wrap != "xy") return false;
    page.repeatX = wrap.find('x') != std::string_view::npos;
    page.repeatY = wrap.find('y') != std::string_view::npos;
    return true;
  }

  bool ReadRegion(AtlasRegion& region) {
    region.line = at_ + 1;
    region.name = std::string(TrimLeft(lines_[at_++]));
    std::optional<Entry> rotate = Next("rotate", 1);
    if (!rotate) return false;
    if (rotate->values[0] == "true") {
      region.degrees = 90;
    } else if (rotate->values[0] != "false" &&
               ParseInt(rotate->values[0], region.degrees) != IntRead::Ok) {
      return false;
    }
    std::array<int, 2> pair{};
    if (!Ints("xy", pair)) return false;
    region.x = pair[0];
    region.y = pair[1];
    if (!Ints("size", pair)) return false;
    region.width = pair[0];
    region.height = pair[1];
    // A split may follow, and a pad only after a split.
    if (NextIs("split")) {
      std::array<int, 4> split{};
      if (!Ints("split", split)) return false;
      region.split = split;
      if (NextIs("pad")) {
        std::array<int, 4> pad{};
        if (!Ints("pad", pad)) return false;
        region.pad = pad;
      }
    }
    if (!Ints("orig", pair)) return false;
    region.originalWidth = pair[0];
    region.originalHeight = pair[1];
    if (!Ints("offset", pair)) return false;
    region.offsetX = pair[0];
    region.offsetY = pair[1];
    std::array<int, 1> index{};
    if (!Ints("index", index)) return false;
    region.index = index[0];
    return true;
  }

  const std::vector<std::string_view>& lines_;
  std::size_t at_ = 0;
};

// ---- The 4.x form --------------------------------------------------------------

class NewFormReader {
 public:
  explicit NewFormReader(const std::vector<std::string_view>& lines) : lines_(lines) {}

  Atlas Read() {
    Atlas atlas;
    atlas.form = AtlasForm::New;
    // Blank lines, then "name: value" header lines before the first page,
    // are skipped.
    while (at_ < lines_.size() && IsBlank(lines_[at_])) ++at_;
    while (at_ < lines_.size() && !IsBlank(lines_[at_]) && ParseEntry(lines_[at_])) ++at_;
    AtlasPage* page = nullptr;
    while (at_ < lines_.size()) {
      const std::string_view line = lines_[at_];
      if (IsBlank(line)) {
        page = nullptr;
        ++at_;
      } else if (page == nullptr) {
        page = &atlas.pages.emplace_back();
        ReadPage(*page);
      } else {
        ReadRegion(page->regions.emplace_back());
      }
    }
    return atlas;
  }

 private:
  // The entries after a name line, up to the next line without ':', which
  // is blank or a region's name. No packer indents a name: an indented line
  // there is an entry that lost its ':'.
  template <class Apply>
  void ReadEntries(Apply&& apply) {
    for (; at_ < lines_.size(); ++at_) {
      const std::string_view line = lines_[at_];
      std::optional<Entry> entry = ParseEntry(line);
      if (!entry) {
        if (!IsBlank(line) && IsBlankByte(line.front()))
          RaiseAtlas(at_ + 1, AtlasProblem::NoColon, {}, {},
                     "an indented line without ':' (an entry reads \"name: value\")");
        break;
      }
      apply(*entry, at_ + 1);
    }
  }

  static void CheckCount(const Entry& entry, std::size_t line, std::size_t count) {
    if (entry.values.size() != count)
      RaiseAtlas(line, AtlasProblem::ValueCount, entry.key, {},
                 QuotedForMessage(entry.key) + " takes " + std::to_string(count) +
                     (count == 1 ? " value" : " values") + ", not " +
                     std::to_string(entry.values.size()));
  }

  // The entry's values as text: count of them, none empty.
  static void CheckTexts(const Entry& entry, std::size_t line, std::size_t count) {
    CheckCount(entry, line, count);
    for (std::string_view value : entry.values)
      if (value.empty())
        RaiseAtlas(line, AtlasProblem::EmptyValue, entry.key, {},
                   QuotedForMessage(entry.key) + " has an empty value");
  }

  static int Int(const Entry& entry, std::size_t line, std::string_view value) {
    int number = 0;
    switch (ParseInt(value, number)) {
      case IntRead::Ok: return number;
      case IntRead::NotANumber:
        RaiseAtlas(line, AtlasProblem::NotANumber, entry.key, value,
                   QuotedForMessage(entry.key) + " value " + QuotedForMessage(value) +
                       " is not a whole number");
      case IntRead::OutOfRange:
        RaiseAtlas(
            line, AtlasProblem::NotANumber, entry.key, value,
            QuotedForMessage(entry.key) + " value " + QuotedForMessage(value) + " is out of range");
    }
    return 0;
  }

  template <std::size_t N>
  static std::array<int, N> Ints(const Entry& entry, std::size_t line) {
    CheckCount(entry, line, N);
    std::array<int, N> numbers{};
    for (std::size_t i = 0; i < N; ++i) numbers[i] = Int(entry, line, entry.values[i]);
    return numbers;
  }

  static AtlasEntry Kept(const Entry& entry, std::size_t line) {
    AtlasEntry kept;
    kept.key = std::string(entry.key);
    for (std::string_view value : entry.values) kept.values.emplace_back(value);
    kept.line = line;
    return kept;
  }

  void ReadPage(AtlasPage& page) {
    page.line = at_ + 1;
    page.name = std::string(TrimLeft(lines_[at_++]));
    ReadEntries([&](const Entry& entry, std::size_t line) {
      if (entry.key == "size") {
        page.size = Ints<2>(entry, line);
      } else if (entry.key == "format") {
        CheckTexts(entry, line, 1);
        page.format = std::string(entry.values[0]);
      } else if (entry.key == "filter") {
        CheckTexts(entry, line, 2);
        page.minFilter = std::string(entry.values[0]);
        page.magFilter = std::string(entry.values[1]);
      } else if (entry.key == "repeat") {
        // The 4.x readers look for the letters x and y.
        CheckTexts(entry, line, 1);
        page.repeatX = entry.values[0].find('x') != std::string_view::npos;
        page.repeatY = entry.values[0].find('y') != std::string_view::npos;
      } else if (entry.key == "pma") {
        CheckTexts(entry, line, 1);
        page.pma = entry.values[0] == "true";
      } else {
        page.otherEntries.push_back(Kept(entry, line));  // "scale" among them
      }
    });
  }

  void ReadRegion(AtlasRegion& region) {
    region.line = at_ + 1;
    region.name = std::string(TrimLeft(lines_[at_++]));
    bool placed = false, sized = false;
    ReadEntries([&](const Entry& entry, std::size_t line) {
      if (entry.key == "bounds") {
        const auto bounds = Ints<4>(entry, line);
        region.x = bounds[0];
        region.y = bounds[1];
        region.width = bounds[2];
        region.height = bounds[3];
        placed = sized = true;
      } else if (entry.key == "offsets") {
        const auto offsets = Ints<4>(entry, line);
        region.offsetX = offsets[0];
        region.offsetY = offsets[1];
        region.originalWidth = offsets[2];
        region.originalHeight = offsets[3];
      } else if (entry.key == "rotate") {
        CheckTexts(entry, line, 1);
        if (entry.values[0] == "true") {
          region.degrees = 90;
        } else if (entry.values[0] == "false") {
          region.degrees = 0;
        } else {
          region.degrees = Int(entry, line, entry.values[0]);
        }
      } else if (entry.key == "index") {
        region.index = Ints<1>(entry, line)[0];
      } else if (entry.key == "xy") {  // the entries of the 3.x form, still read
        const auto xy = Ints<2>(entry, line);
        region.x = xy[0];
        region.y = xy[1];
        placed = true;
      } else if (entry.key == "size") {
        const auto size = Ints<2>(entry, line);
        region.width = size[0];
        region.height = size[1];
        sized = true;
      } else if (entry.key == "orig") {
        const auto orig = Ints<2>(entry, line);
        region.originalWidth = orig[0];
        region.originalHeight = orig[1];
      } else if (entry.key == "offset") {
        const auto offset = Ints<2>(entry, line);
        region.offsetX = offset[0];
        region.offsetY = offset[1];
      } else if (entry.key == "split") {
        region.split = Ints<4>(entry, line);
      } else if (entry.key == "pad") {
        region.pad = Ints<4>(entry, line);
      } else {
        region.otherEntries.push_back(Kept(entry, line));
      }
    });
    // The 4.x readers leave such a region at 0, 0 with no size: a packer
    // always writes the bounds, so one lost its ':' or its line.
    if (!placed || !sized)
      RaiseAtlas(region.line, AtlasProblem::NoBounds, region.name, {},
                 "region " + QuotedForMessage(region.name) + " has no bounds");
    // As the 4.x readers do: no original size means the packed one.
    if (region.originalWidth == 0 && region.originalHeight == 0) {
      region.originalWidth = region.width;
      region.originalHeight = region.height;
    }
  }

  const std::vector<std::string_view>& lines_;
  std::size_t at_ = 0;
};

// The line of the first zero byte, or 0 when there is none.
std::size_t ZeroByteLine(std::string_view text) {
  const std::size_t zero = text.find('\0');
  if (zero == std::string_view::npos) return 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < zero; ++i) {
    if (text[i] == '\r' && i + 1 < zero && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') ++line;
  }
  return line;
}

}  // namespace

std::optional<Atlas> ReadOldAtlas(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> lines = SplitLines(text);
  return OldFormReader(lines).Read();
}

Atlas ReadAtlas(std::string_view text) {
  if (const std::size_t line = ZeroByteLine(text))
    RaiseAtlas(line, AtlasProblem::ZeroByte, {}, {}, "a zero byte");
  const std::vector<std::string_view> lines = SplitLines(text);
  if (std::optional<Atlas> old = OldFormReader(lines).Read()) return std::move(*old);
  return NewFormReader(lines).Read();
}

}  // namespace morvane
