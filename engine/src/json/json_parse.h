// Morvane engine: how the engine's own code asks for a parse: the text's
// line form, compaction, the visitor that acts on objects as they are read
// (and may name where a second thread starts), and the entry points that
// take them. The parser itself is json_parser.h.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "files/skeleton_files.h"
#include "morvane/json.h"
#include "morvane/parse_error.h"

namespace morvane {

// How the parser is to see the text.
enum class ParseMode {
  // The text as given.
  Plain,
  // The text as its canonical lines would be: every line break (CR LF, a lone
  // CR or a lone LF) inside a string reads as CR LF, and a text that is not
  // empty ends with CR LF. Lets a file be parsed without rewriting its lines.
  CanonicalLines,
};

// Lets a caller act on the objects of arrays while a text is parsed.
class ParseVisitor {
 public:
  virtual ~ParseVisitor() = default;
  // The member of the root object (the first of this name) that is walked:
  // through its objects, down to the objects in its arrays.
  virtual std::string_view WalkedMember() const = 0;
  // An object in an array on the walk, once read, with the name of the
  // member that holds the array.
  virtual void ArrayObject(TJSONObject& object, std::string_view holder) = 0;
  // Asked once for each member of the root object but the walked one, by
  // name: true when the objects in its array (if it holds one) are to be
  // shown to RootArrayObject.
  virtual bool WatchesRootArray(std::string_view member) {
    (void)member;
    return false;
  }
  // An object in the array of a watched root member, once read and before
  // it is kept as compact text.
  virtual void RootArrayObject(TJSONObject& object, std::string_view member) {
    (void)object;
    (void)member;
  }
  // Where a second thread may start reading the text: a member start of the
  // walked member's object, counted from the text's first byte, or 0 for
  // none. Asked once, with the whole text (followed by a zero byte) and
  // where its root starts. A wrong place costs time, never a different
  // tree: the parser checks it on arriving there.
  virtual std::size_t SplitPoint(std::string_view text, std::size_t root) const {
    (void)text;
    (void)root;
    return 0;
  }
  // A visitor of its own for the second thread, or null when the text is to
  // be read by one thread only. The second thread reads only inside the
  // walked member.
  virtual std::unique_ptr<ParseVisitor> Fork() const { return nullptr; }
  // Takes over what a forked visitor saw, once everything before its part
  // has been visited.
  virtual void Join(ParseVisitor& part) { (void)part; }
  // True when each member of the walked member's object is to be checked
  // and handed to WalkedMemberText instead of being kept in the tree (the
  // walked member then holds an empty object): a value read that way takes
  // no memory, and whoever needs it reads its text again later
  // (ParseTextAgain). Not together with compactArrayObjects.
  virtual bool KeepsWalkedMembersAsText() const { return false; }
  virtual void WalkedMemberText(const TJSONString& name, std::string_view text) {
    (void)name;
    (void)text;
  }
};

struct ParseOptions {
  ParseMode mode = ParseMode::Plain;
  // Objects in arrays (keyframes, bones, slots) are kept as their compact
  // text once read and visited: a fraction of the memory of their members.
  bool compactArrayObjects = false;
  ParseVisitor* visitor = nullptr;
  // The caller has already cut the text at its first zero byte (the
  // skeleton decoder does), so the parser need not look for one.
  bool endsBeforeAnyZero = false;
  // The text is one of our outputs, which may nest one level deeper than
  // the input it was written for (a key's curve number becomes an array):
  // 513 levels are taken instead of 512.
  bool rollbackOutput = false;
};

// ParseJSONValue (json.h) with the text seen as mode says.
TJSONDocumentPtr ParseJSONValue(std::string text, ParseMode mode);
// Parses text[begin, end) of a buffer the document takes over.
TJSONDocumentPtr ParseJSONValue(std::string buffer, std::size_t begin, std::size_t end,
                                ParseMode mode);
// With error, a refusal also says why and where.
TJSONDocumentPtr ParseJSONValue(std::string buffer, std::size_t begin, std::size_t end,
                                const ParseOptions& options, ParseError* error = nullptr);

// Reads again the text of a value that a parse with the same mode took
// (WalkedMemberText), into doc; the values may point into the text, which
// must stay where it is. Many threads may do so at once, each with texts of
// its own. With compactArrayObjects, as ParseOptions says: the text is then
// written over.
TJSONValue* ParseTextAgain(TJSONDocument& doc, std::string_view text, ParseMode mode,
                           bool compactArrayObjects = false);

}  // namespace morvane
