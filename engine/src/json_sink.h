// Morvane engine: where the writer's text goes (a string, a file, a
// buffer), and how a sink lends the writer room in its own buffer.
#pragma once

#include <cstddef>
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

}  // namespace morvane
