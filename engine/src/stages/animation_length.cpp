// Morvane engine: an animation's length kept where a stage takes keys out
// (its header: animation_length.h). Keys stand as trees or, as most of a
// large output does, as their array's compact text: only the last key of
// each timeline is looked at, found from the text's end, so that a long
// timeline is never read again.
#include "stages/animation_length.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_internal.h"
#include "json/json_layout.h"
#include "json/json_number.h"
#include "rollback_internal.h"

namespace morvane {

namespace {

// ---- Keys as compact text ---------------------------------------------------

// Whether the quotation mark at i ends a string rather than standing in it
// escaped (an odd number of backslashes before it).
bool Unescaped(std::string_view text, std::size_t i) {
  std::size_t slashes = 0;
  while (i > slashes && text[i - 1 - slashes] == '\\') ++slashes;
  return slashes % 2 == 0;
}

// The last element of an array's compact text ("[...]"), or empty when it
// holds none or the last is no object.
std::string_view LastElementText(std::string_view array) {
  if (array.size() < 4 || array.back() != ']' || array[array.size() - 2] != '}') return {};
  int depth = 0;
  bool inString = false;
  for (std::size_t i = array.size() - 1; i-- > 1;) {
    const char c = array[i];
    if (inString) {
      if (c == '"' && Unescaped(array, i)) inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '}' || c == ']') {
      ++depth;
    } else if (c == '{' || c == '[') {
      if (--depth == 0) return array.substr(i, array.size() - 1 - i);
    }
  }
  return {};
}

// Where a member's value ends in an object's compact text: at the comma or
// the closing brace after it.
std::size_t ValueEnd(std::string_view object, std::size_t i) {
  int depth = 0;
  bool inString = false;
  for (; i < object.size(); ++i) {
    const char c = object[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth-- == 0) return i;
    } else if (c == ',' && depth == 0) {
      return i;
    }
  }
  return object.size();
}

// Where the "time" member's value stands in a key's compact text ("{...}"):
// from first up to end; none (first == end == 0) when the key has none.
struct Span {
  std::size_t first = 0, end = 0;
};
Span TimeSpan(std::string_view key) {
  std::size_t i = 1;
  while (i < key.size() && key[i] == '"') {
    std::size_t close = i + 1;
    while (close < key.size() && !(key[close] == '"' && Unescaped(key, close))) ++close;
    const std::string_view name = key.substr(i + 1, close - i - 1);
    const std::size_t value = close + 2;  // past the quotation mark and the colon
    if (value > key.size()) break;
    const std::size_t end = ValueEnd(key, value);
    if (name == "time") return {value, end};
    i = end + 1;
  }
  return {};
}

// ---- Times ------------------------------------------------------------------

// A time's value, or none for a text that is no number.
std::optional<double> TimeValue(std::string_view text) {
  if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return std::nullopt;
  std::optional<double> value = ReadDecimal(text);
  if (!value) {
    try {
      const TJSONNumber number(text);
      value = JsonToDouble(&number);
    } catch (...) {
      return std::nullopt;
    }
  }
  if (!std::isfinite(*value)) return std::nullopt;
  return value;
}

// The time's text of a key as a tree or as its text; empty at 0 (left out).
std::string_view TimeText(const TJSONValue& key) {
  const auto& object = static_cast<const TJSONObject&>(key);
  if (object.IsCompact()) {
    const std::string_view text = JsonLayout::CompactText(object);
    const Span span = TimeSpan(text);
    return text.substr(span.first, span.end - span.first);
  }
  const TJSONValue* time = object.GetValue("time");
  if (time == nullptr || !time->IsNumber()) return {};
  return static_cast<const TJSONString*>(time)->Text();
}

// The last key of a timeline: as a tree (key) or its text (text); neither
// when the timeline has no keys or the last is no object.
struct LastKey {
  TJSONValue* key = nullptr;
  std::string_view text;
  bool Found() const { return key != nullptr || !text.empty(); }
  std::string_view Time() const {
    if (key != nullptr) return TimeText(*key);
    const Span span = TimeSpan(text);
    return text.substr(span.first, span.end - span.first);
  }
};
LastKey LastKeyOf(TJSONArray& timeline) {
  if (timeline.IsPackedNumbers()) return {};
  if (timeline.IsCompact()) return {nullptr, LastElementText(JsonLayout::HeldText(timeline))};
  if (timeline.Count() == 0) return {};
  TJSONValue* key = timeline.Items(timeline.Count() - 1);
  if (key == nullptr || !key->IsObject()) return {};
  return {key, {}};
}

// Calls each(timeline, section) for the timelines below value in the
// written order; section: the animation's member they stand in.
template <class Each>
bool EachTimeline(TJSONValue* value, std::string_view section, Each&& each, int depth = 0) {
  if (value == nullptr || depth > 8) return false;
  if (value->IsArray()) return each(static_cast<TJSONArray&>(*value), section);
  if (!value->IsObject()) return false;
  for (const TJSONPair& member : static_cast<TJSONObject&>(*value)) {
    const std::string_view below = depth == 0 ? member.JsonString().Text() : section;
    if (EachTimeline(member.JsonValue(), below, each, depth + 1)) return true;
  }
  return false;
}

bool FiresOrOrders(std::string_view section) {
  return section == "events" || section == "drawOrder" || section == "draworder";
}

// ---- The copy ---------------------------------------------------------------

// The key's text with the time's text replaced, or put first where the key
// leaves it out (at 0).
std::string CopyAt(std::string_view key, std::string_view time) {
  const Span span = TimeSpan(key);
  std::string copy;
  if (span.end > 0) {
    copy.append(key.substr(0, span.first)).append(time).append(key.substr(span.end));
  } else {
    copy.append("{\"time\":").append(time);
    if (key.size() > 2) copy += ',';
    copy.append(key.substr(1));
  }
  return copy;
}

void AddCopy(TJSONArray& timeline, const LastKey& last, std::string_view time) {
  TJSONDocument& doc = *timeline.Document();
  if (timeline.IsCompact()) {
    const std::string_view held = JsonLayout::HeldText(timeline);
    std::string text(held.substr(0, held.size() - 1));
    text += ',';
    text += CopyAt(last.text, time);
    text += ']';
    JsonLayout::HoldCompact(timeline, KeepScannable(doc, text),
                            static_cast<std::uint32_t>(timeline.Count() + 1));
    return;
  }
  const auto& key = static_cast<const TJSONObject&>(*last.key);
  if (key.IsCompact()) {
    timeline.AddElement(CreateCompactObject(doc, CopyAt(JsonLayout::CompactText(key), time)));
    return;
  }
  TJSONObject* copy = doc.CreateObject();
  TJSONValue* number = doc.CreateNumberText(doc.Keep(time));
  if (key.GetValue("time") == nullptr) copy->AddPair("time", number);
  for (const TJSONPair& member : key)
    copy->AddPair(member.JsonString(),
                  member.JsonString().Text() == "time" ? number : member.JsonValue());
  timeline.AddElement(copy);
}

}  // namespace

AnimationLength LengthOf(TJSONObject& animation) {
  AnimationLength length;
  EachTimeline(&animation, {}, [&](TJSONArray& timeline, std::string_view) {
    const LastKey last = LastKeyOf(timeline);
    if (!last.Found()) return false;
    const std::string_view text = last.Time();
    const std::optional<double> time = TimeValue(text);
    if (time && *time > length.seconds) {
      length.seconds = *time;
      length.text = text;
    }
    return false;
  });
  return length;
}

void KeepLength(TJSONObject& animation, const AnimationLength& length, std::string_view name,
                RollbackWarnings& warnings) {
  if (!(length.seconds > 0)) return;
  const AnimationLength now = LengthOf(animation);
  if (now.seconds >= length.seconds) return;
  std::string time = length.text;
  if (!TimeValue(time) || *TimeValue(time) != length.seconds) time = DoubleToText(length.seconds);
  const bool kept = EachTimeline(&animation, {}, [&](TJSONArray& timeline, std::string_view in) {
    if (FiresOrOrders(in)) return false;
    const LastKey last = LastKeyOf(timeline);
    if (!last.Found()) return false;
    AddCopy(timeline, last, time);
    return true;
  });
  if (kept) return;
  NamedLoss loss;
  loss.kind = NamedLoss::Kind::ShorterAnimation;
  loss.names = {std::string(name)};
  loss.amount = length.seconds;
  loss.shorter = now.seconds;
  AddNamedLoss(warnings, std::move(loss));
}

void DropLastCurves4(TJSONObject& animation, const AnimationLength& length) {
  if (!(length.seconds > 0) || LengthOf(animation).seconds >= length.seconds) return;
  EachTimeline(&animation, {}, [](TJSONArray& timeline, std::string_view) {
    const LastKey last = LastKeyOf(timeline);
    if (last.key != nullptr && !static_cast<TJSONObject*>(last.key)->IsCompact())
      static_cast<TJSONObject*>(last.key)->RemovePair("curve");
    return false;
  });
}

}  // namespace morvane
