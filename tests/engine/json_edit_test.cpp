// Lookups, edits and the object cast on the JSON tree.
#include <gtest/gtest.h>

#include <string>

#include "json/json_layout.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "test_support.h"

namespace morvane {
namespace {

using namespace std::string_literals;

using testing::MustParse;

// All three lookups must agree on the first "a". Once RemovePair takes that pair out, the later
// "a" becomes the first, so the same lookup then gives 2 and the pairs behind it move up one
// index.
TEST(JsonObject, RepeatedNamesAreAllKeptAndLookupsTakeTheFirst) {
  auto doc = MustParse(R"({"a":1,"b":0,"a":2})");
  ASSERT_TRUE(doc);
  TJSONObject* root = AsObject(doc->Root());
  EXPECT_EQ(root->Count(), 3u);
  EXPECT_EQ(root->GetValue("a")->ToJSON(), "1");
  EXPECT_EQ(root->FindValue("a")->ToJSON(), "1");
  EXPECT_EQ(root->GetValueP("a").ToJSON(), "1");

  // RemovePair hands the pair back in an optional, so the name and value can still be read after
  // the object has let go of them.
  std::optional<TJSONPair> removed = root->RemovePair("a");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->JsonString().Text(), "a");
  EXPECT_EQ(removed->JsonValue()->ToJSON(), "1");
  EXPECT_EQ(root->Count(), 2u);
  EXPECT_EQ(root->GetValue("a")->ToJSON(), "2");
  EXPECT_EQ(root->ToJSON(), R"({"b":0,"a":2})");
  EXPECT_EQ(root->GetPair(0).JsonString().Text(), "b");
  EXPECT_EQ(root->GetPair(1).JsonString().Text(), "a");
}

// The false result is the only sign that nothing matched. Asking for "A" shows that names are
// compared with case, so "a" stays.
TEST(JsonObject, RemovePairOfAnAbsentNameChangesNothing) {
  auto doc = MustParse(R"({"a":1,"b":2})");
  ASSERT_TRUE(doc);
  TJSONObject* root = AsObject(doc->Root());
  EXPECT_FALSE(root->RemovePair("c").has_value());
  EXPECT_FALSE(root->RemovePair("A").has_value());
  EXPECT_EQ(root->ToJSON(), R"({"a":1,"b":2})");
}

// A value taken out with its pair stays whole, nested array included, and can be hung under
// another object of the same document. This is how a subtree is moved: remove first, then add
// under the new name.
TEST(JsonObject, RemovedValueCanBeAddedElsewhere) {
  auto doc = MustParse(R"({"from":{"x":[1,2]},"to":{}})");
  ASSERT_TRUE(doc);
  TJSONObject* root = AsObject(doc->Root());
  std::optional<TJSONPair> moved = root->RemovePair("from");
  ASSERT_TRUE(moved.has_value());
  AsObject(root->GetValue("to"))->AddPair("here", moved->JsonValue());
  EXPECT_EQ(root->ToJSON(), R"({"to":{"here":{"x":[1,2]}}})");
}

// Pairs go in at the end in call order, with no check for a name already there. Two of the eight
// calls add nothing and raise nothing, which leaves the count at 6.
TEST(JsonObject, AddPairAppendsAndIgnoresEmptyNameOrNoValue) {
  TJSONDocument doc;
  TJSONObject* object = doc.CreateObject();
  EXPECT_EQ(object->ToJSON(), "{}");
  object->AddPair("a", doc.CreateNumber(1));
  object->AddPair("", doc.CreateNumber(2));
  object->AddPair("b", nullptr);
  object->AddPair("a", doc.CreateString("x/y"));
  // AddPair returns something AddPair can be called on again, and the chained pairs land in the
  // same object.
  object->AddPair("t", doc.CreateTrue())
      .AddPair("f", doc.CreateFalse())
      .AddPair("n", doc.CreateNull());
  object->AddPair("e\xC3\xA9", doc.CreateArray());
  EXPECT_EQ(object->Count(), 6u);
  EXPECT_EQ(object->ToJSON(), R"({"a":1,"a":"x\/y","t":true,"f":false,"n":null,"e\u00E9":[]})");
  EXPECT_EQ(object->GetValue("a")->ToJSON(), "1");
}

// Renaming keeps the pair's position and value. Only the first "p" changes, so the one holding 4
// keeps its name, and a name that is absent gives false and leaves the tree alone.
TEST(JsonObject, RenamePairRenamesTheFirstWhereItStands) {
  auto doc = MustParse(R"({"a":1,"p":2,"b":3,"p":4})");
  ASSERT_TRUE(doc);
  TJSONObject* root = AsObject(doc->Root());
  EXPECT_TRUE(root->RenamePair("p", "q"));
  EXPECT_FALSE(root->RenamePair("z", "q"));
  EXPECT_EQ(root->ToJSON(), R"({"a":1,"q":2,"b":3,"p":4})");
  EXPECT_EQ(root->GetValue("q")->ToJSON(), "2");
}

// Only an object is searched by name. An array holding "curve" and a string equal to it both give
// null rather than a match, so a caller may look up a name without first checking the kind of
// value.
TEST(JsonLookup, FindValueGoesByKindOfValue) {
  auto doc = MustParse(R"({"obj":{"curve":1,"curve":2},"arr":["curve"],"num":5,"str":"curve"})");
  ASSERT_TRUE(doc);
  TJSONObject* root = AsObject(doc->Root());
  EXPECT_EQ(root->GetValue("obj")->FindValue("curve")->ToJSON(), "1");
  EXPECT_EQ(root->GetValue("arr")->FindValue("curve"), nullptr);
  EXPECT_EQ(root->GetValue("num")->FindValue("curve"), nullptr);
  EXPECT_EQ(root->GetValue("str")->FindValue("curve"), nullptr);
  EXPECT_EQ(root->GetValue("obj")->FindValue("Curve"), nullptr);
  // The two checks below compare addresses: the lookup must give back the very value it was called
  // on, even for a number, which has no pairs.
  TJSONValue* num = root->GetValue("num");
  EXPECT_EQ(num->FindValue(""), num);
  EXPECT_EQ(&num->GetValueP(""), num);
}

// Where FindValue gives null, GetValueP raises, and the message is the same whether the name is
// missing from an object or the value is an array or a string. The failed lookups leave the tree
// unchanged.
TEST(JsonLookup, GetValuePRaisesNamingThePath) {
  auto doc = MustParse(R"({"a":{},"b":[],"c":"s"})");
  ASSERT_TRUE(doc);
  TJSONObject* root = AsObject(doc->Root());
  EXPECT_THROW_MSG(root->GetValueP("name"), EJSONException, "Value 'name' not found");
  EXPECT_THROW_MSG(root->GetValue("a")->GetValueP("attachments"), EJSONException,
                   "Value 'attachments' not found");
  EXPECT_THROW_MSG(root->GetValue("b")->GetValueP("name"), EJSONException,
                   "Value 'name' not found");
  EXPECT_THROW_MSG(root->GetValue("c")->GetValueP("name"), EJSONException,
                   "Value 'name' not found");
  EXPECT_EQ(root->ToJSON(), R"({"a":{},"b":[],"c":"s"})");
}

// A null pointer passes through as null, so the result of a lookup that found nothing can be cast
// without a check. JSON's own null is different: it is a value of the tree and is refused like the
// other kinds.
TEST(JsonCast, OnlyObjectsAndNothingPass) {
  EXPECT_EQ(AsObject(nullptr), nullptr);
  auto doc = MustParse(R"({"o":{}})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(AsObject(doc->Root()), doc->Root());
  const char* notObjects[] = {"[]", "[1]", "\"s\"", "1", "true", "false", "null"};
  for (const char* text : notObjects) {
    SCOPED_TRACE(text);
    auto other = MustParse(text);
    ASSERT_TRUE(other);
    EXPECT_THROW_MSG(AsObject(other->Root()), EInvalidCast, "Invalid class typecast");
  }
}

// A number made from an int and one made from text share a class, so code that goes by class name
// need not know how the number was made.
TEST(JsonDocument, MadeValuesHaveTheirClassNames) {
  TJSONDocument doc;
  const std::pair<TJSONValue*, const char*> cases[] = {
      {doc.CreateObject(), "TJSONObject"},        {doc.CreateArray(), "TJSONArray"},
      {doc.CreateString("s"), "TJSONString"},     {doc.CreateNumber(1), "TJSONNumber"},
      {doc.CreateNumberText("2"), "TJSONNumber"}, {doc.CreateTrue(), "TJSONTrue"},
      {doc.CreateFalse(), "TJSONFalse"},          {doc.CreateNull(), "TJSONNull"},
  };
  for (const auto& [value, name] : cases) {
    SCOPED_TRACE(name);
    // This has to be an ASSERT, since the next line calls through the pointer.
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->ClassName(), name);
  }
}

TEST(JsonDocument, CreatedStringsAreWrittenInOutputForm) {
  TJSONDocument doc;
  // Characters above U+FFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten
  // bits give D83D and lower ten DE00. The zero byte case needs the s suffix, as a plain literal
  // would end at that byte and give an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b", R"("a\/b")"},
      {"\t\"\\", R"("\t\"\\")"},
      {"\xE4\xB8\xAD", R"("\u4E2D")"},
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
      {"\0"s, R"("\u0000")"},
      {"", R"("")"},
  };
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(written);
    TJSONString* string = doc.CreateString(text);
    EXPECT_EQ(string->ToJSON(), written);
    // Escaping belongs to the output alone: Text and Value both give the characters as they were
    // passed in.
    EXPECT_EQ(string->Text(), text);
    EXPECT_EQ(string->Value(), text);
  }
}

TEST(JsonDocument, KeptTextOutlivesTheOriginal) {
  TJSONDocument doc;
  std::string_view kept;
  {
    std::string temporary = "temporary text";
    kept = doc.Keep(temporary);
    // Overwriting the characters at the same length, before the string is destroyed, makes a view
    // that still pointed into it read as x's instead of passing by luck.
    temporary.assign(temporary.size(), 'x');
  }
  EXPECT_EQ(kept, "temporary text");
}

// A scratch document is emptied and filled again for one piece of work after
// another: the memory it took is used again, and what is made after a
// recycle is whole however much the work before it held.
TEST(JsonDocument, ARecycledDocumentUsesItsMemoryAgain) {
  TJSONDocument doc;
  // Each key takes an object, a number and a 40-character string, so the memory needed grows with
  // keys, while the letter tells one round's text from another's. The array returned may be used
  // only until the next Recycle.
  auto fill = [&doc](int keys, char letter) {
    TJSONArray* array = doc.CreateArray();
    for (int i = 0; i < keys; ++i) {
      TJSONObject* key = doc.CreateObject();
      key->AddPair("time", doc.CreateNumber(i));
      key->AddPair("name", doc.CreateString(std::string(40, letter)));
      array->AddElement(key);
    }
    return array;
  };
  fill(200000, 'a');  // several blocks, one larger than the first
  // Measured after the first large fill, this is the mark that the later rounds are held to.
  const std::size_t taken = JsonLayout::ArenaBytes(doc);
  for (int round = 0; round < 3; ++round) {
    JsonLayout::Recycle(doc);
    EXPECT_EQ(doc.Root(), nullptr);
    // The letters run b, c, d, all of one length, so each round needs as much memory as the first
    // fill, and text left over from an earlier round would show in the last element.
    TJSONArray* array = fill(200000, static_cast<char>('b' + round));
    EXPECT_EQ(JsonLayout::ArenaBytes(doc), taken) << "round " << round;
    ASSERT_EQ(array->Count(), 200000u);
    EXPECT_EQ(array->Items(199999)->ToJSON(),
              "{\"time\":199999,\"name\":\"" + std::string(40, 'b' + round) + "\"}");
  }
  // Less work after a recycle takes nothing new either; more takes what the
  // kept blocks cannot hold.
  JsonLayout::Recycle(doc);
  fill(1000, 'x');
  EXPECT_EQ(JsonLayout::ArenaBytes(doc), taken);
  JsonLayout::Recycle(doc);
  // Twice the keys of the first fill cannot fit in the blocks kept from it, so here the total has
  // to grow.
  fill(400000, 'y');
  EXPECT_GT(JsonLayout::ArenaBytes(doc), taken);
}

}  // namespace
}  // namespace morvane
