// Helpers shared by the engine tests: error checks, a scratch folder, and
// small shortcuts from JSON text to JSON text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "raised.h"
#include "scratch.h"

namespace morvane {

// How test failures show the rollback's results.
std::ostream& operator<<(std::ostream& os, RollbackOutcome outcome);
std::ostream& operator<<(std::ostream& os, const SpineVersion& version);
std::ostream& operator<<(std::ostream& os, const RollbackWarnings& warnings);
inline std::ostream& operator<<(std::ostream& os, const ParseError& error) {
  return os << "line " << error.line << ", column " << error.column << ": " << error.reason;
}

}  // namespace morvane

namespace morvane::testing {

// Runs body and checks that it raises exactly the error kind Kind with
// exactly the message text.
template <class Kind, class Body>
void ExpectThrowMsg(Body&& body, const std::string& message, const char* where) {
  SCOPED_TRACE(where);
  const std::string expected = std::string(Kind("").KindName()) + " \"" + message + "\"";
  try {
    body();
    ADD_FAILURE() << "nothing was raised; expected " << expected;
  } catch (const Kind& e) {
    EXPECT_EQ(std::string(e.what()), message);
  } catch (const EMorvaneError& e) {
    ADD_FAILURE() << "raised " << e.KindName() << " \"" << e.what() << "\"; expected " << expected;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "raised " << typeid(e).name() << " \"" << e.what() << "\"; expected "
                  << expected;
  }
}

#define MORVANE_STR2(x) #x
#define MORVANE_STR(x) MORVANE_STR2(x)
#define EXPECT_THROW_MSG(statement, Kind, message)                                \
  ::morvane::testing::ExpectThrowMsg<Kind>([&] { (void)(statement); }, (message), \
                                           __FILE__ ":" MORVANE_STR(__LINE__) ": " #statement)

using testsupport::Raised;
using testsupport::RaisedBy;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

// A file of tests/fixtures.
std::string FixturePath(std::string_view name);
std::string ReadFixture(std::string_view name);

// Parses text (plain mode) and fails the test when it is refused.
TJSONDocumentPtr MustParse(std::string text);
// ToJSON of what the text parses to, or "<refused>".
std::string Reformat(std::string text);
// Parses an object, runs the 3.8 -> 3.7 stage on it and gives its ToJSON.
std::string RollSkeleton(std::string text);
// Parses an object, runs RollbackKeyframe with the timeline name and gives
// the keyframe's ToJSON.
std::string RollKeyframe(std::string keyframe, std::string_view timeline);

}  // namespace morvane::testing
