// Morvane engine: reading and making the tree's values for the 4.x -> 3.8
// stage: numbers, flags and colours with the 4.x readers' defaults, and the
// errors that name where a value stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "morvane/json.h"

namespace morvane::from4 {

// Raises EJSONException "<where>: <what>".
[[noreturn]] void Fail(std::string_view where, std::string_view what);

// The value as an object or an array; none stays none, another kind raises.
TJSONObject* ObjectAt(TJSONValue* value, std::string_view where);
TJSONArray* ArrayAt(TJSONValue* value, std::string_view where);

// A number's value, or none when it is too large for a double (the caller
// names where). A number no reader takes (the "-e5" form) raises as in any
// file.
std::optional<double> NumberValue(const TJSONValue& number);

// A member's number; absent or null gives def. Raises for what is no number.
double NumberOf(const TJSONObject& object, std::string_view name, double def,
                std::string_view where);
// A member's flag; absent or null gives def.
bool FlagOf(const TJSONObject& object, std::string_view name, bool def, std::string_view where);
// A member's text; absent or null gives def.
std::string TextOf(const TJSONObject& object, std::string_view name, std::string_view def,
                   std::string_view where);

// A colour written as hex digit pairs ("rrggbb" or "rrggbbaa"): channels
// 0..1 into out (3 or 4 of them, as many as the text has pairs). A failure
// names where, or where/name when a name is given (made only then).
void ReadColor(std::string_view hex, double* out, int channels, std::string_view where,
               std::string_view name = {});
// Channels 0..1 written as hex digit pairs, rounded to the nearest step,
// made in text (at most 16 channels).
std::string_view ColorText(const double* channels, int count, char (&text)[32]);

// A member name the program spells: its text lives as long as the program.
inline TJSONString Name(std::string_view literal) { return TJSONString(literal, false, true); }
// A number of the document, written by the double-to-text rule.
TJSONValue* Number(TJSONDocument& doc, double value);
// The same number's text, made in text.
std::string_view NumberText(double value, char (&text)[32]);
TJSONValue* Text(TJSONDocument& doc, std::string_view text);
TJSONValue* Flag(TJSONDocument& doc, bool value);

// "<where>/<name>", for messages.
std::string Within(std::string_view where, std::string_view name);

// The same path held in place when it is short, as most are: the where of
// each section, bone and timeline read below it, made for every one of them
// though few ever name a failure (a file of many small animations made
// hundreds of thousands of them).
class PathText {
 public:
  PathText(std::string_view where, std::string_view name);
  PathText(const PathText&) = delete;
  PathText& operator=(const PathText&) = delete;
  operator std::string_view() const { return text_; }  // NOLINT: stands for the path

 private:
  char small_[120];
  std::string large_;
  std::string_view text_;
};

// A constraint object of one of the root's constraint arrays.
template <class Each>
void ForEachConstraint(TJSONObject& root, std::string_view kind, Each&& each) {
  TJSONArray* list = ArrayAt(root.GetValue(kind), kind);
  if (list == nullptr) return;
  for (std::size_t i = 0; i < list->Count(); ++i) {
    const std::string at = Within(kind, std::to_string(i));
    TJSONObject* constraint = ObjectAt(list->Items(i), at);
    if (constraint == nullptr) Fail(at, "a constraint object was expected");
    each(*constraint, at);
  }
}

}  // namespace morvane::from4
