// Morvane engine: the writer. The output form is compact and ASCII only;
// the display form differs only in leaving most characters unescaped.
// JsonQuoted writes one text with the same escapes.
#include <cstring>
#include <string>

#include "json/json_internal.h"
#include "json/json_layout.h"
#include "morvane/json.h"
#include "morvane/json_string.h"
#include "utf8.h"

namespace morvane {

namespace {

// Collects small pieces and hands the sink large ones; writes straight into
// the sink's own buffer where it lends one.
class Buffered {
 public:
  explicit Buffered(JsonSink& sink) : sink_(sink) { Take(); }
  ~Buffered() = default;
  Buffered(const Buffered&) = delete;
  Buffered& operator=(const Buffered&) = delete;
  void Put(char c) {
    if (n_ == size_) Flush();
    buf_[n_++] = c;
  }
  void Put(const char* data, std::size_t size) {
    if (size == 0) return;
    if (size > size_ - n_) {
      Flush();
      if (size >= size_ / 2) {
        sink_.Write(data, size);
        Take();
        return;
      }
    }
    std::memcpy(buf_ + n_, data, size);
    n_ += size;
  }
  void Flush() {
    if (buf_ != own_) {
      sink_.Filled(n_);
      Take();
    } else if (n_ != 0) {
      sink_.Write(buf_, n_);
    }
    n_ = 0;
  }

 private:
  // Room lent by the sink, when it is large enough; our own buffer else.
  void Take() {
    std::size_t room = 0;
    char* lent = sink_.Room(room);
    if (lent != nullptr && room >= sizeof own_) {
      buf_ = lent;
      size_ = room;
    } else {
      buf_ = own_;
      size_ = sizeof own_;
    }
    n_ = 0;
  }
  JsonSink& sink_;
  char* buf_ = nullptr;
  std::size_t size_ = 0;
  std::size_t n_ = 0;
  char own_[64 * 1024];
};

constexpr char kHex[] = "0123456789ABCDEF";
// The UTF-8 form's \u escapes are in lower case.
constexpr char kLowerHex[] = "0123456789abcdef";

void PutUnit(Buffered& out, unsigned cu, const char* hex = kHex) {
  const char esc[6] = {
      '\\', 'u', hex[(cu >> 12) & 15], hex[(cu >> 8) & 15], hex[(cu >> 4) & 15], hex[cu & 15]};
  out.Put(esc, 6);
}

// Decodes one character of the model's UTF-8 at p (surrogates held alone
// included); gives its length, or 0 for a byte that starts no character.
std::size_t DecodeOne(const unsigned char* p, const unsigned char* end, unsigned& cp) {
  unsigned char c = *p;
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0 || static_cast<std::size_t>(end - p) < len) return 0;
  cp = c & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  return len;
}

// Writes the run of bytes at p that go out as they are, looked at eight
// bytes at a time where it can; gives where the run ends.
inline const unsigned char* PutRun(Buffered& out, const unsigned char* p,
                                   const unsigned char* end) {
  const unsigned char* run = p;
  for (;;) {
    std::uint64_t w;
    while (end - p >= 8 && (std::memcpy(&w, p, 8), !HasEscapedByte(w))) p += 8;
    if (p >= end || !(*p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\' && *p != '/')) break;
    ++p;
  }
  if (p > run) out.Put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  return p;
}

// Writes the character at p that does not go out as it is: a short escape,
// the byte itself in the display form, else one \u escape (two beyond
// U+FFFF); in the UTF-8 form the solidus and well-formed UTF-8 as they are,
// a control character as one \u escape and a byte of no well-formed
// sequence as U+FFFD. Gives where the next character starts.
inline const unsigned char* PutEscaped(Buffered& out, const unsigned char* p,
                                       const unsigned char* end, TextForm form) {
  const unsigned char c = *p;
  switch (c) {
    case '"': out.Put("\\\"", 2); return p + 1;
    case '\\': out.Put("\\\\", 2); return p + 1;
    case '/':
      if (form == TextForm::Utf8) break;
      out.Put("\\/", 2);
      return p + 1;
    case '\b': out.Put("\\b", 2); return p + 1;
    case '\t': out.Put("\\t", 2); return p + 1;
    case '\n': out.Put("\\n", 2); return p + 1;
    case '\f': out.Put("\\f", 2); return p + 1;
    case '\r': out.Put("\\r", 2); return p + 1;
    default: break;
  }
  if (form == TextForm::Display) {
    out.Put(static_cast<char>(c));
    return p + 1;
  }
  if (form == TextForm::Utf8) {
    if (c < 0x20) {
      PutUnit(out, c, kLowerHex);
      return p + 1;
    }
    const int len = Utf8SequenceLength(p, end, false);
    if (len == 0) {
      PutUnit(out, 0xFFFD, kLowerHex);
      return p + 1;
    }
    out.Put(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
    return p + len;
  }
  if (c < 0x80) {
    PutUnit(out, c);
    return p + 1;
  }
  unsigned cp = 0;
  const std::size_t len = DecodeOne(p, end, cp);
  if (len == 0) {
    // Only text made through the API can hold such a byte.
    PutUnit(out, 0xFFFD);
    return p + 1;
  }
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    PutUnit(out, 0xD800 + (cp >> 10));
    PutUnit(out, 0xDC00 + (cp & 0x3FF));
  } else {
    PutUnit(out, cp);
  }
  return p + len;
}

// Writes text between quotes in the form.
void WriteText(Buffered& out, std::string_view text, TextForm form) {
  out.Put('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    p = PutRun(out, p, end);
    if (p < end) p = PutEscaped(out, p, end, form);
  }
  out.Put('"');
}

void WriteString(Buffered& out, const TJSONString& s, TextForm form) {
  std::string_view text = s.Text();
  if (s.IsPlain()) {
    out.Put('"');
    out.Put(text.data(), text.size());
    out.Put('"');
    return;
  }
  WriteText(out, text, form);
}

// A packed array's text holds no whitespace.
void WritePacked(Buffered& out, const char* p, std::size_t size) {
  out.Put('[');
  out.Put(p, size);
  out.Put(']');
}

}  // namespace

class JsonWriter {
 public:
  JsonWriter(JsonSink& sink, TextForm form) : out_(sink), form_(form) {}
  // Hands the sink what is still buffered.
  void Finish() { out_.Flush(); }

  void Write(const TJSONValue& v) {
    switch (v.Kind()) {
      case JsonKind::Object: {
        const auto& o = static_cast<const TJSONObject&>(v);
        if (o.IsCompact()) {
          WriteHeld(JsonLayout::CompactText(o));
          break;
        }
        out_.Put('{');
        bool first = true;
        for (const TJSONPair& m : o) {
          if (!first) out_.Put(',');
          first = false;
          WriteString(out_, m.JsonString(), form_);
          out_.Put(':');
          if (m.JsonValue()) Write(*m.JsonValue());
        }
        out_.Put('}');
        break;
      }
      case JsonKind::Array: {
        const auto& a = static_cast<const TJSONArray&>(v);
        if (a.IsPackedNumbers()) {
          const std::string_view text = JsonLayout::HeldText(a);
          WritePacked(out_, text.data(), text.size());
          break;
        }
        if (a.IsCompact()) {
          WriteHeld(JsonLayout::HeldText(a));
          break;
        }
        out_.Put('[');
        TJSONValue* const* elements = JsonLayout::Elements(a);
        for (std::size_t i = 0, n = a.Count(); i < n; ++i) {
          if (i) out_.Put(',');
          Write(*elements[i]);
        }
        out_.Put(']');
        break;
      }
      case JsonKind::String: WriteString(out_, static_cast<const TJSONString&>(v), form_); break;
      case JsonKind::Number: {
        std::string_view t = static_cast<const TJSONString&>(v).Text();
        out_.Put(t.data(), t.size());
        break;
      }
      case JsonKind::True: out_.Put("true", 4); break;
      case JsonKind::False: out_.Put("false", 5); break;
      case JsonKind::Null: out_.Put("null", 4); break;
    }
  }

 private:
  // A value held as its compact text, which is in output form: copied as it
  // is, or for the display form read again and written in that form.
  void WriteHeld(std::string_view text) {
    if (form_ == TextForm::Output) {
      out_.Put(text.data(), text.size());
      return;
    }
    const TJSONDocumentPtr held = ParseJSONValue(std::string(text));
    if (held && held->Root() != nullptr) {
      Write(*held->Root());
    } else {
      out_.Put(text.data(), text.size());
    }
  }

  Buffered out_;
  TextForm form_;
};

std::string JsonQuoted(std::string_view text, JsonQuoting form) {
  std::string quoted;
  StringSink sink(quoted);
  Buffered out(sink);
  WriteText(out, text, form == JsonQuoting::Ascii ? TextForm::Output : TextForm::Utf8);
  out.Flush();
  return quoted;
}

void WriteValue(const TJSONValue& value, JsonSink& sink, TextForm form) {
  JsonWriter writer(sink, form);
  writer.Write(value);
  writer.Finish();
}

}  // namespace morvane
