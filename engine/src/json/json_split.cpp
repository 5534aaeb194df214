// Morvane engine: the parser's second thread, which reads the later members
// of the walked object from a place its visitor names (see json_parser.h).
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "json/json_layout.h"
#include "json/json_parser.h"
#include "morvane/threads.h"

namespace morvane {

void JsonParser::StartPart() {
  if (options_.visitor == nullptr || cancel_ != nullptr) return;  // a part never splits again
  // The visitor knows the texts it walks: it says where a member start of
  // the walked object may lie about halfway through the work.
  const auto size = static_cast<std::size_t>(end_ - begin_);
  const std::size_t at = options_.visitor->SplitPoint(std::string_view(begin_, size),
                                                      static_cast<std::size_t>(p_ - begin_));
  if (at == 0 || at >= size || begin_ + at < p_) return;
  const char* start = begin_ + at;
  auto part = std::make_unique<Part>();
  part->visitor = options_.visitor->Fork();
  if (!part->visitor) return;
  part->start = start;
  part->size = static_cast<std::size_t>(end_ - start);
  part->doc = std::make_unique<TJSONDocument>();
  part->copy = static_cast<char*>(JsonLayout::Allocate(*part->doc, part->size + kPadding, 1));
  Part* raw = part.get();
  ParseOptions options = options_;
  options.visitor = part->visitor.get();
  part->thread = TryStartThread([raw, options] { ReadPart(*raw, options); });
  if (!part->thread.joinable()) return;  // no second thread to be had: one reads everything
  part_ = std::move(part);
  partStart_ = start;
  // Each thread copies half; neither reads on before both halves are in.
  // Until then this thread writes nothing into the text past the guess.
  std::memcpy(raw->copy, start, raw->size / 2);
  raw->halvesCopied.ArriveAndWait();
}

void JsonParser::ReadPart(Part& part, const ParseOptions& options) {
  const std::size_t half = part.size / 2;
  std::memcpy(part.copy + half, part.start + half, part.size - half);
  std::memset(part.copy + part.size, 0, kPadding);
  part.halvesCopied.ArriveAndWait();
  try {
    JsonParser parser(part.doc.get(), part.copy, part.copy + part.size, options);
    parser.cancel_ = &part.cancel;
    parser.ParseMembers(2, Walk{true, false, {}}, false);
    part.members = std::move(parser.members_);
    part.used = static_cast<std::size_t>(parser.p_ - part.copy);
    part.read = true;
  } catch (const Refused&) {
    // Not a member start after all, or the text is wrong there: the first
    // thread finds out which.
  } catch (...) {
    part.failure = std::current_exception();
  }
}

bool JsonParser::TakePart(bool walkedObject) {
  std::unique_ptr<Part> part = std::move(part_);
  partStart_ = nullptr;
  if (!walkedObject || p_ != part->start) return false;  // a wrong guess
  part->thread.join();
  if (part->failure) std::rethrow_exception(part->failure);
  if (!part->read) return false;
  options_.visitor->Join(*part->visitor);
  members_.insert(members_.end(), part->members.begin(), part->members.end());
  p_ = part->start + part->used;
  JsonLayout::Adopt(*doc_, std::move(part->doc));
  return true;
}

}  // namespace morvane
