// The 4.0, 4.1 and 4.2 binary forms: a tree written and read back is the
// same tree, every truncation and hostile byte string is refused with
// EBinaryError, and a tree its JSON reader would refuse is refused with
// EJSONException naming the member. (The official readers check the bytes
// in tests/runtime/test/binary-4x.test.mjs.)
#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <limits>
#include <string>

#include "binary/binary_io.h"
#include "binary/skel.h"
#include "morvane/errors.h"
#include "test_support.h"

namespace morvane::binary {
namespace {

// The span borrows the string's storage and copies nothing, so the string must live until the
// reader is done with it. A temporary inside the same call expression is fine, because it lasts to
// the end of the full statement; keeping the span past that would leave it dangling.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The first place two trees differ, or empty: objects as sets of members
// (the reader writes them in the binary's order), numbers as 32-bit floats
// (the binary holds nothing finer).
std::string Difference(TJSONValue* a, TJSONValue* b, const std::string& at) {
  // Numbers are settled before the kinds are compared, and by value instead of by text, so 1 and
  // 1.0 agree even though their spellings differ. The first tree is the expected one and the
  // second the one read back, which fixes the wording "b instead of a" in each message.
  if (a->IsNumber() && b->IsNumber()) {
    // Reads the number from its own JSON text, which is held by the string class that numbers
    // share, hence the cast. Text that from_chars can't turn into a double leaves d at 0.
    const auto value = [](TJSONValue* v) {
      const std::string_view text = static_cast<TJSONString*>(v)->Text();
      double d = 0;
      std::from_chars(text.data(), text.data() + text.size(), d);
      // Narrowing to float drops the digits a 32-bit value can't hold: 0.1 and 0.10000000149011612
      // become the same float and compare equal.
      return static_cast<float>(d);
    };
    return value(a) == value(b) ? "" : at + ": " + b->ToJSON() + " instead of " + a->ToJSON();
  }
  // From here on both trees have the same kind. The casts below test only a and then treat b
  // alike, so this check has to stay ahead of them.
  if (a->Kind() != b->Kind()) return at + ": " + b->ToJSON() + " instead of " + a->ToJSON();
  if (a->IsObject()) {
    auto* x = AsObject(a);
    auto* y = AsObject(b);
    // Looks each member of the first tree up by name in the second, so the order of members plays
    // no part. The path grows by ".name" on the way down, and the first difference found ends the
    // whole walk.
    for (const TJSONPair& pair : *x) {
      const std::string name(pair.JsonString().Text());
      TJSONValue* other = y->GetValue(name);
      if (other == nullptr) return at + "." + name + ": missing";
      if (std::string d = Difference(pair.JsonValue(), other, at + "." + name); !d.empty())
        return d;
    }
    // The second pass goes the other way, because the first can't see a member that only b has.
    // Shared members were already compared above, so presence is enough here.
    for (const TJSONPair& pair : *y)
      if (x->GetValue(pair.JsonString().Text()) == nullptr)
        return at + "." + std::string(pair.JsonString().Text()) + ": not in the original";
    return "";
  }
  if (a->IsArray()) {
    auto* x = static_cast<TJSONArray*>(a);
    auto* y = static_cast<TJSONArray*>(b);
    // Unlike objects, arrays are compared by position. The counts must agree first, or the loop
    // over x could index past the end of y.
    if (x->Count() != y->Count())
      return at + ": " + std::to_string(y->Count()) + " items instead of " +
             std::to_string(x->Count());
    // The path gets the index in brackets, so a difference deep in a tree reads like
    // "root.bones[2].x".
    for (std::size_t i = 0; i < x->Count(); ++i)
      if (std::string d = Difference(x->Items(i), y->Items(i), at + "[" + std::to_string(i) + "]");
          !d.empty())
        return d;
    return "";
  }
  // What is left has no children and is not a number: strings, booleans and null. Their JSON text
  // decides.
  return a->ToJSON() == b->ToJSON() ? "" : at + ": " + b->ToJSON() + " instead of " + a->ToJSON();
}

// Pairs a JSON fixture with the form it is to be written in. The round trip, the truncation test
// and the trailing byte test each run over the whole table, so a row added here is covered by all
// three.
struct FormCase {
  const char* fixture;
  Form form;
};
const FormCase kForms[] = {
    {"binary/skel40.json", Form::Spine40},
    {"binary/skel41.json", Form::Spine41},
    {"binary/skel42.json", Form::Spine42},
};

// Returns the fixture's binary bytes as a string of their own; the parsed document is dropped on
// return. The fixture's root has to be an object, since it is dereferenced unchecked.
std::string Written(const FormCase& c) {
  const TJSONDocumentPtr doc = testing::MustParse(testing::ReadFixture(c.fixture));
  return WriteSkel(*AsObject(doc->Root()), c.form);
}

// Each fixture holds every member its form writes, each away from its
// default, so a member lost or misplaced either way shows here.
TEST(Binary4x, EveryMemberComesBackAsItWasWritten) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.fixture);
    const TJSONDocumentPtr original = testing::MustParse(testing::ReadFixture(c.fixture));
    const std::string bytes = WriteSkel(*AsObject(original->Root()), c.form);
    // The span points into the local bytes, which also serve as the expected value of the second
    // write below, so they are kept in a named variable.
    const TJSONDocumentPtr back = ReadSkel(Bytes(bytes));
    // The original goes first so that a failure reads "what came back instead of what was
    // written". Difference overlooks member order and digits finer than a float; the byte
    // comparison after it is stricter and catches a reader that loses an order the binary depends
    // on.
    EXPECT_EQ(Difference(original->Root(), back->Root(), "root"), "");
    // And what was read is written to the same bytes.
    EXPECT_EQ(WriteSkel(*AsObject(back->Root()), c.form), bytes);
  }
}

// The reader holds each animation as its compact text, which the writer
// reads into a scratch document emptied after each one: names only the
// animations hold (escaped ones decoded there) must still be written right.
TEST(Binary4x, AnimationsReadBackAreWrittenToTheSameBytes) {
  // The raw string leaves the backslashes for the JSON parser, so the first name is fi"rst with a
  // real quote in it. Animation "three" uses that name again after "two" has been through, so a
  // name remembered from the emptied scratch document would give wrong bytes here.
  const TJSONDocumentPtr doc = testing::MustParse(
      R"({"skeleton":{"spine":"4.2.43"},"bones":[{"name":"root"}],
          "slots":[{"name":"s","bone":"root"}],
          "animations":{
            "one":{"slots":{"s":{"attachment":[{"name":"fi\"rst"},{"time":1,"name":"sec\tond"}]}}},
            "two":{"slots":{"s":{"attachment":[{"name":"th\"ird"},{"time":1,"name":"fou\trth"}]}}},
            "three":{"slots":{"s":{"attachment":[{"name":"fi\"rst"},{"time":2,"name":"fifth"}]}}}}})");
  const std::string bytes = WriteSkel(*AsObject(doc->Root()), Form::Spine42);
  const TJSONDocumentPtr back = ReadSkel(Bytes(bytes));
  // Written before anything else reads the animations, which would expand them.
  EXPECT_EQ(WriteSkel(*AsObject(back->Root()), Form::Spine42), bytes);
  // This comes last because comparing the trees walks into the animations. Moved above the byte
  // check, it would expand them and the write from compact text would no longer be what is tested.
  EXPECT_EQ(Difference(AsObject(doc->Root())->GetValue("animations"),
                       AsObject(back->Root())->GetValue("animations"), "animations"),
            "");
}

// A file may name a slot (a bone, a constraint) twice where the JSON form
// has one member for it: a skin's attachments, an animation's timelines.
// What both hold comes back in one member, the first; a name never seen
// before still makes a member of its own, the empty one too.
TEST(Binary4x, ANameGivenTwiceReadsIntoOneMember) {
  // Slot "s" comes twice in the skin with the empty name between, and slot "t" twice in the
  // animation with "s" between. The repeats are not neighbours, so comparing a name only with the
  // one before it would not be enough to merge them. The test counts on the parser keeping both
  // members of a repeated name for the writer to see.
  const std::string json =
      R"({"skeleton":{"spine":"4.2.43"},"bones":[{"name":"root"}],)"
      R"("slots":[{"name":"s","bone":"root"},{"name":"","bone":"root"},{"name":"t","bone":"root"}],)"
      R"("skins":[{"name":"default","attachments":{"s":{"a":{"width":1,"height":1}},)"
      R"("":{"c":{"width":1,"height":1}},"s":{"b":{"width":2,"height":2}}}}],)"
      R"("animations":{"run":{"slots":{"t":{"rgba":[{"color":"ff0000ff"}]},)"
      R"("s":{"rgba":[{"color":"00ff00ff"}]},"t":{"alpha":[{"value":0.2}]}}}}})";
  const TJSONDocumentPtr doc = testing::MustParse(json);
  // The written bytes are a temporary that is gone after this statement, while the tree is used
  // further down, so the checks also rely on the tree not pointing into those bytes.
  const TJSONDocumentPtr back = ReadSkel(Bytes(WriteSkel(*AsObject(doc->Root()), Form::Spine42)));
  TJSONObject& root = *AsObject(back->Root());
  // Compared as text and not with Difference, because here the order matters: "b" must join "a"
  // inside the first "s", ahead of the member with the empty name, and not open a second "s"
  // behind it.
  EXPECT_EQ(root.GetValueP("skins").ToJSON(),
            R"([{"name":"default","attachments":{"s":{"a":{"width":1,"height":1},)"
            R"("b":{"width":2,"height":2}},"":{"c":{"width":1,"height":1}}}}])");
  // "t" keeps its first place and collects both its rgba and its alpha timeline, with "s" after
  // it. The text also pins how the number is printed: 0.2 must come back as 0.2, not as a longer
  // expansion of the stored value.
  EXPECT_EQ(root.GetValueP("animations").ToJSON(),
            R"({"run":{"slots":{"t":{"rgba":[{"color":"ff0000ff"}],"alpha":[{"value":0.2}]},)"
            R"("s":{"rgba":[{"color":"00ff00ff"}]}}}})");
}

// 4.0 and 4.1 name a linked mesh's skin, which may come after it: found
// by its name among all the skins once they are read.
TEST(Binary4x, ALinkedMeshFindsItsSkinByName) {
  // Skin "a" links to "c" first and to "b" second, while the file lists "b" before "c", so pairing
  // links with skins in order of appearance would swap them. Both targets hold the same mesh "m",
  // which leaves the link's own "skin" member as the only place where a wrong match shows.
  const TJSONDocumentPtr doc = testing::MustParse(
      R"({"skeleton":{"spine":"4.1.20"},"bones":[{"name":"root"}],)"
      R"("slots":[{"name":"s","bone":"root"}],"skins":[)"
      R"({"name":"a","attachments":{"s":{"l":{"type":"linkedmesh","parent":"m","skin":"c"},)"
      R"("k":{"type":"linkedmesh","parent":"m","skin":"b"}}}},)"
      R"({"name":"b","attachments":{"s":{"m":{"type":"mesh","uvs":[0,0,1,0,0,1],)"
      R"("triangles":[0,1,2],"vertices":[0,0,1,0,0,1],"hull":3}}}},)"
      R"({"name":"c","attachments":{"s":{"m":{"type":"mesh","uvs":[0,0,1,0,0,1],)"
      R"("triangles":[0,1,2],"vertices":[0,0,1,0,0,1],"hull":3}}}}]})");
  // One tree is written in both forms, since both store the skin by name. In 4.2 it is stored as
  // an index, which the hostile cases below exercise.
  for (const Form form : {Form::Spine40, Form::Spine41}) {
    SCOPED_TRACE(static_cast<int>(form));
    const TJSONDocumentPtr back = ReadSkel(Bytes(WriteSkel(*AsObject(doc->Root()), form)));
    // Only the skins are compared. The tree says 4.1.20, so its 4.0 form carries a different
    // version text and the skeleton member would rightly differ.
    EXPECT_EQ(Difference(&AsObject(doc->Root())->GetValueP("skins"),
                         &AsObject(back->Root())->GetValueP("skins"), "skins"),
              "");
  }
}

// The hash text has 11 base64 digits and no padding: 11 times 6 gives 66 bits, enough for the 64
// bits of the 8 header bytes. The test checks the bytes at the very start of the file, then that
// reading them gives back the same 11 characters.
TEST(Binary4x, TheHashIsTheJsonBase64OfTheHeaderBytes) {
  const TJSONDocumentPtr doc = testing::MustParse(
      R"({"skeleton":{"hash":"dr3Kr/vMgPA","spine":"4.2.43"},"bones":[{"name":"root"}]})");
  const std::string bytes = WriteSkel(*AsObject(doc->Root()), Form::Spine42);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x76\xbd\xca\xaf\xfb\xcc\x80\xf0", 8));
  const TJSONDocumentPtr back = ReadSkel(Bytes(bytes));
  EXPECT_EQ(back->Root()->GetValueP("skeleton").GetValueP("hash").Value(), "dr3Kr/vMgPA");

  // A hash that is not 8 bytes of base64 becomes none (8 zero bytes).
  for (const char* hash : {"", "not base64!", "dr3Kr/vMgPAxx"}) {
    // The last two texts fail for different reasons: "not base64!" has the right 11 characters but
    // includes a space and an exclamation mark, which are not base64 digits, and the other has 13
    // characters, two more than 8 bytes take.
    const TJSONDocumentPtr odd = testing::MustParse(std::string(R"({"skeleton":{"hash":")") + hash +
                                                    R"(","spine":"4.1.54"}})");
    const std::string written = WriteSkel(*AsObject(odd->Root()), Form::Spine41);
    // The expected value is built from a count and a character because a string made from a plain
    // literal would stop at its first zero byte and be empty.
    EXPECT_EQ(written.substr(0, 8), std::string(8, '\0')) << hash;
    // A null result means the reader leaves the member out altogether instead of giving an empty
    // hash.
    EXPECT_EQ(ReadSkel(Bytes(written))->Root()->GetValueP("skeleton").FindValue("hash"), nullptr);
  }
}

// The header's version tells the form, so it is the tree's only when that
// is of the form's major.minor.
TEST(Binary4x, TheVersionWrittenIsOfTheForm) {
  // The spine field is JSON source text pasted into the tree as it stands. That is why the strings
  // carry their own quotes and one row can be a bare null.
  struct Case {
    const char* spine;
    Form form;
    const char* written;
  };
  // The first two rows keep the tree's text, suffix included. 4.2.43 in the 4.0 form is replaced
  // by "4.0", and null gives the form's bare "4.2". The 4.10.1 row guards against a plain prefix
  // test: it begins with "4.1", yet its minor number is 10, so "4.1" is written instead.
  const Case cases[] = {
      {R"("4.2.43")", Form::Spine42, "4.2.43"}, {R"("4.1.54-beta")", Form::Spine41, "4.1.54-beta"},
      {R"("4.2.43")", Form::Spine40, "4.0"},    {R"("4.10.1")", Form::Spine41, "4.1"},
      {"null", Form::Spine42, "4.2"},
  };
  for (const Case& c : cases) {
    const TJSONDocumentPtr doc =
        testing::MustParse(std::string(R"({"skeleton":{"spine":)") + c.spine + "}}");
    const std::string bytes = WriteSkel(*AsObject(doc->Root()), c.form);
    // Only the header is read, as the version text is all this test needs.
    EXPECT_EQ(ReadHeader(Bytes(bytes)).versionText, c.written) << c.spine;
  }
}

// Every cut of a whole file ends somewhere a reader needs more bytes.
TEST(Binary4x, EveryTruncationIsRefused) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.fixture);
    const std::string bytes = Written(c);
    // Runs from the empty file up to one byte short of the whole. The full length is left out
    // because it is a valid file.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      // The cut is a string of its own, not a shorter span over the full bytes, so a reader that
      // runs past the end does not find the rest of the real file there.
      const std::string cut = bytes.substr(0, size);
      EXPECT_THROW(ReadSkel(Bytes(cut)), EBinaryError) << "cut at " << size;
    }
  }
}

// A 4.x file: the header (hash, version, x, y, width, height, 4.2's
// reference scale, no editor data), then what body writes; body marks where
// the fault it writes starts. Padding after it keeps the counts before the
// fault within the bytes left, so the fault itself is what is refused.
struct Hostile {
  // The complete file, header first, as handed to the reader.
  std::string bytes;
  // Where the reader's error must point, counted from the start of the file. It stays 0 unless the
  // body marks a place.
  std::size_t offset = 0;
};
Hostile File(Form form, const std::function<void(Output&, std::size_t&)>& body, bool pad = true) {
  Output out;
  out.Int(1);
  out.Int(2);
  // The reader learns the form from this text, so it has to agree with the layout the body writes,
  // or the fault would be read under another form's rules.
  out.String(form == Form::Spine42 ? "4.2.43" : form == Form::Spine41 ? "4.1.54" : "4.0.64");
  for (int i = 0; i < 4; ++i) out.Float(0);
  if (form == Form::Spine42) out.Float(100);
  out.Bool(false);
  Hostile file;
  // The body receives the offset by reference and the output with the header already in it, so a
  // mark taken there needs no correction for the header's length.
  body(out, file.offset);
  // Cases turn the padding off when a count must exceed what is left, or when the body is a whole
  // file: there the 64 zeros would be bytes after the end, which the reader refuses for a reason
  // of their own.
  if (pad) out.Bytes().append(64, '\0');
  file.bytes = out.Take();
  return file;
}

// A root bone and, with slot, a slot "s" on it, then no constraints.
void SetupOf(Output& out, Form form, bool slot) {
  // One bone, the root. It has no parent field; the case with a second bone shows the parent index
  // that later bones carry after their name.
  out.Varint(1);
  out.String("root");
  for (const float v : {0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 0.f}) out.Float(v);
  // 4.2 stores the inheritance mode as a byte and the older forms as a varint. For 0 both come out
  // as one zero byte, but the split keeps the helper true to each layout.
  if (form == Form::Spine42)
    out.Byte(0);
  else
    out.Varint(0);
  out.Bool(false);
  out.Varint(slot ? 1 : 0);
  if (slot) {
    out.String("s");
    out.Varint(0);
    out.Int(-1);
    out.Int(-1);
    // A reference into the string table, where 0 means none and n means the nth entry. That is why
    // the cases below write 1 for "x" and 2 for "p" after a table of those two.
    out.Varint(0);
    out.Varint(0);
  }
  // One empty count for each kind of constraint: four in 4.2, three in the older forms. One too
  // many or too few would shift everything written after it.
  for (int i = 0; i < (form == Form::Spine42 ? 4 : 3); ++i) out.Varint(0);
}

// No skins and no events, then an animation "a" starting its slot
// timelines (timelines: whether any) and its bone timelines.
void AnimationStart(Output& out, bool slotTimeline) {
  // The three zeros are the default skin's slot count, the number of other skins and the number of
  // events; the 1 after them is the number of animations.
  out.Varint(0);
  out.Varint(0);
  out.Varint(0);
  out.Varint(1);
  out.String("a");
  out.Varint(1);
  out.Varint(slotTimeline ? 1 : 0);
  // Leaves the output just before a timeline's type byte, for slot 0 with one timeline, so the
  // setup must have been written with its slot. Without a slot timeline, the next value the caller
  // writes is the count of bones that have timelines.
  if (slotTimeline) {
    out.Varint(0);
    out.Varint(1);
  }
}

// Each case is sound up to one marked spot, and the reader must not only refuse the file but
// report that very offset. Changing which field a check reports, or checking later in the read,
// breaks these cases even if the file is still refused.
TEST(Binary4x, HostileBytesAreRefusedWhereTheyStand) {
  struct Case {
    const char* name;
    Hostile file;
  };
  // Takes the number of bytes written so far, which is the offset of the next value. It must
  // therefore be called right before the faulty value is written, not after it.
  const auto mark = [](Output& out, std::size_t& at) { at = out.Bytes().size(); };
  const Case cases[] = {
      {"a string count larger than the bytes left", File(
                                                        Form::Spine42,
                                                        [&](Output& out, std::size_t& at) {
                                                          // The count itself is to be blamed, not the place
                                                          // where the strings run out: a million entries can't
                                                          // fit in the nothing that follows, so the reader has
                                                          // to refuse before it sizes anything by the count.
                                                          mark(out, at);
                                                          out.Varint(1000000);
                                                        },
                                                        false)},
      {"a bone count larger than the bytes left", File(
                                                      Form::Spine42,
                                                      [&](Output& out, std::size_t& at) {
                                                        out.Varint(0);
                                                        mark(out, at);
                                                        out.Varint(1000);
                                                      },
                                                      false)},
      {"a bone's parent out of range", File(Form::Spine42,
                                            [&](Output& out, std::size_t& at) {
                                              out.Varint(0);
                                              out.Varint(2);
                                              out.String("root");
                                              for (int i = 0; i < 8; ++i) out.Float(1);
                                              out.Byte(0);
                                              out.Bool(false);
                                              out.String("b");
                                              // Only the root, bone 0, has been read by now, so 7
                                              // names no bone. The offset is that of the index,
                                              // past the bone's name.
                                              mark(out, at);
                                              out.Varint(7);
                                            })},
      {"a slot's bone out of range", File(Form::Spine41,
                                          [&](Output& out, std::size_t& at) {
                                            out.Varint(0);
                                            out.Varint(1);
                                            out.String("root");
                                            for (int i = 0; i < 8; ++i) out.Float(1);
                                            out.Varint(0);
                                            out.Bool(false);
                                            out.Varint(1);
                                            out.String("s");
                                            mark(out, at);
                                            out.Varint(3);
                                          })},
      {"an inheritance mode past the known ones", File(Form::Spine40,
                                                       [&](Output& out, std::size_t& at) {
                                                         out.Varint(0);
                                                         out.Varint(1);
                                                         out.String("root");
                                                         for (int i = 0; i < 8; ++i) out.Float(1);
                                                         mark(out, at);
                                                         out.Varint(5);
                                                       })},
      {"an unknown attachment type (4.2, in its flags)",
       File(Form::Spine42,
            [&](Output& out, std::size_t& at) {
              out.Varint(1);
              out.String("x");
              SetupOf(out, Form::Spine42, true);
              out.Varint(1);  // the default skin: slot 0, one attachment "x"
              out.Varint(0);
              out.Varint(1);
              out.Varint(1);
              // In 4.2 the type shares one byte with the flags and comes straight after the
              // attachment's key. The cases below use 0 for a region and 3 for a linked mesh in
              // that byte; 7 is no type.
              mark(out, at);
              out.Byte(7);
            })},
      {"an unknown attachment type (4.1)", File(Form::Spine41,
                                                [&](Output& out, std::size_t& at) {
                                                  out.Varint(1);
                                                  out.String("x");
                                                  SetupOf(out, Form::Spine41, true);
                                                  out.Varint(1);
                                                  out.Varint(0);
                                                  out.Varint(1);
                                                  out.Varint(1);
                                                  out.Varint(0);  // its own name: none
                                                  // In 4.1 the attachment's own name comes before its
                                                  // type whether or not there is one, so the fault
                                                  // lies one value later than in 4.2.
                                                  mark(out, at);
                                                  out.Byte(9);
                                                })},
      {"a string reference past the table", File(Form::Spine42,
                                                 [&](Output& out, std::size_t& at) {
                                                   out.Varint(0);
                                                   out.Varint(1);
                                                   out.String("root");
                                                   for (int i = 0; i < 8; ++i) out.Float(1);
                                                   out.Byte(0);
                                                   out.Bool(false);
                                                   out.Varint(1);
                                                   out.String("s");
                                                   out.Varint(0);
                                                   out.Int(-1);
                                                   out.Int(-1);
                                                   // The string table of this file is empty, so 0 is
                                                   // the only reference it allows and 4 is past its
                                                   // end.
                                                   mark(out, at);
                                                   out.Varint(4);
                                                 })},
      {"a string reference below 0 (a five-byte varint)",
       File(Form::Spine42,
            [&](Output& out, std::size_t& at) {
              out.Varint(0);
              out.Varint(1);
              out.String("root");
              for (int i = 0; i < 8; ++i) out.Float(1);
              out.Byte(0);
              out.Bool(false);
              out.Varint(1);
              out.String("s");
              out.Varint(0);
              out.Int(-1);
              out.Int(-1);
              mark(out, at);
              // The smallest 32-bit integer has only its top bit set, and at seven bits a byte
              // that bit lands in the fifth byte. Taken as signed it is negative, so a check
              // against the table's upper end alone would let it through.
              out.Varint(std::numeric_limits<std::int32_t>::min());
            })},
      {"an unknown slot timeline type", File(Form::Spine42,
                                             [&](Output& out, std::size_t& at) {
                                               out.Varint(0);
                                               SetupOf(out, Form::Spine42, true);
                                               AnimationStart(out, true);
                                               mark(out, at);
                                               // Type 5 is a known slot timeline, used in the case
                                               // without keys below; 6 is the value right after it.
                                               out.Byte(6);
                                             })},
      {"an inherit timeline before 4.2", File(Form::Spine41,
                                              [&](Output& out, std::size_t& at) {
                                                out.Varint(0);
                                                SetupOf(out, Form::Spine41, false);
                                                AnimationStart(out, false);
                                                out.Varint(1);  // bone 0, one timeline
                                                out.Varint(0);
                                                out.Varint(1);
                                                // Bone timeline type 10 is known in 4.2 but not
                                                // here, so the reader has to check the type against
                                                // the file's form and not against one list for all.
                                                mark(out, at);
                                                out.Byte(10);
                                              })},
      {"a curve timeline of no keys", File(Form::Spine42,
                                           [&](Output& out, std::size_t& at) {
                                             out.Varint(0);
                                             SetupOf(out, Form::Spine42, true);
                                             AnimationStart(out, true);
                                             out.Byte(5);
                                             // The type is valid, so the mark sits on the key
                                             // count after it. A curve timeline needs a first key
                                             // to start from, which a count of 0 denies.
                                             mark(out, at);
                                             out.Varint(0);
                                           })},
      {"a second slot of one name", File(Form::Spine42,
                                         [&](Output& out, std::size_t& at) {
                                           out.Varint(0);
                                           out.Varint(1);
                                           out.String("root");
                                           for (int i = 0; i < 8; ++i) out.Float(1);
                                           out.Byte(0);
                                           out.Bool(false);
                                           out.Varint(2);
                                           for (int i = 0; i < 2; ++i) {
                                             // The mark is on the second slot's name, and the loop
                                             // stops right after writing it. The repeat must be
                                             // refused as soon as the name is read, before the
                                             // padding is taken for the rest of the slot.
                                             if (i == 1) mark(out, at);
                                             out.String("s");
                                             if (i == 1) break;
                                             out.Varint(0);
                                             out.Int(-1);
                                             out.Int(-1);
                                             out.Varint(0);
                                             out.Varint(0);
                                           }
                                         })},
      {"a linked mesh's skin past the skins (4.2)", File(
                                                        Form::Spine42,
                                                        [&](Output& out, std::size_t& at) {
                                                          out.Varint(2);
                                                          out.String("x");
                                                          out.String("p");
                                                          SetupOf(out, Form::Spine42, true);
                                                          out.Varint(1);  // the default skin: slot
                                                                          // 0, one linked mesh "x"
                                                          out.Varint(0);
                                                          out.Varint(1);
                                                          out.Varint(1);
                                                          out.Byte(3);
                                                          // 4.2 gives the skin as an index, with 0 for the
                                                          // default one. The file is written through to its
                                                          // empty skins, events and animations, so that the
                                                          // link is its only fault even if links are resolved
                                                          // after all skins are read.
                                                          mark(out, at);
                                                          out.Varint(1);  // skin 1: there is only
                                                                          // the default
                                                          out.Varint(2);  // parent "p"
                                                          out.Varint(0);  // no other skins, events
                                                                          // or animations
                                                          out.Varint(0);
                                                          out.Varint(0);
                                                        },
                                                        false)},
      {"a linked mesh whose parent is not in its skin", File(
                                                            Form::Spine42,
                                                            [&](Output& out, std::size_t& at) {
                                                              out.Varint(2);
                                                              out.String("x");
                                                              out.String("p");
                                                              SetupOf(out, Form::Spine42, true);
                                                              out.Varint(
                                                                  1);  // the default skin: slot 0,
                                                                       // one linked mesh "x"
                                                              out.Varint(0);
                                                              out.Varint(1);
                                                              out.Varint(1);
                                                              out.Byte(3);
                                                              // The index 0 is valid, but the default skin holds
                                                              // only "x" and no "p". The error is expected at the
                                                              // start of the link, on the skin index, and not on
                                                              // the parent reference after it.
                                                              mark(out, at);
                                                              out.Varint(
                                                                  0);  // of the default skin, whose
                                                                       // "p" is not there
                                                              out.Varint(2);
                                                              out.Varint(0);
                                                              out.Varint(0);
                                                              out.Varint(0);
                                                            },
                                                            false)},
      {"a deform timeline of a region", File(Form::Spine42,
                                             [&](Output& out, std::size_t& at) {
                                               out.Varint(1);
                                               out.String("x");
                                               SetupOf(out, Form::Spine42, true);
                                               out.Varint(1);  // the default skin: region "x"
                                               out.Varint(0);
                                               out.Varint(1);
                                               out.Varint(1);
                                               out.Byte(0);
                                               // With no flags set, a region in 4.2 comes down to
                                               // these six floats.
                                               for (int i = 0; i < 6; ++i) out.Float(1);
                                               out.Varint(0);  // skins, events
                                               out.Varint(0);
                                               out.Varint(1);
                                               out.String("a");
                                               out.Varint(1);
                                               // Six empty lists come before the deform timelines:
                                               // those of slots, of bones and of the four kinds of
                                               // constraint in 4.2.
                                               for (int i = 0; i < 6; ++i) out.Varint(0);
                                               out.Varint(1);  // skin 0, slot 0, "x"
                                               out.Varint(0);
                                               out.Varint(1);
                                               out.Varint(0);
                                               out.Varint(1);
                                               // The error belongs to the reference to "x", not to
                                               // the timeline type after it: a region has no
                                               // vertices of its own to deform, so the choice of
                                               // attachment is what is wrong.
                                               mark(out, at);
                                               out.Varint(1);
                                               out.Byte(0);
                                             })},
      {"a number that is not finite", File(Form::Spine40,
                                           [&](Output& out, std::size_t& at) {
                                             out.Varint(0);
                                             out.Varint(1);
                                             out.String("root");
                                             mark(out, at);
                                             // This bit pattern is a quiet NaN in 32-bit IEEE 754.
                                             // It is written as an integer of the same width in
                                             // the place of the bone's first float.
                                             out.Int(0x7fc00000);
                                           })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_THROW would not give access to the offset, hence the explicit try. ADD_FAILURE
    // doesn't stop the test, so the remaining cases still run, and an exception of another type is
    // not caught here and fails the test.
    try {
      ReadSkel(Bytes(c.file.bytes));
      ADD_FAILURE() << "read without an error";
    } catch (const EBinaryError& e) {
      EXPECT_EQ(e.Offset(), c.file.offset) << e.what();
    }
  }
}

// A zero byte is added because it is the easiest one to overlook, being what an empty count looks
// like. For a file of N bytes the error must point at offset N, the added byte, which is the new
// size less one.
TEST(Binary4x, BytesAfterTheEndAreRefused) {
  for (const FormCase& c : kForms) {
    const std::string bytes = Written(c) + '\0';
    try {
      ReadSkel(Bytes(bytes));
      ADD_FAILURE() << c.fixture << ": read without an error";
    } catch (const EBinaryError& e) {
      EXPECT_EQ(e.Offset(), bytes.size() - 1) << c.fixture;
    }
  }
}

// What the JSON reader would refuse, and what the binary form cannot hold,
// is refused with the member named.
TEST(Binary4x, TreesTheFormCannotHoldAreRefusedNamingTheMember) {
  // The message is the complete expected text: the path to the member, then the reason. Rewording
  // an error in the writer means changing it here too.
  struct Case {
    const char* tree;
    Form form;
    const char* message;
  };
  // The mesh has 3 vertices, all on its hull, which gives (2 * 3 - 3 - 2) * 3 = 3 indices, while
  // the tree lists 6. The rotate curve needs two control points of two numbers for its single
  // value, so 4, and has 2; the second key is there because a curve runs from one key to the next.
  const Case cases[] = {
      {R"({"bones":[{"name":"root"},{"name":"a","parent":"nobody"}]})", Form::Spine42,
       R"(bones[1].parent: no bone named "nobody")"},
      {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
           "skins":[{"name":"default","attachments":{"s":{"x":{"type":"sprite"}}}}]})",
       Form::Spine41, R"(skins[0].attachments.s.x.type: unknown attachment type "sprite")"},
      {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
           "skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","uvs":[0,0,1,0,1,1],
           "vertices":[0,0,1,0,1,1],"triangles":[0,1,2,0,1,2],"hull":3}}}}]})",
       Form::Spine42,
       "skins[0].attachments.s.m.triangles: 6 indices where the hull and vertices give 3"},
      {R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"ghost":{"rotate":[{}]}}}}})",
       Form::Spine40, R"(animations.a.bones.ghost: no bone named "ghost")"},
      {R"({"bones":[{"name":"root","inherit":"sideways"}]})", Form::Spine42,
       R"(bones[0].inherit: unknown value "sideways")"},
      {R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"root":{"rotate":[
           {"curve":[0.25,0]},{"time":1}]}}}}})",
       Form::Spine42,
       "animations.a.bones.root.rotate[0].curve: 2 numbers where its 1 values need 4"},
      {R"({"events":{"e":{}},"animations":{"a":{"events":[{"name":"f"}]}}})", Form::Spine41,
       R"(animations.a.events[0].name: no event named "f")"},
      {R"({"bones":[{"name":"root","x":"far"}]})", Form::Spine42, "bones[0].x: not a number"},
  };
  for (const Case& c : cases) {
    // The trees are well-formed JSON and parse without complaint. Their faults lie in what the
    // members mean, so it is the writer that must find them.
    const TJSONDocumentPtr doc = testing::MustParse(c.tree);
    testing::ExpectThrowMsg<EJSONException>([&] { WriteSkel(*AsObject(doc->Root()), c.form); },
                                            c.message, c.tree);
  }
}

}  // namespace
}  // namespace morvane::binary
