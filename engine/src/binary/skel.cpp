/*
 * Recognises a skeleton's version from its header, hands the body to the reader or writer of its
 * family, and marks finished output. ReadHeader tries both header layouts through TryLayout;
 * ReadSkel then passes the header again with a fresh Input, so that the family's reader starts
 * right behind it. WriteSkel returns unmarked bytes; MarkAsOurs is a separate step on those bytes,
 * and HasOurMark tests a header read later.
 */
#include "binary/skel.h"

#include <charconv>

#include "morvane/errors.h"

namespace morvane::binary {

// Narrower than the header check, which lets through minors 0 to 9: a 4.3 header is read, gets no
// form here, and ReadSkel raises with its version text.
std::optional<Form> FormOf(SpineVersion version) {
  if (version.major == 3 && version.minor == 7) return Form::Spine37;
  if (version.major == 3 && version.minor == 8) return Form::Spine38;
  if (version.major == 4 && version.minor == 0) return Form::Spine40;
  if (version.major == 4 && version.minor == 1) return Form::Spine41;
  if (version.major == 4 && version.minor == 2) return Form::Spine42;
  return std::nullopt;
}

SpineVersion VersionOf(Form form) {
  switch (form) {
    case Form::Spine37: return {3, 7};
    case Form::Spine38: return {3, 8};
    case Form::Spine40: return {4, 0};
    case Form::Spine41: return {4, 1};
    case Form::Spine42: return {4, 2};
  }
  // Reached only by a value outside the enumerators.
  return {};
}

namespace {

// "3.8.99" gives 3.8; anything that does not start with a major of 3 or 4,
// a dot and a minor gives none.
std::optional<SpineVersion> MajorMinor(std::string_view text) {
  SpineVersion version;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, version.major);
  // p == end has to be tested before *p is read, as a text such as "3" ends right after the major.
  if (ec != std::errc{} || p == end || *p != '.' || (version.major != 3 && version.major != 4))
    return std::nullopt;
  // Parsing stops at the next non-digit, so the ".99" of "3.8.99" is ignored. from_chars also
  // takes a minus sign, hence the test for a negative minor; "4.10" fails the upper bound.
  auto [q, ec2] = std::from_chars(p + 1, end, version.minor);
  if (ec2 != std::errc{} || q == p + 1 || version.minor < 0 || version.minor > 9)
    return std::nullopt;
  return version;
}

// The version string of one layout, or none where it gives no version.
std::optional<Header> TryLayout(std::span<const std::uint8_t> bytes, bool hashBytes) {
  // Running out of bytes or meeting a bad string is an ordinary result when the wrong layout is
  // tried, so it becomes none and ReadHeader can go on to the other one.
  try {
    Input input(bytes);
    Header header;
    header.hashBytes = hashBytes;
    if (hashBytes) {
      if (input.Remaining() < 8) return std::nullopt;
      header.hash.emplace(reinterpret_cast<const char*>(bytes.data()), 8);
      // The two reads only move the cursor past the 8 bytes copied above.
      input.Int();
      input.Int();
    } else if (const std::optional<std::string_view> hash = input.String()) {
      header.hash.emplace(*hash);
    }
    const std::optional<std::string_view> text = input.String();
    if (!text) return std::nullopt;
    const std::optional<SpineVersion> version = MajorMinor(*text);
    if (!version) return std::nullopt;
    header.version = *version;
    header.versionText = std::string(*text);
    header.end = input.Offset();
    return header;
  } catch (const EBinaryError&) {
    return std::nullopt;
  }
}

}  // namespace

Header ReadHeader(std::span<const std::uint8_t> bytes) {
  // A 3.x file read as the 4.x layout starts its version inside the hash
  // string, whose base64 holds no '.', so the two never both give a version
  // of their own major.
  if (std::optional<Header> header = TryLayout(bytes, true); header && header->version.major == 4)
    return *header;
  // With the major tested for both layouts, hashBytes is true exactly for major 4, which lets
  // ReadSkel choose the family by hashBytes alone.
  if (std::optional<Header> header = TryLayout(bytes, false); header && header->version.major == 3)
    return *header;
  Input::FailAt(0, "no Spine version in the header: not a binary skeleton");
}

TJSONDocumentPtr ReadSkel(std::span<const std::uint8_t> bytes) {
  const Header header = ReadHeader(bytes);
  const std::optional<Form> form = FormOf(header.version);
  if (!form)
    Input::FailAt(
        0, "a binary skeleton of Spine " + header.versionText + ", whose form is not read here");
  Input input(bytes);
  // Stand just after the version string, as the forms' readers expect.
  if (header.hashBytes) {
    input.Int();
    input.Int();
  } else {
    input.String();
  }
  input.String();
  // The document is owned here from the start, so a reader that throws halfway leaves no partial
  // tree behind.
  auto doc = std::make_unique<TJSONDocument>();
  if (header.hashBytes)
    Read4x(input, *form, header, *doc);
  else
    Read3x(input, *form, header, *doc);
  if (!input.AtEnd())
    Input::FailAt(input.Offset(),
                  std::to_string(input.Remaining()) + " bytes after the skeleton's end");
  return doc;
}

// Forms other than the two named go to Write4x, so a new 3.x form has to be added to this test.
std::string WriteSkel(const TJSONObject& root, Form form) {
  Output output;
  if (form == Form::Spine37 || form == Form::Spine38)
    Write3x(root, form, output);
  else
    Write4x(root, form, output);
  return output.Take();
}

namespace {

constexpr std::string_view kMark3x = "morvane:";
// As long as the 4.x hash field, so it overwrites the field without moving a byte after it.
constexpr std::string_view kMark4x{"Morvane\x01", 8};

}  // namespace

void MarkAsOurs(std::string& bytes) {
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  const Header header = ReadHeader(span);
  if (header.hashBytes) {
    bytes.replace(0, kMark4x.size(), kMark4x);
    return;
  }
  // The 3.x hash is length-prefixed, so the whole string is encoded anew and spliced in. A hash
  // "abc" takes 4 bytes and becomes 12: a length byte and 11 characters. A null hash, one byte,
  // becomes 9. The span points into bytes and must not be used after the replace.
  Input input(span);
  input.String();
  const std::size_t rest = input.Offset();
  Output marked;
  marked.String(std::string(kMark3x) + header.hash.value_or(std::string()));
  std::string head = marked.Take();
  bytes.replace(0, rest, head);
}

// The 4.x mark replaces the whole hash and is compared whole; the 3.x mark is followed by the
// earlier hash, so only the prefix counts. A null hash is unmarked.
bool HasOurMark(const Header& header) {
  if (!header.hash) return false;
  return header.hashBytes ? *header.hash == kMark4x : header.hash->starts_with(kMark3x);
}

}  // namespace morvane::binary
