// Morvane engine: where the writer's text goes (a string, a file, a
// buffer), and how a sink lends the writer room in its own buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "morvane/json.h"

namespace morvane {

class JsonSink {
 public:
  virtual ~JsonSink() = default;
  virtual void Write(const char* data, std::size_t size) = 0;
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // A sink may lend the writer room in its own buffer, which spares a copy:
  // Room gives where the next bytes may go (null: nothing lent), Filled how
  // many of them were written there.
  virtual char* Room(std::size_t& size) {
    size = 0;
    return nullptr;
  }
  virtual void Filled(std::size_t size) { (void)size; }
};

class StringSink final : public JsonSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Write(const char* data, std::size_t size) override { out_.append(data, size); }

 private:
  std::string& out_;
};

// Passes the text on to another sink, counting it: once more than most
// bytes have gone through, raises ELimitError (the output's limit,
// rollback_limits.h), so that the text stops there and what was written of
// it is thrown away with the output.
class LimitedSink final : public JsonSink {
 public:
  LimitedSink(JsonSink& to, std::uint64_t most) : to_(to), most_(most) {}
  using JsonSink::Write;
  void Write(const char* data, std::size_t size) override {
    Count(size);
    to_.Write(data, size);
  }
  char* Room(std::size_t& size) override { return to_.Room(size); }
  void Filled(std::size_t size) override {
    Count(size);
    to_.Filled(size);
  }

 private:
  void Count(std::size_t size) {
    if (size > most_ - written_) Refuse();
    written_ += size;
  }
  [[noreturn]] void Refuse() const;  // limits.cpp

  JsonSink& to_;
  const std::uint64_t most_;
  std::uint64_t written_ = 0;
};

}  // namespace morvane
