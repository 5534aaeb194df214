// Morvane engine: how the model's values and its arena are held, for the
// model itself, the parser and the writer. Users of the model see none of
// this.
//
// An object's body is its member list, or, while it is compact, its output
// text (capacity_ then holds the text's length). An array's body is its
// element list; while it is packed, the text of its numbers between the
// brackets; while it is compact, its output text, brackets included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "morvane/json.h"

namespace morvane {

struct JsonLayout {
  // ---- Objects ----
  static TJSONPair* Members(const TJSONObject& o) { return static_cast<TJSONPair*>(o.body_); }
  static void SetMembers(TJSONObject& o, TJSONPair* members, std::uint32_t count,
                         std::uint32_t capacity) {
    o.body_ = members;
    o.size_ = count;
    o.capacity_ = capacity;
    o.flags_ &= static_cast<std::uint8_t>(~TJSONObject::kCompact);
  }
  static std::string_view CompactText(const TJSONObject& o) {
    return {static_cast<const char*>(o.body_), o.capacity_};
  }
  static void HoldCompact(TJSONObject& o, std::string_view text) {
    o.body_ = const_cast<char*>(text.data());
    o.capacity_ = static_cast<std::uint32_t>(text.size());
    o.flags_ |= TJSONObject::kCompact;
  }
  static std::uint32_t Capacity(const TJSONObject& o) { return o.capacity_; }

  // ---- Arrays ----
  static TJSONValue** Elements(const TJSONArray& a) { return static_cast<TJSONValue**>(a.body_); }
  static void SetElements(TJSONArray& a, TJSONValue** elements, std::uint32_t count,
                          std::uint32_t capacity) {
    a.body_ = elements;
    a.size_ = count;
    a.capacity_ = capacity;
    a.flags_ &= static_cast<std::uint8_t>(~(TJSONArray::kPacked | TJSONArray::kCompact));
  }
  // The text a packed or compact array is held as.
  static std::string_view HeldText(const TJSONArray& a) {
    return {static_cast<const char*>(a.body_), a.capacity_};
  }
  static void HoldPacked(TJSONArray& a, std::string_view text, std::uint32_t count) {
    Hold(a, text, count, TJSONArray::kPacked);
  }
  static void HoldCompact(TJSONArray& a, std::string_view text, std::uint32_t count) {
    Hold(a, text, count, TJSONArray::kCompact);
  }
  static std::uint32_t Capacity(const TJSONArray& a) { return a.capacity_; }

  // ---- The document's arena ----
  // A point in the arena to go back to: what was allocated after it can be
  // given back at once when nothing refers to it any more.
  struct Mark {
    void* block;
    char* cursor;
  };
  static Mark GetMark(const TJSONDocument& d) { return {d.blocks_, d.cursor_}; }
  static void Release(TJSONDocument& d, Mark mark) {
    if (mark.block == d.blocks_ && mark.cursor != nullptr && mark.cursor <= d.cursor_)
      d.cursor_ = mark.cursor;
  }
  static void* Allocate(TJSONDocument& d, std::size_t bytes, std::size_t align) {
    auto v = reinterpret_cast<std::uintptr_t>(d.cursor_);
    auto aligned = (v + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
    if (d.cursor_ != nullptr && aligned + bytes <= reinterpret_cast<std::uintptr_t>(d.limit_)) {
      d.cursor_ = reinterpret_cast<char*>(aligned + bytes);
      return reinterpret_cast<void*>(aligned);
    }
    return d.AllocateSlow(bytes, align);
  }
  // Empties a document but keeps the memory its arena took, to be filled
  // again first: a scratch document used for one piece of work after
  // another touches no fresh memory. Nothing it held may be used after.
  static void Recycle(TJSONDocument& d);
  // The text the parser read; values may point into it.
  static std::string& Source(TJSONDocument& d) { return d.source_; }
  // Keeps another document whose values now stand in this one's tree; it
  // goes when this one does.
  static void Adopt(TJSONDocument& d, TJSONDocumentPtr part) {
    if (part) d.parts_.push_back(std::move(part));
  }
  // How many documents one keeps so: parts of the text another thread read.
  static std::size_t PartCount(const TJSONDocument& d) { return d.parts_.size(); }
  // Bytes the arena has taken from the system, those of the documents it
  // keeps included.
  static std::size_t ArenaBytes(const TJSONDocument& d);

 private:
  static void Hold(TJSONArray& a, std::string_view text, std::uint32_t count, std::uint8_t flag) {
    a.body_ = const_cast<char*>(text.data());
    a.capacity_ = static_cast<std::uint32_t>(text.size());
    a.size_ = count;
    a.flags_ |= flag;
  }
};

}  // namespace morvane
