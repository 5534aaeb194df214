// Morvane engine: a 4.x timeline's keys read into numbers (timeline4.h's
// model), for every timeline of the 4.x -> 3.8 stage; the 3.8 keys are
// written back from them in from4_key_text.cpp.
#include "stages/from4/from4_keys.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "json/json_internal.h"
#include "json/json_layout.h"
#include "json/json_number.h"
#include "stages/from4/from4_json.h"
#include "stages/from4/from4_keys_internal.h"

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

namespace {

// A key's time and values onto out (key i), raising for what is wrong.
template <class At>
void ReadKey(TJSONValue* item, std::size_t i, Keys4& out, const ReadValues& read, const At& at) {
  if (item == nullptr || !item->IsObject()) {
    ObjectAt(item, at());
    Fail(at(), "a key object was expected");
  }
  TJSONObject* key = static_cast<TJSONObject*>(item);
  const TJSONValue* time = key->GetValue("time");
  std::optional<double> t;
  double keyTime = 0;
  if (time == nullptr || time->Kind() == JsonKind::Null) {
    keyTime = 0;
  } else if (time->IsNumber() && (t = NumberValue(*time))) {
    keyTime = *t;
  } else {
    NumberOf(*key, "time", 0, at());  // raises, saying what is wrong
  }
  if (i > 0 && keyTime < out.Time(i - 1)) Fail(at(), "keys are out of time order");
  read(*key, out.Add(keyTime));
}

// A key's curve: whether it is one (not missing or null); stepped or the
// curve's numbers into numbers, or what is wrong with it into wrong.
bool ReadCurve(TJSONValue* curve, std::size_t channels, bool& stepped, double* numbers,
               std::string& wrong) {
  if (curve == nullptr || curve->Kind() == JsonKind::Null) return false;
  stepped = curve->Kind() == JsonKind::String &&
            static_cast<TJSONString*>(curve)->Text() == "stepped";
  if (stepped) return true;
  TJSONArray* array = curve->IsArray() ? static_cast<TJSONArray*>(curve) : nullptr;
  if (array == nullptr) {
    wrong = "\"stepped\" or an array of numbers was expected";
  } else if (array->Count() != channels * 4) {
    wrong = "the curve has " + std::to_string(array->Count()) + " numbers, this timeline's " +
            std::to_string(channels * 4);
  } else if (const char* what = CurveNumbers(*array, numbers)) {
    wrong = what;
  }
  return true;
}

// Key i's curve to key i + 1 as ReadCurve gave it.
void SetCurve(Keys4& out, std::size_t i, bool stepped, const double* numbers) {
  const std::size_t channels = out.Channels();
  ChannelCurve* keyCurves = out.CurvesToSet(i);
  if (stepped) {
    for (std::size_t c = 0; c < channels; ++c) keyCurves[c].kind = SegmentKind::Stepped;
    return;
  }
  const double time = out.Time(i), nextTime = out.Time(i + 1);
  const double* values = out.Values(i);
  const double* next = out.Values(i + 1);
  for (std::size_t c = 0; c < channels; ++c) {
    const double* h = &numbers[c * 4];
    ChannelCurve& cc = keyCurves[c];
    cc.kind = SegmentKind::Bezier;
    cc.bezier = curves::Bezier{{time, values[c]}, {h[0], h[1]}, {h[2], h[3]}, {nextTime, next[c]}};
  }
}

// The keys of an array held as its compact text (a large animation's, read
// again with its arrays' objects compacted), read one key at a time so that
// they never stand as a tree. Refuses what ReadKeys refuses, first
// what is wrong with the keys and their times, then a curve's fault.
Keys4 ReadKeysOfText(TJSONArray& keys, std::size_t channels, const ReadValues& read,
                     std::string_view where) {
  Keys4 out(channels);
  out.reserve(keys.Count());
  std::string path(where);
  // The previous key's curve, set once this key's time and values are read.
  bool pending = false, stepped = false;
  std::vector<double> numbers(channels * 4);
  std::string wrong;
  std::size_t wrongAt = 0;
  TJSONDocument scratch;
  EachElementOfText(scratch, JsonLayout::HeldText(keys), [&](TJSONValue& item, std::size_t i) {
    ReadKey(&item, i, out, read, [&] { return KeyPath(path, where.size(), i); });
    if (pending) SetCurve(out, i - 1, stepped, numbers.data());
    pending = false;
    if (!wrong.empty()) return;  // only the first fault is told
    std::string fault;
    if (ReadCurve(static_cast<TJSONObject&>(item).GetValue("curve"), channels, stepped,
                  numbers.data(), fault)) {
      if (fault.empty()) {
        pending = true;
      } else {
        wrong = std::move(fault);
        wrongAt = i;
      }
    }
  });
  // The curve of the last key is never read.
  if (!wrong.empty() && wrongAt + 1 < out.size())
    Fail(Within(KeyPath(path, where.size(), wrongAt), "curve"), wrong);
  return out;
}

}  // namespace

Keys4 ReadKeys(TJSONArray& keys, std::size_t channels, const ReadValues& read,
               std::string_view where) {
  if (keys.IsCompact()) return ReadKeysOfText(keys, channels, read, where);
  if (channels > kMostChannels)
    throw std::logic_error("a timeline of more channels than keys hold");
  Keys4 out(channels);
  const std::size_t count = keys.Count();
  out.reserve(count);
  // The keys' curves; those of the few keys most timelines have stand in
  // place (a file of many small animations reads hundreds of thousands).
  constexpr std::size_t kFew = 16;
  TJSONValue* few[kFew];
  std::vector<TJSONValue*> many;
  if (count > kFew) many.resize(count);
  TJSONValue** curves = count > kFew ? many.data() : few;
  // A key's path, made only for a failure's message.
  std::string path;
  const auto at = [&](std::size_t i) {
    path.assign(where);
    return KeyPath(path, where.size(), i);
  };
  for (std::size_t i = 0; i < count; ++i) {
    ReadKey(keys.Items(i), i, out, read, [&] { return at(i); });
    curves[i] = static_cast<TJSONObject*>(keys.Items(i))->GetValue("curve");
  }
  // The curve of the last key is never read.
  out.ReserveCurves(static_cast<std::size_t>(
      std::count_if(curves, curves + count - (count == 0 ? 0 : 1),
                    [](TJSONValue* c) { return c != nullptr && c->Kind() != JsonKind::Null; })));
  double numbers[4 * kMostChannels];
  std::string wrong;
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    bool stepped = false;
    if (!ReadCurve(curves[i], channels, stepped, numbers, wrong)) continue;
    if (!wrong.empty()) Fail(Within(at(i), "curve"), wrong);
    SetCurve(out, i, stepped, numbers);
  }
  return out;
}

// The keys with only the given channels, in that order.
Keys4 Channels(const Keys4& keys, std::initializer_list<std::size_t> keep) {
  Keys4 out(keep.size());
  out.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    double* values = out.Add(keys.Time(i));
    const double* from = keys.Values(i);
    for (std::size_t c : keep) *values++ = from[c];
    const ChannelCurve* curves = keys.Curves(i);
    if (curves == nullptr) continue;
    ChannelCurve* to = out.CurvesToSet(i);
    for (std::size_t c : keep) *to++ = curves[c];
  }
  return out;
}

// Whether two channels move alike: the same values and the same curves.
bool SameChannels(const Keys4& keys, std::size_t a, std::size_t b) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const double* values = keys.Values(i);
    if (values[a] != values[b]) return false;
    if (i + 1 == keys.size()) break;
    const ChannelCurve* curves = keys.Curves(i);
    if (curves == nullptr) continue;  // both linear
    const ChannelCurve &ca = curves[a], &cb = curves[b];
    if (ca.kind != cb.kind) return false;
    if (ca.kind == SegmentKind::Bezier &&
        (ca.bezier.p1.x != cb.bezier.p1.x || ca.bezier.p1.y != cb.bezier.p1.y ||
         ca.bezier.p2.x != cb.bezier.p2.x || ca.bezier.p2.y != cb.bezier.p2.y))
      return false;
  }
  return true;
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
  return [list = FieldList(fields), where](TJSONObject& key, double* values) {
    for (std::size_t i = 0; i < list.count; ++i)
      values[i] = NumberOf(key, list.list[i].first, list.list[i].second, where);
  };
}

}  // namespace morvane::from4
