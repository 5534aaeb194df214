// Morvane engine: the document's arena and the model's lookups and edits.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "json/json_internal.h"
#include "json/json_layout.h"
#include "json/json_number.h"
#include "morvane/errors.h"
#include "morvane/json.h"

namespace morvane {

// ---- The arena --------------------------------------------------------------

struct TJSONDocument::Block {
  // Links the block into one of two chains: blocks_, whose blocks hold the document's values, or
  // spare_, whose blocks wait to be used again.
  Block* next;
  // Counts the whole block, this header included, since limit_ is set to the block's address plus
  // size.
  std::size_t size;
};

namespace {
// A new block is a quarter of the bytes allocated so far, held between these two bounds: 16 KiB at
// first, 256 KiB once the arena has reached 1 MiB, and 4 MiB from 16 MiB on.
constexpr std::size_t kFirstBlock = 16 * 1024;
constexpr std::size_t kLargestBlock = 4 * 1024 * 1024;
}  // namespace

TJSONDocument::TJSONDocument() = default;

// Frees memory only, in both chains, and runs no destructor of the values placed in the blocks. A
// value in the arena must therefore own nothing that needs one.
TJSONDocument::~TJSONDocument() {
  for (Block* list : {blocks_, spare_}) {
    while (list != nullptr) {
      Block* next = list->next;
      std::free(list);
      list = next;
    }
  }
}

// Empties the document but keeps its blocks for the next use, so every pointer and text view into
// its arena is stale afterwards. Pushing the chain over one by one reverses it: the newest block
// stood first in blocks_, the oldest ends up first in spare_.
void JsonLayout::Recycle(TJSONDocument& d) {
  while (d.blocks_ != nullptr) {
    TJSONDocument::Block* next = d.blocks_->next;
    d.blocks_->next = d.spare_;
    d.spare_ = d.blocks_;
    d.blocks_ = next;
  }
  // With no cursor, the next request has to go through AllocateSlow, which is where spare blocks
  // are picked up.
  d.cursor_ = d.limit_ = nullptr;
  d.root_ = nullptr;
  d.parts_.clear();
  d.source_.clear();
}

// Serves a request from the current block if it still fits, else from a spare or new block. The
// align must be a power of two, as the rounding is done with a mask: address 13 with align 8 gives
// 20 & ~7 = 16.
void* TJSONDocument::AllocateSlow(std::size_t bytes, std::size_t align) {
  auto aligned = [align](char* p) {
    auto v = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<char*>((v + align - 1) & ~(std::uintptr_t(align) - 1));
  };
  char* p = cursor_ != nullptr ? aligned(cursor_) : nullptr;
  if (p == nullptr || p + bytes > limit_) {
    // Blocks grow with the document, so a big tree takes few of them; a
    // request larger than a block gets a block of its own.
    std::size_t want = std::clamp(arenaBytes_ / 4, kFirstBlock, kLargestBlock);
    // Adding align leaves room for the bytes wherever the rounding puts their start.
    std::size_t need = bytes + align + sizeof(Block);
    std::size_t size = std::max(want, need);
    Block* block = nullptr;
    // Looks at the first spare block only; if that is too small, a new block is allocated and the
    // spare one stays for a later, smaller request.
    if (spare_ != nullptr && spare_->size >= need) {
      // A block of a recycled document: its pages are already there.
      block = spare_;
      spare_ = spare_->next;
      size = block->size;
      // Raises want to at least need, so the test below is false and a reused block becomes the
      // current one. arenaBytes_ stays as it is, having counted the block when it was first
      // allocated.
      want = std::max(want, size);
    } else {
      block = static_cast<Block*>(std::malloc(size));
      if (block == nullptr) throw std::bad_alloc();
      AdviseHugePages(block, size);
      arenaBytes_ += size;
    }
    char* start = reinterpret_cast<char*>(block) + sizeof(Block);
    // An oversized block goes in behind the head, and cursor_ and limit_ still describe the head.
    // With want at 16384, a request for 20000 bytes ends here. If there is no head yet, the block
    // becomes it while cursor_ stays null, so the next request starts another block in front.
    if (need > want) {
      // Keep filling the current block afterwards.
      block->next = blocks_ ? blocks_->next : nullptr;
      block->size = size;
      if (blocks_)
        blocks_->next = block;
      else
        blocks_ = block;
      return aligned(start);
    }
    block->next = blocks_;
    block->size = size;
    blocks_ = block;
    cursor_ = start;
    limit_ = reinterpret_cast<char*>(block) + size;
    p = aligned(cursor_);
  }
  cursor_ = p + bytes;
  return p;
}

// Includes spare blocks, as recycling does not lower arenaBytes_, and adds up the adopted parts
// recursively.
std::size_t JsonLayout::ArenaBytes(const TJSONDocument& d) {
  std::size_t bytes = d.arenaBytes_;
  for (const auto& part : d.parts_) bytes += ArenaBytes(*part);
  return bytes;
}

std::string_view TJSONDocument::Keep(std::string_view text) {
  if (text.empty()) return std::string_view("", 0);  // never a null pointer
  auto* p = static_cast<char*>(JsonLayout::Allocate(*this, text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

// Copies the text with kPadding zero bytes behind it, so that a scanner may read a little past the
// end. The view returned leaves the padding out.
std::string_view KeepScannable(TJSONDocument& doc, std::string_view text) {
  auto* p = static_cast<char*>(JsonLayout::Allocate(doc, text.size() + kPadding, 1));
  std::memcpy(p, text.data(), text.size());
  std::memset(p + text.size(), 0, kPadding);
  return {p, text.size()};
}

TJSONObject* TJSONDocument::CreateObject() { return NewIn<TJSONObject>(this, this); }
TJSONArray* TJSONDocument::CreateArray() { return NewIn<TJSONArray>(this, this); }
TJSONNumber* TJSONDocument::CreateNumber(double value) {
  return NewIn<TJSONNumber>(this, Keep(DoubleToText(value)));
}
TJSONNumber* TJSONDocument::CreateNumberText(std::string_view text) {
  return NewIn<TJSONNumber>(this, Keep(text));
}
TJSONString* TJSONDocument::CreateString(std::string_view text) {
  return NewIn<TJSONString>(this, Keep(text));
}
// The count must equal the number of comma-separated pieces in text, because Unpack sizes its
// table by the array's size and not by the text.
TJSONArray* CreatePackedNumbers(TJSONDocument& doc, std::string_view text, std::uint32_t count) {
  auto* array = NewIn<TJSONArray>(&doc, &doc);
  JsonLayout::HoldPacked(*array, text, count);
  return array;
}
TJSONObject* CreateCompactObject(TJSONDocument& doc, std::string_view text) {
  return NewIn<TJSONObject>(&doc, &doc, KeepScannable(doc, text));
}
// Giving the count here lets Items check an index before the text has been read.
TJSONArray* CreateCompactArray(TJSONDocument& doc, std::string_view text, std::uint32_t count) {
  auto* array = NewIn<TJSONArray>(&doc, &doc);
  JsonLayout::HoldCompact(*array, KeepScannable(doc, text), count);
  return array;
}
TJSONValue* TJSONDocument::CreateTrue() { return NewIn<TJSONTrue>(this); }
TJSONValue* TJSONDocument::CreateFalse() { return NewIn<TJSONFalse>(this); }
TJSONValue* TJSONDocument::CreateNull() { return NewIn<TJSONNull>(this); }

// ---- Strings ----------------------------------------------------------------

TJSONString::TJSONString(std::string_view text, bool isNumber)
    : TJSONString(text, isNumber, isNumber || IsPlainText(text)) {}

// Takes the caller's word for plain: the writer copies plain text between quotes without looking
// for characters to escape. Only the pointer to the text is stored, so the text must outlive the
// value.
TJSONString::TJSONString(std::string_view text, bool isNumber, bool plain)
    : TJSONValue(isNumber ? JsonKind::Number : JsonKind::String), data_(text.data()) {
  size_ = static_cast<std::uint32_t>(text.size());
  if (plain) flags_ |= kPlain;
}

// ---- Values -----------------------------------------------------------------

const char* TJSONValue::ClassName() const {
  switch (kind_) {
    case JsonKind::Object: return "TJSONObject";
    case JsonKind::Array: return "TJSONArray";
    case JsonKind::String: return "TJSONString";
    case JsonKind::Number: return "TJSONNumber";
    case JsonKind::True: return "TJSONTrue";
    case JsonKind::False: return "TJSONFalse";
    case JsonKind::Null: return "TJSONNull";
  }
  return "TJSONValue";
}

// Null passes through as null; only a value of another kind throws.
TJSONObject* AsObject(TJSONValue* value) {
  if (value == nullptr) return nullptr;
  if (!value->IsObject()) throw EInvalidCast(messages::kInvalidCast);
  return static_cast<TJSONObject*>(value);
}

std::string TJSONValue::Value() const {
  switch (kind_) {
    case JsonKind::String: return std::string(static_cast<const TJSONString*>(this)->Text());
    case JsonKind::Number: return NumberValueText(static_cast<const TJSONString*>(this)->Text());
    case JsonKind::True: return "true";
    case JsonKind::False: return "false";
    case JsonKind::Null: return "null";
    case JsonKind::Object:
    case JsonKind::Array: return {};
  }
  return {};
}

// The path is not split: it is compared whole with the member names, so "a.b" finds a member named
// a.b, not b inside a. An empty path gives the value itself.
TJSONValue* TJSONValue::FindValue(std::string_view path) {
  if (path.empty()) return this;
  if (!IsObject()) return nullptr;
  return static_cast<TJSONObject*>(this)->GetValue(path);
}

TJSONValue& TJSONValue::GetValueP(std::string_view path) {
  TJSONValue* found = FindValue(path);
  if (found == nullptr) throw EJSONException(messages::ValueNotFound(std::string(path)));
  return *found;
}

// ---- Objects ----------------------------------------------------------------

TJSONObject::TJSONObject(TJSONDocument* doc, std::string_view compactText)
    : TJSONValue(JsonKind::Object), doc_(doc) {
  JsonLayout::HoldCompact(*this, compactText);
}

// Reading a compact object turns it into a member table on first access, even through a const
// reference, so two threads must not do this to one object at the same time.
TJSONPair* TJSONObject::Members() const {
  if (flags_ & kCompact) const_cast<TJSONObject*>(this)->Expand();
  return JsonLayout::Members(*this);
}

// The text is parsed into the same document, so the member table taken over from the parsed object
// lives as long as this one.
void TJSONObject::Expand() {
  const TJSONObject* parsed = ParseObjectText(doc_, JsonLayout::CompactText(*this));
  JsonLayout::SetMembers(*this, JsonLayout::Members(*parsed), parsed->size_, parsed->capacity_);
}

TJSONPair& TJSONObject::GetPair(std::size_t index) {
  TJSONPair* members = Members();
  // Checked after Members(), because expanding a compact object is what sets size_.
  if (index >= size_) throw std::out_of_range("member index out of range");
  return members[index];
}

const TJSONPair& TJSONObject::GetPair(std::size_t index) const {
  const TJSONPair* members = Members();
  if (index >= size_) throw std::out_of_range("member index out of range");
  return members[index];
}

TJSONValue* TJSONObject::GetValue(std::string_view name) const {
  const TJSONPair* members = Members();
  for (std::uint32_t i = 0; i < size_; ++i)
    if (members[i].JsonString().Text() == name) return members[i].JsonValue();
  return nullptr;
}

// Copies the name into the arena, so the caller's text may go away afterwards. An empty name or a
// null value adds nothing.
TJSONObject& TJSONObject::AddPair(std::string_view name, TJSONValue* value) {
  if (name.empty() || value == nullptr) return *this;
  return AddPair(TJSONString(doc_->Keep(name)), value);
}

// Does not copy the name's text, which must live as long as the object. Nor does it look for a
// member of the same name: a duplicate is appended, and GetValue goes on finding the first.
TJSONObject& TJSONObject::AddPair(const TJSONString& name, TJSONValue* value) {
  if (name.Text().empty() || value == nullptr) return *this;
  TJSONPair* members = Members();
  if (size_ == capacity_) {
    // Capacity goes 0, 4, 8, 16. The old table is not freed but stays in the arena.
    std::uint32_t grown = capacity_ < 4 ? 4 : capacity_ * 2;
    auto* moved = static_cast<TJSONPair*>(
        JsonLayout::Allocate(*doc_, sizeof(TJSONPair) * grown, alignof(TJSONPair)));
    std::copy(members, members + size_, moved);
    JsonLayout::SetMembers(*this, moved, size_, grown);
    members = moved;
  }
  members[size_++] = TJSONPair(name, value);
  return *this;
}

std::optional<TJSONPair> TJSONObject::RemovePair(std::string_view name) {
  TJSONPair* members = Members();
  for (std::uint32_t i = 0; i < size_; ++i) {
    if (members[i].JsonString().Text() == name) {
      // Copied out first, since closing the gap overwrites this slot. Removing b from a, b, c
      // moves c to index 1 and keeps the order; a second member named b would stay.
      TJSONPair removed = members[i];
      std::copy(members + i + 1, members + size_, members + i);
      --size_;
      return removed;
    }
  }
  return std::nullopt;
}

TJSONPair TJSONObject::RemovePairAt(std::size_t index) {
  TJSONPair* members = Members();
  if (index >= size_) throw std::out_of_range("member index out of range");
  TJSONPair removed = members[index];
  std::copy(members + index + 1, members + size_, members + index);
  --size_;
  return removed;
}

bool TJSONObject::RenamePair(std::string_view name, std::string_view newName) {
  TJSONPair* members = Members();
  for (std::uint32_t i = 0; i < size_; ++i) {
    if (members[i].JsonString().Text() == name) {
      // Replaces the pair in its place, so the member keeps its position and value.
      members[i] = TJSONPair(TJSONString(doc_->Keep(newName)), members[i].JsonValue());
      return true;
    }
  }
  return false;
}

// Replaces the value of the first member of that name, keeping its place; if there is none,
// AddPair appends one. A null value changes nothing.
TJSONObject& TJSONObject::SetValue(std::string_view name, TJSONValue* value) {
  if (value == nullptr) return *this;
  TJSONPair* members = Members();
  for (std::uint32_t i = 0; i < size_; ++i) {
    if (members[i].JsonString().Text() == name) {
      members[i] = TJSONPair(members[i].JsonString(), value);
      return *this;
    }
  }
  return AddPair(name, value);
}

// ---- Arrays -----------------------------------------------------------------

void TJSONArray::Unpack() {
  if (IsCompact()) {
    const TJSONArray* parsed = ParseArrayText(doc_, JsonLayout::HeldText(*this));
    JsonLayout::SetElements(*this, JsonLayout::Elements(*parsed), parsed->size_, parsed->capacity_);
    return;
  }
  if (!IsPackedNumbers()) return;
  const std::string_view text = JsonLayout::HeldText(*this);
  const char* p = text.data();
  const char* end = p + text.size();
  // At least one slot, so an empty array does not ask for zero bytes.
  const std::uint32_t capacity = std::max<std::uint32_t>(size_, 1);
  auto** elements = static_cast<TJSONValue**>(
      JsonLayout::Allocate(*doc_, sizeof(TJSONValue*) * capacity, alignof(TJSONValue*)));
  std::uint32_t n = 0;
  // Cuts the text at its commas: "1,2.5,3" gives three numbers. Each number points into the held
  // text and copies nothing.
  while (p < end) {
    while (p < end && *p == ',') ++p;
    const char* start = p;
    while (p < end && *p != ',') ++p;
    if (p > start)
      elements[n++] =
          NewIn<TJSONNumber>(doc_, std::string_view(start, static_cast<std::size_t>(p - start)));
  }
  // The size given with the text is kept, not n, so the two have to agree.
  JsonLayout::SetElements(*this, elements, size_, capacity);
}

TJSONValue* TJSONArray::Items(std::size_t index) {
  if (index >= size_) throw std::out_of_range("element index out of range");
  Unpack();
  return JsonLayout::Elements(*this)[index];
}

TJSONArray& TJSONArray::AddElement(TJSONValue* value) {
  if (value == nullptr) return *this;
  // Has to come before elements, size_ and capacity_ are used, as a held array has no table to
  // append to.
  Unpack();
  TJSONValue** elements = JsonLayout::Elements(*this);
  if (size_ == capacity_) {
    // An array unpacked from three numbers has capacity 3, so the next element takes it to 4 and
    // the one after to 8.
    std::uint32_t grown = capacity_ < 4 ? 4 : capacity_ * 2;
    auto** moved = static_cast<TJSONValue**>(
        JsonLayout::Allocate(*doc_, sizeof(TJSONValue*) * grown, alignof(TJSONValue*)));
    std::copy(elements, elements + size_, moved);
    JsonLayout::SetElements(*this, moved, size_, grown);
    elements = moved;
  }
  elements[size_++] = value;
  return *this;
}

TJSONArray& TJSONArray::Add(double value) { return AddElement(doc_->CreateNumber(value)); }

// ---- Text forms -------------------------------------------------------------

std::string TJSONValue::ToJSON() const {
  std::string out;
  StringSink sink(out);
  WriteJSON(sink);
  return out;
}

std::string TJSONValue::ToString() const {
  std::string out;
  StringSink sink(out);
  WriteValue(*this, sink, TextForm::Display);
  return out;
}

// In this form a compact value goes out as its held text, without being expanded.
void TJSONValue::WriteJSON(JsonSink& sink) const { WriteValue(*this, sink, TextForm::Output); }

std::string TJSONPair::ToJSON() const {
  std::string out;
  StringSink sink(out);
  WriteValue(name_, sink, TextForm::Output);
  // WriteValue flushes its buffer before it returns, so the colon lands after the name. The size
  // is passed because StringSink's own Write hides the one-argument form.
  sink.Write(":", 1);
  if (value_) WriteValue(*value_, sink, TextForm::Output);
  return out;
}

std::string TJSONPair::ToString() const {
  std::string out;
  StringSink sink(out);
  WriteValue(name_, sink, TextForm::Display);
  sink.Write(":", 1);
  if (value_) WriteValue(*value_, sink, TextForm::Display);
  return out;
}

}  // namespace morvane
