// The error kinds: their names and the message texts they carry.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "morvane/errors.h"

namespace morvane {
namespace {

// Pins down the exact wording and kind names of the errors, so that a changed word, quote or full
// stop fails here. The first test compares finished message texts, made by functions or held as
// constants, with literals; the second builds errors and reads name and text back through their
// common base. The tests share no state.
TEST(ErrorMessages, FillTheirPlaceholders) {
  // Each pair holds the text made, then the text expected. Values go in unchanged: an empty one
  // leaves two quotes with nothing between them, and a 20-digit number too large for a signed
  // 64-bit integer is still shown whole.
  const std::pair<std::string, std::string> cases[] = {
      {messages::CannotOpenFile("/a/b c.json", "No such file or directory"),
       "Cannot open file \"/a/b c.json\". No such file or directory"},
      {messages::CannotCreateFile("/a/b.json", "Permission denied"),
       "Cannot create file \"/a/b.json\". Permission denied"},
      {messages::ValueNotFound("name"), "Value 'name' not found"},
      {messages::ValueNotFound("attachments"), "Value 'attachments' not found"},
      {messages::NotValidFloat("abc"), "'abc' is not a valid floating point value"},
      {messages::NotValidFloat(""), "'' is not a valid floating point value"},
      {messages::NotValidInteger("12345678901234567890"),
       "'12345678901234567890' is not a valid integer value"},
      {messages::ConversionNotSupported("TJSONNull", "Double"),
       "Conversion from TJSONNull to Double is not supported"},
      {messages::kEncoding,
       "No mapping for the Unicode character exists in the target multi-byte code page"},
      {messages::kWriteError, "Stream write error"},
      {messages::kInvalidCast, "Invalid class typecast"},
      {messages::kOverflow, "Floating point overflow"},
      {messages::kInvalidOp, "Invalid floating point operation"},
  };
  for (const auto& [made, expected] : cases) {
    EXPECT_EQ(made, expected);
  }
}

TEST(ErrorKinds, NameThemselvesAndKeepTheirText) {
  // Holding each error by a pointer to the base means KindName() must answer for the class that
  // was built, not for the pointer's type.
  const std::pair<std::shared_ptr<EMorvaneError>, const char*> cases[] = {
      {std::make_shared<EFOpenError>("m"), "EFOpenError"},
      {std::make_shared<EEncodingError>("m"), "EEncodingError"},
      {std::make_shared<EFCreateError>("m"), "EFCreateError"},
      {std::make_shared<EWriteError>("m"), "EWriteError"},
      {std::make_shared<EInvalidCast>("m"), "EInvalidCast"},
      {std::make_shared<EJSONException>("m"), "EJSONException"},
      {std::make_shared<EConvertError>("m"), "EConvertError"},
      {std::make_shared<EOverflow>("m"), "EOverflow"},
      {std::make_shared<EInvalidOp>("m"), "EInvalidOp"},
  };
  for (const auto& [error, name] : cases) {
    // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(error->KindName(), name);
    EXPECT_STREQ(error->what(), "m");
  }
}

}  // namespace
}  // namespace morvane
