// Morvane engine: a 4.x timeline's keys read into numbers and 3.8 keys
// written back from them, for every timeline of the 4.x -> 3.8 stage.
#include "from4_keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "from4_json.h"
#include "json_internal.h"
#include "json_layout.h"
#include "json_number.h"
#include "rollback_limits.h"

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

namespace {

// 3.8 keys: time (left out at 0, as the 3.8 editor does), the values, and
// the curve (left out when linear and on the last key), written one by one
// into the array's text. The text is counted against the output's budget
// as it grows, every kCounted bytes: a timeline whose keys are made a
// segment at a time (CutRotation bounds a segment's by what is left) is
// then refused before its text passes the limit by more than that.
class KeysText {
  // Texts from this size on are handed over rather than copied.
  static constexpr std::size_t kHandedOver = std::size_t{1} << 20;
  static constexpr std::size_t kCounted = std::size_t{64} << 10;

 public:
  // where names the timeline in a refusal, when it is given.
  KeysText(const KeyWriter& writer, std::string_view holder, const WriteValues& write,
           std::size_t expected, std::size_t channels, std::string_view where = {})
      : writer_(writer), holder_(holder), write_(write), budget_(writer.Budget()),
        uncounted_(writer.Uncounted()), where_(where) {
    // Room enough for most keys' texts: one that outgrows its room holds
    // the old room and twice as much new at once, and room never written
    // to takes no memory. No more than the output may hold.
    const std::uint64_t room = expected * (64 + 32 * channels);
    text_.reserve(budget_ == nullptr ? room : std::min<std::uint64_t>(room, budget_->Left() + 1));
    text_.push_back('[');
  }
  void Add(const Key38& k, bool last) {
    KeyParts key;
    key.holder = holder_;
    if (k.time != 0) key.time = NumberText(k.time, time_);
    values_.Clear();
    write_(values_, k);
    key.members = values_.Parts();
    if (!last) {
      if (k.curve == SegmentKind::Stepped) {
        key.curve = KeyParts::Curve::Stepped;
      } else if (k.curve == SegmentKind::Bezier) {
        key.curve = KeyParts::Curve::Bezier;
        key.c1 = NumberText(k.bezier.cx1, c1_);
        // 3.8 leaves out c2 when it is 0 and c3 and c4 when they are 1.
        if (k.bezier.cy1 != 0) key.c2 = NumberText(k.bezier.cy1, c2_);
        if (k.bezier.cx2 != 1) key.c3 = NumberText(k.bezier.cx2, c3_);
        if (k.bezier.cy2 != 1) key.c4 = NumberText(k.bezier.cy2, c4_);
      }
    }
    if (count_ > 0) text_ += ',';
    writer_.Write(key, text_);
    ++count_;
    if (budget_ != nullptr && text_.size() - counted_ >= kCounted) Count();
  }
  // The array, held in doc as its text.
  TJSONArray* Finish(TJSONDocument& doc) {
    text_ += ']';
    if (budget_ != nullptr) Last();
    TJSONArray* out = doc.CreateArray();
    std::string_view kept;
    if (text_.size() < kHandedOver) {
      kept = KeepScannable(doc, text_);
    } else {
      // A long timeline's text is handed to doc rather than copied: the
      // copy would stand beside it, as large, while it is made. It is
      // scanned again later, so it carries the padding every scanned text
      // has.
      const std::size_t size = text_.size();
      text_.append(kPadding, '\0');
      auto part = std::make_unique<TJSONDocument>();
      JsonLayout::Source(*part) = std::move(text_);
      kept = std::string_view(JsonLayout::Source(*part)).substr(0, size);
      JsonLayout::Adopt(doc, std::move(part));
    }
    JsonLayout::HoldCompact(*out, kept, static_cast<std::uint32_t>(count_));
    return out;
  }

 private:
  // Spends what was written since the last time (with what short
  // timelines left uncounted).
  void Count() {
    std::uint64_t bytes = text_.size() - counted_;
    if (uncounted_ != nullptr) {
      bytes += *uncounted_;
      *uncounted_ = 0;
    }
    budget_->Spend(bytes, where_);
    counted_ = text_.size();
  }

  // The text's end: a short timeline's text joins the uncounted bytes,
  // spent once they reach kCounted, or here and now where they would pass
  // what is left (the same refusal, at the same timeline, as spending each).
  void Last() {
    if (uncounted_ == nullptr || counted_ > 0) return Count();
    *uncounted_ += text_.size();
    counted_ = text_.size();
    if (*uncounted_ >= kCounted || *uncounted_ > budget_->Left()) {
      const std::uint64_t bytes = *uncounted_;
      *uncounted_ = 0;
      budget_->Spend(bytes, where_);
    }
  }

  const KeyWriter& writer_;
  std::string_view holder_;
  const WriteValues& write_;
  limits::OutputBudget* budget_;
  std::uint64_t* uncounted_;
  std::string_view where_;
  std::string text_;
  std::size_t counted_ = 0;  // of text_'s bytes, those spent from budget_
  std::size_t count_ = 0;
  KeyValues values_;
  char time_[32], c1_[32], c2_[32], c3_[32], c4_[32];
};

}  // namespace

TJSONArray* WriteKeys(TJSONDocument& doc, const KeyWriter& writer, std::string_view holder,
                      const std::vector<Key38>& keys, const WriteValues& write) {
  KeysText text(writer, holder, write, keys.size(), keys.empty() ? 0 : keys[0].values.size());
  for (std::size_t i = 0; i < keys.size(); ++i) text.Add(keys[i], i + 1 == keys.size());
  return text.Finish(doc);
}

TJSONArray* WriteKeys(TJSONDocument& doc, const KeyWriter& writer, std::string_view holder,
                      const Keys4& keys, const ConvertOptions& options, const WriteValues& write) {
  KeysText text(writer, holder, write, keys.size(), keys.Channels(), options.where);
  ConvertSegments(keys, options, [&](std::span<const Key38> some, bool last) {
    for (std::size_t i = 0; i < some.size(); ++i) text.Add(some[i], last && i + 1 == some.size());
  });
  return text.Finish(doc);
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

namespace {

// The fields of a reader or writer, held in place: one is made for every
// timeline, and a file of many small animations made vectors and strings
// for each by the hundred thousand. The names are the program's own.
constexpr std::size_t kMostFields = 4;

template <class Field>
struct FieldList {
  explicit FieldList(std::initializer_list<Field> fields) {
    if (fields.size() > kMostFields) throw std::logic_error("a key with more fields than 3.8 has");
    for (const Field& field : fields) list[count++] = field;
  }
  Field list[kMostFields];
  std::size_t count = 0;
};

}  // namespace

ReadValues Fields(std::initializer_list<std::pair<std::string_view, double>> fields,
                  std::string_view where) {
  return [list = FieldList(fields), where](TJSONObject& key, double* values) {
    for (std::size_t i = 0; i < list.count; ++i)
      values[i] = NumberOf(key, list.list[i].first, list.list[i].second, where);
  };
}

WriteValues WriteFields(std::initializer_list<std::string_view> names) {
  return [list = FieldList(names)](KeyValues& values, const Key38& k) {
    for (std::size_t i = 0; i < list.count; ++i) values.Number(list.list[i], k.values[i]);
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
