/*
 * Checks how a binary skeleton's header is recognised, by writing small headers with Output and
 * parsing them back. One helper puts a nullable hash string before the version, the other eight
 * raw hash bytes, and ReadHeader must tell the two apart. Bytes that give a version in neither
 * layout must raise EBinaryError, and ReadSkel must name the version it refuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "binary/binary_io.h"
#include "binary/skel.h"
#include "morvane/errors.h"

namespace morvane::binary {
namespace {

// The span borrows the string's storage, so it must not be used once that string is gone.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Header3x(std::optional<std::string_view> hash, std::string_view version) {
  Output out;
  out.String(hash);
  out.String(version);
  out.Float(0);
  return out.Take();
}

std::string Header4x(std::string_view version) {
  Output out;
  out.Int(0x76bdcaaf);
  out.Int(static_cast<std::int32_t>(0xfbcc80f0u));
  out.String(version);
  out.Float(0);
  return out.Take();
}

TEST(BinaryHeader, EachLayoutIsToldByTheVersionItGives) {
  struct Case {
    const char* name;
    std::string bytes;
    SpineVersion version;
    bool hashBytes;
  };
  const Case cases[] = {
      {"3.8 with a hash", Header3x("Zl0sBv4WS0y3Ys0Z7wS0Z6i2T0E", "3.8.99"), {3, 8}, false},
      {"3.7 with a null hash", Header3x(std::nullopt, "3.7.94"), {3, 7}, false},
      {"3.5 with an empty hash", Header3x("", "3.5.51"), {3, 5}, false},
      {"4.2", Header4x("4.2.22"), {4, 2}, true},
      {"4.0", Header4x("4.0.64"), {4, 0}, true},
      {"4.3 is told, to be refused by its version", Header4x("4.3.01-beta"), {4, 3}, true},
  };
  for (const Case& c : cases) {
    const Header header = ReadHeader(Bytes(c.bytes));
    EXPECT_EQ(header.version, c.version) << c.name;
    EXPECT_EQ(header.hashBytes, c.hashBytes) << c.name;
  }
  const Header four = ReadHeader(Bytes(Header4x("4.2.22")));
  EXPECT_EQ(four.versionText, "4.2.22");
  EXPECT_EQ(four.hash, std::string("\x76\xbd\xca\xaf\xfb\xcc\x80\xf0", 8));
  // Eight hash bytes, then the version's length byte and six characters; the float that follows is
  // not counted.
  EXPECT_EQ(four.end, 8u + 7u);
}

TEST(BinaryHeader, NoVersionInEitherLayoutIsRefused) {
  // The JSON text fails both ways: '{' is 0x7b, announcing 122 bytes, and its ninth byte 'o'
  // announces 110, while the whole text has 15.
  const std::string cases[] = {
      "",
      "{\"skeleton\":{}}",
      Header3x("hash", "2.1.27"),
      Header3x("hash", "not a version"),
      std::string("\x05", 1),
  };
  for (const std::string& bytes : cases) {
    try {
      ReadHeader(Bytes(bytes));
      ADD_FAILURE() << "taken: " << bytes;
    } catch (const EBinaryError& e) {
      EXPECT_EQ(e.Offset(), 0u);
      EXPECT_EQ(e.What(), "no Spine version in the header: not a binary skeleton");
    }
  }
}

TEST(BinaryHeader, AVersionWithNoBinaryFormHereIsRefusedByName) {
  try {
    ReadSkel(Bytes(Header4x("4.3.01")));
    ADD_FAILURE();
  } catch (const EBinaryError& e) {
    EXPECT_EQ(e.What(), "a binary skeleton of Spine 4.3.01, whose form is not read here");
  }
}

}  // namespace
}  // namespace morvane::binary
