// Morvane engine: the parser. The grammar (json_parser.cpp) reads tokens
// through the scanner (json_scan.h) and builds the tree in the document's
// arena, showing the objects of arrays on the visitor's walk as it goes.
// Two parts of the building live on their own: compaction of objects and
// number arrays into their output text (json_compact.h), a hook the grammar
// calls as arrays and the objects in them are read, and the second thread
// that reads the later members of the walked object (json_split.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "json/json_compact.h"
#include "json/json_scan.h"
#include "json/json_visit.h"
#include "latch.h"
#include "morvane/json.h"

namespace morvane {

class JsonParser : private JsonScanner {
 public:
  JsonParser(TJSONDocument* doc, const char* begin, const char* end, const ParseOptions& options);
  ~JsonParser();

  // The root value, with nothing but whitespace after it.
  TJSONValue* ParseRoot();
  // An object's or array's compact text, known to be valid and free of
  // whitespace.
  TJSONValue* ParseCompact(char open);
  // A value that fills the whole text.
  TJSONValue* ParseSpan();
  // The elements of an array's compact text, each read and handed over in
  // turn (EachElementOfText).
  void EachElement(const std::function<void(TJSONValue& element, std::size_t index)>& each);
  using JsonScanner::Locate;

 private:
  // ---- The grammar (json_parser.cpp) ----
  TJSONValue* ParseValue(int depth, Walk walk);
  TJSONValue* ParseObject(int depth, Walk walk);
  // Reads an object's members from the first one's name through the closing
  // brace onto members_.
  void ParseMembers(int depth, Walk walk, bool walkedObject);
  TJSONValue* ParseArray(int depth, Walk walk);
  // Checks a member's value and hands its text to the visitor.
  void ReadAsText(int depth, const TJSONString& name);
  // Checks a value as ParseValue reads it, refusing what it refuses where
  // it refuses it, but making no values (strings with escapes are decoded
  // into the document, as ParseValue does).
  void CheckValue(int depth);
  void CheckObject(int depth);
  void CheckArray(int depth);
  // Moves what a container gathered on a scratch stack, from base on, into
  // the arena: where it went and how many there are.
  template <class T>
  std::pair<T*, std::uint32_t> MoveToArena(std::vector<T>& stack, std::size_t base);

  // ---- The second thread (json_split.cpp) ----
  //
  // A large skeleton is mostly its animations. In a large text, a second
  // thread reads from a member start of the walked object that the visitor
  // guesses (ParseVisitor::SplitPoint) to that object's end, on a copy of the text
  // from there, into a document of its own. This thread reads on as usual;
  // arriving at the guess at a member start of the walked object, it waits
  // for the other thread and takes its members. The other thread assumed
  // only what holds at any member start of that object, so the tree is the
  // one this thread would have read. At any other member start past the
  // guess, or when the other thread refused its text, the guess was wrong:
  // this thread reads on by itself, and the copy kept every change the
  // other made out of the text.

  struct Part {
    const char* start = nullptr;  // where it began in the text
    std::size_t size = 0;         // bytes copied: start up to the text's end
    char* copy = nullptr;
    TJSONDocumentPtr doc;
    std::unique_ptr<ParseVisitor> visitor;
    std::vector<TJSONPair> members;
    std::size_t used = 0;  // bytes of the copy read, closing brace included
    bool read = false;
    std::exception_ptr failure;
    std::atomic<bool> cancel{false};
    Latch halvesCopied{2};  // each thread copies half the text
    std::thread thread;

    ~Part() {
      cancel.store(true, std::memory_order_relaxed);
      if (thread.joinable()) thread.join();
    }
  };
  void StartPart();
  static void ReadPart(Part& part, const ParseOptions& options);
  // At the first member start at or past the part's start: takes the part's
  // members, through the object's closing brace, when this is the walked
  // object and the part began right here and read its text.
  bool TakePart(bool walkedObject);

  ParseOptions options_;
  int maxDepth_;
  bool walked_ = false;
  std::unique_ptr<Part> part_;
  // Where the part began while there is one: members from there on are
  // checked against it.
  const char* partStart_ = nullptr;
  // Set in a part's parser: the first thread no longer needs it.
  const std::atomic<bool>* cancel_ = nullptr;
  JsonCompactor compactor_;
  std::vector<TJSONPair> members_;
  std::vector<TJSONValue*> elements_;
  std::unique_ptr<TJSONDocument> textScratch_;  // strings ReadAsText decoded
};

}  // namespace morvane
