// Morvane engine: 3.8 keys written as their array's text, key by key,
// from the numbers from4_keys.cpp reads (its header: from4_keys.h).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "json/json_internal.h"
#include "json/json_layout.h"
#include "rollback_limits.h"
#include "stages/from4/from4_json.h"
#include "stages/from4/from4_keys.h"
#include "stages/from4/from4_keys_internal.h"

namespace morvane::from4 {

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
