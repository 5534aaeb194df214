// Morvane engine: a 4.x timeline's keys read into numbers and 3.8 keys
// written back from them, for every timeline of the 4.x -> 3.8 stage.
#include "from4_keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "from4_json.h"
#include "json_internal.h"
#include "json_layout.h"
#include "json_number.h"

namespace morvane::from4 {

// A 4.x timeline's keys: time, the values of every curve channel and each
// channel's curve to the next key. Raises for keys out of time order and
// for a curve of another shape than the timeline's.
namespace {

// A curve's numbers; gives what is wrong with them, or null. A curve array
// is read where the parser packed it, as its text: unpacking it would make
// a value for every number.
const char* CurveNumbers(TJSONArray& numbers, double* out) {
  const std::size_t count = numbers.Count();
  if (numbers.IsPackedNumbers()) {
    const std::string_view text = JsonLayout::HeldText(numbers);
    const char* p = text.data();
    const char* const end = p + text.size();
    for (std::size_t i = 0; i < count; ++i) {
      while (p < end && *p == ',') ++p;
      const char* start = p;
      while (p < end && *p != ',') ++p;
      const TJSONNumber n(std::string_view(start, static_cast<std::size_t>(p - start)));
      const std::optional<double> value = NumberValue(n);
      if (!value) return "the curve holds a number too large";
      out[i] = *value;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      TJSONValue* n = numbers.Items(i);
      if (n == nullptr || !n->IsNumber()) return "the curve holds something other than numbers";
      const std::optional<double> value = NumberValue(*n);
      if (!value) return "the curve holds a number too large";
      out[i] = *value;
    }
  }
  return nullptr;
}

// where/index, made in a buffer kept from key to key.
std::string_view KeyPath(std::string& buffer, std::size_t base, std::size_t index) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  buffer.resize(base);
  buffer += '/';
  buffer.append(digits, end);
  return buffer;
}

}  // namespace

std::vector<Key4> ReadKeys(TJSONArray& keys, std::size_t channels, const ReadValues& read,
                           std::string_view where) {
  std::vector<Key4> out(keys.Count());
  std::vector<TJSONValue*> curves(keys.Count(), nullptr);
  std::string path(where);
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    // The key's path, made only for a failure's message.
    const auto at = [&] { return KeyPath(path, where.size(), i); };
    TJSONValue* item = keys.Items(i);
    if (item == nullptr || !item->IsObject()) {
      ObjectAt(item, at());
      Fail(at(), "a key object was expected");
    }
    TJSONObject* key = static_cast<TJSONObject*>(item);
    Key4& k = out[i];
    const TJSONValue* time = key->GetValue("time");
    std::optional<double> t;
    if (time == nullptr || time->Kind() == JsonKind::Null) {
      k.time = 0;
    } else if (time->IsNumber() && (t = NumberValue(*time))) {
      k.time = *t;
    } else {
      NumberOf(*key, "time", 0, at());  // raises, saying what is wrong
    }
    if (i > 0 && k.time < out[i - 1].time) Fail(at(), "keys are out of time order");
    k.values.resize(channels);
    read(*key, k.values.data());
    k.curves.resize(channels);
    curves[i] = key->GetValue("curve");
  }
  // The curve of the last key is never read.
  std::vector<double> numbers(channels * 4);
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    TJSONValue* curve = curves[i];
    if (curve == nullptr || curve->Kind() == JsonKind::Null) continue;
    Key4& k = out[i];
    const Key4& next = out[i + 1];
    if (curve->Kind() == JsonKind::String &&
        static_cast<TJSONString*>(curve)->Text() == "stepped") {
      for (ChannelCurve& c : k.curves) c.kind = SegmentKind::Stepped;
      continue;
    }
    auto at = [&] { return Within(KeyPath(path, where.size(), i), "curve"); };
    TJSONArray* array = curve->IsArray() ? static_cast<TJSONArray*>(curve) : nullptr;
    if (array == nullptr) Fail(at(), "\"stepped\" or an array of numbers was expected");
    if (array->Count() != channels * 4)
      Fail(at(), "the curve has " + std::to_string(array->Count()) + " numbers, this timeline's " +
                     std::to_string(channels * 4));
    if (const char* wrong = CurveNumbers(*array, numbers.data())) Fail(at(), wrong);
    for (std::size_t c = 0; c < channels; ++c) {
      const double* h = &numbers[c * 4];
      ChannelCurve& cc = k.curves[c];
      cc.kind = SegmentKind::Bezier;
      cc.bezier = curves::Bezier{
          {k.time, k.values[c]}, {h[0], h[1]}, {h[2], h[3]}, {next.time, next.values[c]}};
    }
  }
  return out;
}

// The keys with only the given channels, in that order.
std::vector<Key4> Channels(const std::vector<Key4>& keys, std::initializer_list<std::size_t> keep) {
  std::vector<Key4> out(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    out[i].time = keys[i].time;
    for (std::size_t c : keep) {
      out[i].values.push_back(keys[i].values[c]);
      out[i].curves.push_back(keys[i].curves[c]);
    }
  }
  return out;
}

// Whether two channels move alike: the same values and the same curves.
bool SameChannels(const std::vector<Key4>& keys, std::size_t a, std::size_t b) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Key4& k = keys[i];
    if (k.values[a] != k.values[b]) return false;
    if (i + 1 == keys.size()) break;
    const ChannelCurve &ca = k.curves[a], &cb = k.curves[b];
    if (ca.kind != cb.kind) return false;
    if (ca.kind == SegmentKind::Bezier &&
        (ca.bezier.p1.x != cb.bezier.p1.x || ca.bezier.p1.y != cb.bezier.p1.y ||
         ca.bezier.p2.x != cb.bezier.p2.x || ca.bezier.p2.y != cb.bezier.p2.y))
      return false;
  }
  return true;
}

// ---- Writing keys ----------------------------------------------------------------

KeyPart& KeyValues::Add(std::string_view name) {
  if (count_ == kMost) throw std::logic_error("a key with more members than a 3.8 key has");
  KeyPart& part = parts_[count_++];
  part = KeyPart{name, {}, false};
  return part;
}

void KeyValues::Number(std::string_view name, double value) {
  KeyPart& part = Add(name);
  part.text = NumberText(value, texts_[count_ - 1]);
}

void KeyValues::Color(std::string_view name, const double* channels, int count) {
  KeyPart& part = Add(name);
  part.text = ColorText(channels, count, texts_[count_ - 1]);
  part.quoted = true;
}

void KeyValues::Flag(std::string_view name, bool value) {
  Add(name).text = value ? "true" : "false";
}

namespace {

// A key in the 3.8 form.
void WriteKey38(const KeyParts& key, std::string& out) {
  KeyText text;
  text.Members(key, true);
  text.WriteTo(out);
}

}  // namespace

void KeyWriter::Write(const KeyParts& key, std::string& out) const {
  if (next_ != nullptr)
    next_->WriteKey(key, out, *warnings_);
  else
    WriteKey38(key, out);
}

// 3.8 keys: time (left out at 0, as the 3.8 editor does), the values, and
// the curve (left out when linear and on the last key); the array is held
// as its text.
TJSONArray* WriteKeys(TJSONDocument& doc, const KeyWriter& writer, std::string_view holder,
                      const std::vector<Key38>& keys, const WriteValues& write) {
  std::string text = "[";
  text.reserve(keys.size() * 64);  // most keys' texts are shorter
  KeyValues values;
  char time[32], c1[32], c2[32], c3[32], c4[32];
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Key38& k = keys[i];
    KeyParts key;
    key.holder = holder;
    if (k.time != 0) key.time = NumberText(k.time, time);
    values.Clear();
    write(values, k);
    key.members = values.Parts();
    if (i + 1 < keys.size()) {
      if (k.curve == SegmentKind::Stepped) {
        key.curve = KeyParts::Curve::Stepped;
      } else if (k.curve == SegmentKind::Bezier) {
        key.curve = KeyParts::Curve::Bezier;
        key.c1 = NumberText(k.bezier.cx1, c1);
        // 3.8 leaves out c2 when it is 0 and c3 and c4 when they are 1.
        if (k.bezier.cy1 != 0) key.c2 = NumberText(k.bezier.cy1, c2);
        if (k.bezier.cx2 != 1) key.c3 = NumberText(k.bezier.cx2, c3);
        if (k.bezier.cy2 != 1) key.c4 = NumberText(k.bezier.cy2, c4);
      }
    }
    if (i > 0) text += ',';
    writer.Write(key, text);
  }
  text += ']';
  return CreateCompactArray(doc, text, static_cast<std::uint32_t>(keys.size()));
}

// A timeline's keys as an array, or none for a missing timeline or one
// without keys (no empty timeline is written: 3.8's C reader reads the last
// key of every timeline unchecked).
TJSONArray* KeysOf(TJSONValue* value, std::string_view where) {
  TJSONArray* keys = ArrayAt(value, where);
  return keys != nullptr && keys->Count() > 0 ? keys : nullptr;
}

TJSONArray* KeysOf(TJSONValue* value, std::string_view where, std::string_view name) {
  if (value == nullptr || value->Kind() == JsonKind::Null) return nullptr;
  if (value->IsArray()) return KeysOf(value, where);
  return KeysOf(value, Within(where, name));  // fails, saying where
}

ReadValues Fields(std::initializer_list<std::pair<std::string_view, double>> fields,
                  std::string_view where) {
  std::vector<std::pair<std::string, double>> list;
  for (const auto& [name, def] : fields) list.emplace_back(name, def);
  std::string at(where);
  return [list, at](TJSONObject& key, double* values) {
    for (std::size_t i = 0; i < list.size(); ++i)
      values[i] = NumberOf(key, list[i].first, list[i].second, at);
  };
}

WriteValues WriteFields(std::initializer_list<std::string_view> names) {
  std::vector<std::string_view> list(names);
  return [list](KeyValues& values, const Key38& k) {
    for (std::size_t i = 0; i < list.size(); ++i) values.Number(list[i], k.values[i]);
  };
}

// Colours are written as bytes, clamped to 0..1, and both runtimes clamp a
// colour where they set it. Where a linear stretch leaves 0..1 the clamped
// line bends where it crosses the edge: a key there keeps the bend.
std::vector<Key38> KeysAtColorEdges(std::vector<Key38> keys) {
  // Most colour timelines stay inside 0..1 and are handed back as they are.
  auto crosses = [](const Key38& a, const Key38& b) {
    if (a.curve != SegmentKind::Linear) return false;
    for (std::size_t c = 0; c < a.values.size(); ++c) {
      for (double edge : {0.0, 1.0}) {
        const double da = a.values[c] - edge, db = b.values[c] - edge;
        if ((da < 0 && db > 0) || (da > 0 && db < 0)) return true;
      }
    }
    return false;
  };
  bool any = false;
  for (std::size_t i = 0; i + 1 < keys.size() && !any; ++i) any = crosses(keys[i], keys[i + 1]);
  if (!any) return keys;
  std::vector<Key38> out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    out.push_back(keys[i]);
    if (i + 1 == keys.size() || keys[i].curve != SegmentKind::Linear) continue;
    const Key38 &a = keys[i], &b = keys[i + 1];
    std::vector<double> crossings;
    for (std::size_t c = 0; c < a.values.size(); ++c) {
      for (double edge : {0.0, 1.0}) {
        const double da = a.values[c] - edge, db = b.values[c] - edge;
        if ((da < 0 && db > 0) || (da > 0 && db < 0)) crossings.push_back(da / (da - db));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    for (double f : crossings) {
      Key38 k = a;
      k.time = a.time + (b.time - a.time) * f;
      for (std::size_t c = 0; c < k.values.size(); ++c)
        k.values[c] = a.values[c] + (b.values[c] - a.values[c]) * f;
      k.inserted = true;
      out.push_back(std::move(k));
    }
  }
  return out;
}

}  // namespace morvane::from4
