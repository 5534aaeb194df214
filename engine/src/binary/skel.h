// Morvane engine: binary skeletons (.skel). A .skel is read into the tree the
// JSON export of its version would give, so every stage, warning and refusal
// applies to it unchanged, and such a tree is written back in any binary
// form. Numbers read from a file are 32-bit floats and become the shortest
// text that reads back as the same float (FloatText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "binary/binary_io.h"
#include "morvane/json.h"
#include "morvane/rollback.h"

namespace morvane::binary {

// The binary forms: one per version whose readers lay the file out
// differently.
enum class Form : std::uint8_t { Spine37, Spine38, Spine40, Spine41, Spine42 };

// The form a version's readers take; none for a version with no binary
// form here (3.6 and older, 4.3 and later).
std::optional<Form> FormOf(SpineVersion version);
SpineVersion VersionOf(Form form);

// What the header says before anything else is read. The two layouts have
// no magic number: the 3.x one starts with a hash string and the version
// string, the 4.x one with 8 hash bytes and the version string; the one
// whose version reads as a known major.minor (3.0 to 4.9) is taken.
struct Header {
  SpineVersion version;
  std::string versionText;  // "3.8.99", "4.2.22"
  bool hashBytes = false;   // the 4.x layout
  // The hash: 3.x, its string (none for the null string); 4.x, its 8 bytes
  // as they stand (the JSON export writes them in base64 without padding).
  std::optional<std::string> hash;
  std::size_t end = 0;  // the offset just after the version string
};
// Raises EBinaryError when neither layout gives a version.
Header ReadHeader(std::span<const std::uint8_t> bytes);

// The file's tree: the root of the JSON export of its version (skins as
// that version's JSON holds them, "spine" stating the file's version text).
// Raises EBinaryError for a file its version's runtime would not read as
// it stands (truncated, a count past the bytes left, an index out of
// range, an unknown attachment or timeline type, bytes after the end) and
// for a version with no binary form here.
TJSONDocumentPtr ReadSkel(std::span<const std::uint8_t> bytes);

// The bytes of the tree (of form's JSON form) in form. Raises
// EJSONException for a tree its version's JSON reader would not take
// either (an unknown attachment type, a bone named that does not exist).
std::string WriteSkel(const TJSONObject& root, Form form);

// Our binary outputs carry a mark in the header's hash, which every runtime
// reads past: a faithful writer could write an editor's bytes exactly, so
// the form alone cannot tell ours from an export. A 3.x hash string
// becomes "morvane:" followed by the tree's hash (an editor's hash is
// base64, which holds no ':'); the 4.x hash's 8 bytes become "Morvane" and
// one byte 0x01. bytes are as WriteSkel gave them.
void MarkAsOurs(std::string& bytes);
// Whether a header carries our mark.
bool HasOurMark(const Header& header);

// ---- The forms' own readers and writers, called by the two above ----

// 3.7 and 3.8, with the input standing just after the header's version
// string (header.end).
void Read3x(Input& input, Form form, const Header& header, TJSONDocument& doc);
void Write3x(const TJSONObject& root, Form form, Output& output);
// 4.0, 4.1 and 4.2, likewise.
void Read4x(Input& input, Form form, const Header& header, TJSONDocument& doc);
void Write4x(const TJSONObject& root, Form form, Output& output);

}  // namespace morvane::binary
