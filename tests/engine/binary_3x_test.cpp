// The 3.8 and 3.7 binary forms: our fixtures through the writer and back
// through the reader, the bytes where the two forms differ, what the writer
// refuses, and hostile files the reader must refuse without reading past
// their end.
#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <limits>
#include <string>

#include "binary/binary_io.h"
#include "binary/skel.h"
#include "json/json_internal.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "scratch.h"

namespace morvane::binary {
namespace {

using testsupport::ReadBytes;

// Views the string's bytes without copying them, so the string must outlive the span. Callers here
// keep the bytes in a named local, or in the case table, for as long as ReadSkel or ReadHeader
// runs.
std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The check is a non-fatal one: a text that doesn't parse to an object marks the test as failed,
// with at most its first 200 characters in the log, since a fixture can be long.
TJSONDocumentPtr Parse(const std::string& text) {
  TJSONDocumentPtr doc = ParseJSONValue(text);
  EXPECT_TRUE(doc && doc->Root()->IsObject()) << text.substr(0, 200);
  return doc;
}

// The parsed document has to live until WriteSkel returns, because the writer is given a reference
// into its tree. The bytes returned own themselves, so the document may go afterwards.
std::string Write(const std::string& json, Form form) {
  const TJSONDocumentPtr doc = Parse(json);
  return WriteSkel(*AsObject(doc->Root()), form);
}

// Reads the text as a double and narrows it, so two spellings of one 32-bit float compare equal:
// "0.1" and "0.10000000149011612" both give 0.1f. A text that doesn't parse leaves d at 0.
float AsFloat(std::string_view text) {
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return static_cast<float>(d);
}

// Where two trees differ ("" when they hold the same): members in any
// order, numbers as the 32-bit floats the files hold.
std::string Difference(TJSONValue* a, TJSONValue* b, const std::string& path = "") {
  // This comes first because the casts below test only a's kind. Once the kinds are known to
  // match, what holds for a holds for b.
  if (a->Kind() != b->Kind()) return path + ": " + a->ToJSON() + " against " + b->ToJSON();
  if (a->IsNumber()) {
    // A number is held as its text in a TJSONString, which is why Text() can be compared through
    // AsFloat instead of character by character.
    const auto& x = static_cast<TJSONString&>(*a);
    const auto& y = static_cast<TJSONString&>(*b);
    return AsFloat(x.Text()) == AsFloat(y.Text())
               ? ""
               : path + ": " + a->ToJSON() + " against " + b->ToJSON();
  }
  if (a->IsArray()) {
    auto& x = static_cast<TJSONArray&>(*a);
    auto& y = static_cast<TJSONArray&>(*b);
    // The lengths must match before the loop, which indexes both arrays by x's count and would
    // otherwise run past the end of a shorter y.
    if (x.Count() != y.Count())
      return path + ": " + std::to_string(x.Count()) + " items against " +
             std::to_string(y.Count());
    // Stops at the first item that differs and hands its path up. A wrong width in the first skin
    // thus shows as "/skins/0/attachments/..." and not as two whole trees.
    for (std::size_t i = 0; i < x.Count(); ++i)
      if (std::string d = Difference(x.Items(i), y.Items(i), path + "/" + std::to_string(i));
          !d.empty())
        return d;
    return "";
  }
  if (a->IsObject()) {
    auto& x = *AsObject(a);
    auto& y = *AsObject(b);
    // Looks each member of a up by name in b, so the order of members plays no part. A member that
    // b lacks counts as a difference even when its value is a default, so expected trees must
    // spell out the defaults the reader gives back.
    for (const TJSONPair& pair : x) {
      const std::string name(pair.JsonString().Text());
      TJSONValue* other = y.GetValue(name);
      if (other == nullptr) return path + "/" + name + ": missing";
      if (std::string d = Difference(pair.JsonValue(), other, path + "/" + name); !d.empty())
        return d;
    }
    // The other direction needs names only: members present on both sides were compared by the
    // loop above, so what is left to find is a member that only b has.
    for (const TJSONPair& pair : y)
      if (x.GetValue(pair.JsonString().Text()) == nullptr)
        return path + "/" + std::string(pair.JsonString().Text()) + ": not expected";
    return "";
  }
  // The remaining kinds, such as strings and booleans, are equal when their JSON texts are.
  return a->ToJSON() == b->ToJSON() ? "" : path + ": " + a->ToJSON() + " against " + b->ToJSON();
}

// ---- Round trips ----

struct Fixture {
  // The path is relative to MORVANE_FIXTURES.
  const char* file;
  // The form to write the tree in. The JSON itself must be in that version's shape, since 3.8 has
  // skins as an array and 3.7 as an object.
  Form form;
};
const Fixture kFixtures[] = {
    {"binary/full38.json", Form::Spine38},
    {"binary/full37.json", Form::Spine37},
    // No nonessential data: the file leaves out what the readers read only with it.
    {"binary/plain38.json", Form::Spine38},
    {"binary/plain37.json", Form::Spine37},
};

TEST(Binary3x, FixturesComeBackAsTheyWereWritten) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const std::string json = ReadBytes(std::string(MORVANE_FIXTURES) + "/" + f.file);
    // Goes from JSON to bytes and back to a tree, then from that tree to bytes again. Difference
    // ignores the order of members and the spelling of numbers. The second writing also catches a
    // change of order wherever the file stores that order.
    const std::string bytes = Write(json, f.form);
    const TJSONDocumentPtr back = ReadSkel(Span(bytes));
    // The fixture is parsed again because the document made inside Write is gone by now.
    const TJSONDocumentPtr fixture = Parse(json);
    EXPECT_EQ(Difference(fixture->Root(), back->Root()), "");
    // And the tree read gives the same bytes again.
    EXPECT_EQ(WriteSkel(*AsObject(back->Root()), f.form), bytes);
  }
}

// Names that need escapes in JSON (quotes, backslashes, control and
// non-ASCII characters) come back from the keys read as they were written.
// A file may give a slot, a bone or a skin twice where the JSON form has
// one member for it: a skin's attachments, an animation's timelines. The
// runtime takes what both hold, so does the one member read, the first.
TEST(Binary3x, ANameGivenTwiceReadsIntoOneMember) {
  // Slot "s" is given twice with "t" between the two, so a reader that only joined neighbouring
  // entries would fail. The two "s" members hold different attachments, a and b, and both must
  // survive.
  const std::string attachments =
      R"({"s":{"a":{"width":1,"height":1}},"t":{"c":{"width":1,"height":1}},)"
      R"("s":{"b":{"width":2,"height":2}}})";
  // The same for timelines: slot "t" comes before and after "s", and bone "root" twice in a row,
  // each time with another timeline type.
  const std::string animations =
      R"({"run":{"slots":{"t":{"color":[{"color":"ff0000ff"}]},"s":{"color":[{"color":"00ff00ff"}]},)"
      R"("t":{"attachment":[{"name":"c"}]}},"bones":{"root":{"rotate":[{"angle":1}]},)"
      R"("root":{"scale":[{"x":2}]}}}})";
  // What the reader should give: "s" stays at its first place and takes b after a, and "t"
  // follows.
  const std::string merged =
      R"({"s":{"a":{"width":1,"height":1},"b":{"width":2,"height":2}},"t":{"c":{"width":1,"height":1}}})";
  for (const Form form : {Form::Spine37, Form::Spine38}) {
    SCOPED_TRACE(static_cast<int>(form));
    const bool v38 = form == Form::Spine38;
    // The attachments are the same in both forms and only the wrapping differs: an array of named
    // skins in 3.8, an object keyed by skin name in 3.7.
    const std::string skins = v38 ? R"([{"name":"default","attachments":)" + attachments + "}]"
                                  : R"({"default":)" + attachments + "}";
    const std::string bytes =
        Write(R"({"skeleton":{"hash":"h","spine":")" + std::string(v38 ? "3.8.99" : "3.7.94") +
                  R"("},"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"},)"
                  R"({"name":"t","bone":"root"}],"skins":)" +
                  skins + R"(,"animations":)" + animations + "}",
              form);
    const TJSONDocumentPtr back = ReadSkel(Span(bytes));
    TJSONObject& root = *AsObject(back->Root());
    // Compared as exact text and not through Difference, because the order of the merged members
    // is part of what is tested.
    EXPECT_EQ(root.GetValueP("skins").ToJSON(),
              v38 ? R"([{"name":"default","attachments":)" + merged + "}]"
                  : R"({"default":)" + merged + "}");
    // Each timeline in the one member of its slot or bone.
    const auto names = [](TJSONValue& map) {
      // Flattens a map of slots or bones to "name:timeline timeline ", in member order, so that
      // one string comparison checks the grouping and the order together.
      std::string text;
      for (const TJSONPair& member : *AsObject(&map)) {
        text += std::string(member.JsonString().Text()) + ":";
        for (const TJSONPair& timeline : *AsObject(member.JsonValue()))
          text += std::string(timeline.JsonString().Text()) + " ";
      }
      return text;
    };
    TJSONObject& run = *AsObject(AsObject(root.GetValue("animations"))->GetValue("run"));
    // "t" was met first, so it leads, with the attachment timeline of its second entry joined to
    // the color timeline of its first. A second "t:" after "s:" would mean that the entries were
    // not merged.
    EXPECT_EQ(names(*run.GetValue("slots")), "t:color attachment s:color ");
    EXPECT_EQ(names(*run.GetValue("bones")), "root:rotate scale ");
  }
}

TEST(Binary3x, TextsThatNeedEscapesComeBack) {
  for (const Form form : {Form::Spine38, Form::Spine37}) {
    SCOPED_TRACE(form == Form::Spine38 ? "3.8" : "3.7");
    const bool v38 = form == Form::Spine38;
    // The zeros are spelled out because the reader gives back the header's numbers even when they
    // are 0, and Difference would report them as not expected. Only the 3.8 header has x and y.
    std::string tree = v38 ? R"({"skeleton":{"spine":"3.8.99","x":0,"y":0,"width":0,"height":0},)"
                           : R"({"skeleton":{"spine":"3.7.94","width":0,"height":0},)";
    tree += R"("bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],)";
    tree += v38 ? R"("skins":[{"name":"default","attachments":{"s":{)"
                : R"("skins":{"default":{"s":{)";
    // The keys are JSON source with their quotes, so the escapes are decoded by Parse and not by
    // the compiler. The last one mixes a two-byte UTF-8 character with a surrogate pair, which
    // becomes one four-byte character.
    for (const char* key : {R"("q\"uote")", R"("back\\slash")", R"("line\nbreak")",
                            R"("\u00e9t\u00e9 \ud83d\ude00")"})
      tree += std::string(key) + R"(:{"type":"point"},)";
    // Drops the comma after the last attachment, which JSON doesn't allow before a closing brace.
    tree.pop_back();
    // 3.8 has one more level to close here: slot, attachments, skin and then the array, against
    // slot, skin and skins in 3.7.
    tree += v38 ? "}}}]," : "}}},";
    // The same kinds of text go through other places too: an event's name, the attachment names of
    // timeline keys and an event key's string. The times 0.25, 0.5 and 1 are exact as floats, so
    // rounding plays no part.
    tree += R"("events":{"\u00e9v\"":{}},"animations":{"a":{"slots":{"s":{"attachment":[)";
    tree += R"({"time":0.25,"name":"q\"uote"},{"time":0.5,"name":"line\nbreak"},)";
    tree += R"({"time":1,"name":"\u00e9t\u00e9 \ud83d\ude00"}]}},)";
    tree += R"("events":[{"time":0.25,"name":"\u00e9v\"","string":"tab\there"}]}}})";
    const std::string bytes = Write(tree, form);
    const TJSONDocumentPtr back = ReadSkel(Span(bytes));
    const TJSONDocumentPtr want = Parse(tree);
    EXPECT_EQ(Difference(want->Root(), back->Root()), "");
    EXPECT_EQ(WriteSkel(*AsObject(back->Root()), form), bytes);
  }
}

// Numbers a file holds come back as the shortest text of the same float,
// and nonessential data only where the file has it.
TEST(Binary3x, NumbersAreTheFloatsTheFileHolds) {
  // The width 0.1 has no exact float, and must come back as 0.1 and not as the longer digits of
  // the nearest double.
  const std::string bytes = Write(
      R"({"skeleton":{"spine":"3.8.99","width":0.1},"bones":[{"name":"root","x":0.13333334,"y":1e-7}]})",
      Form::Spine38);
  const TJSONDocumentPtr back = ReadSkel(Span(bytes));
  // Exact text is compared because Difference would accept any spelling of the same float. 1e-7
  // comes back as 1e-07, and x, y and height, which the tree left out, come back as the zeros the
  // header holds.
  EXPECT_EQ(back->Root()->ToJSON(),
            R"({"skeleton":{"spine":"3.8.99","x":0,"y":0,"width":0.1,"height":0},)"
            R"("bones":[{"name":"root","x":0.13333334,"y":1e-07}]})");
}

// ---- Where 3.7 and 3.8 differ ----

std::string Bytes(const std::function<void(Output&)>& write) {
  // Runs the callback on an empty Output and takes what it wrote. The expected files are built
  // this way field by field, without WriteSkel, so a mistake in the writer's layout can't hide in
  // them.
  Output out;
  write(out);
  return out.Take();
}

// A header with no nonessential data: 3.8 holds x and y before the size.
void Header(Output& o, Form form, bool v38Size = true) {
  // The numbers 1 to 4 all differ, so two fields swapped or one left out would show both in the
  // bytes and in the tree read back.
  o.String("h");
  o.String(form == Form::Spine38 ? "3.8.99" : "3.7.94");
  if (form == Form::Spine38 && v38Size) {
    o.Float(1);
    o.Float(2);
  }
  o.Float(3);
  o.Float(4);
  // No nonessential data, so the fields that depend on this flag must be left out of the rest of
  // the file.
  o.Bool(false);
}
// A negative parent marks the root, which has no parent index in the file at all. Writing one
// there would shift each field after it.
void Bone(Output& o, Form form, std::string_view name, int parent, bool skin = false) {
  o.String(name);
  if (parent >= 0) o.Varint(parent);
  // Default values, which is why the trees of the cases give their bones no more than a name,
  // parent or skin flag. The two ones are the scales, whose default is 1 and not 0.
  for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 0.f}) o.Float(v);
  o.Varint(0);
  // The 3.7 form has no such flag, so skin is ignored there and a case can pass true for both
  // forms.
  if (form == Form::Spine38) o.Bool(skin);
}
// Writes n zeros of one byte each. Mostly these are the counts of empty lists, but a false flag or
// a first enum value is the same byte, and some cases below use it for those.
void Counts(Output& o, int n) {
  for (int i = 0; i < n; ++i) o.Varint(0);
}

// One skeleton in both forms. The two trees differ where 3.7 can't hold what 3.8 does, and bytes
// builds the file that the writer must give for either tree, and that the reader must turn back
// into it.
struct FormCase {
  // Names the case in the trace of a failing test.
  const char* what;
  const char* tree38;
  const char* tree37;
  std::function<void(Output&, Form)> bytes;  // the file in each form
};

const FormCase kFormCases[] = {
    {"the header's x and y",
     R"({"skeleton":{"hash":"h","spine":"3.8.99","x":1,"y":2,"width":3,"height":4},"bones":[]})",
     R"({"skeleton":{"hash":"h","spine":"3.7.94","width":3,"height":4},"bones":[]})",
     [](Output& o, Form form) {
       // The 3.8 file is longer by two floats and by the empty string table, which 3.7 doesn't
       // have.
       Header(o, form);
       if (form == Form::Spine38) o.Varint(0);  // no strings
       Counts(o, 9);  // bones, slots, constraints, skins, events, animations
     }},
    {"string references: a table once each in first-use order, or inline",
     R"({"skeleton":{"hash":"h","spine":"3.8.99","x":1,"y":2,"width":3,"height":4},)"
     R"("bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"b"}],)"
     R"("skins":[{"name":"default","attachments":{"s":{"a":{"name":"b","width":1,"height":1}}}}],)"
     R"("events":{"b":{}}})",
     R"({"skeleton":{"hash":"h","spine":"3.7.94","width":3,"height":4},)"
     R"("bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"b"}],)"
     R"("skins":{"default":{"s":{"a":{"name":"b","width":1,"height":1}}}},)"
     R"("events":{"b":{}}})",
     [](Output& o, Form form) {
       const bool v38 = form == Form::Spine38;
       Header(o, form);
       if (v38) {
         // The slot's attachment "b" is used before the skin's key "a", so "b" takes index 0 and
         // "a" index 1. "b" is used three more times or less visibly below, yet stands in the
         // table once; names such as "root" and "s" are written inline and stay out of it.
         o.Varint(2);
         o.String("b");
         o.String("a");
       }
       // A 3.8 reference is the index plus one, because 0 is kept for no string: "b" at index 0 is
       // written as 1 and "a" at index 1 as 2. 3.7 repeats the text at each use.
       const auto ref = [&](std::string_view text, int index) {
         if (v38)
           o.Varint(index + 1);
         else
           o.String(text);
       };
       o.Varint(1);
       Bone(o, form, "root", -1);
       o.Varint(1);  // the slot
       o.String("s");
       o.Varint(0);
       // The slot's color with all bits set is white, the default, and the second -1 stands for no
       // dark color. Neither is in the tree.
       o.Int(-1);
       o.Int(-1);
       ref("b", 0);
       o.Varint(0);
       Counts(o, 3);
       o.Varint(1);  // the default skin: one slot of one attachment
       o.Varint(0);
       o.Varint(1);
       // The key under which the skin holds the attachment, then its own name. They differ here on
       // purpose, so that mixing them up changes the bytes.
       ref("a", 1);
       ref("b", 0);
       // Type 0, a region, which is what an attachment without a "type" is.
       o.Byte(0);
       if (v38) {
         o.Varint(0);  // no path
       } else {
         o.String(std::nullopt);
       }
       // The placement and the two scales, then width and height, the last two ones, which the
       // tree does give.
       for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f}) o.Float(v);
       o.Int(-1);
       o.Varint(0);  // other skins
       o.Varint(1);  // the event
       ref("b", 0);
       o.Varint(0, false);
       o.Float(0);
       // The event's string is empty while its audio path is absent. These are two different
       // values in the file, so one can't stand in for the other.
       o.String("");
       o.String(std::nullopt);
       o.Varint(0);  // animations
     }},
    {"a bone's skin flag",
     R"({"skeleton":{"hash":"h","spine":"3.8.99","x":1,"y":2,"width":3,"height":4},)"
     R"("bones":[{"name":"root","skin":true}]})",
     R"({"skeleton":{"hash":"h","spine":"3.7.94","width":3,"height":4},"bones":[{"name":"root"}]})",
     [](Output& o, Form form) {
       Header(o, form);
       if (form == Form::Spine38) o.Varint(0);
       o.Varint(1);
       // The flag is passed for both forms and Bone drops it for 3.7, whose tree for that reason
       // has no "skin".
       Bone(o, form, "root", -1, true);
       // Slots, the three kinds of constraint, the default skin, the other skins, events and
       // animations.
       Counts(o, 8);
     }},
    {"the constraints' skin flags and IK softness",
     R"({"skeleton":{"hash":"h","spine":"3.8.99","x":1,"y":2,"width":3,"height":4},)"
     R"("bones":[{"name":"root"},{"name":"b","parent":"root"}],"slots":[{"name":"s","bone":"root"}],)"
     R"("ik":[{"name":"i","skin":true,"bones":["b"],"target":"root","softness":5}],)"
     R"("transform":[{"name":"t","order":1,"skin":true,"bones":["b"],"target":"root"}],)"
     R"("path":[{"name":"p","order":2,"skin":true,"bones":["b"],"target":"s"}]})",
     R"({"skeleton":{"hash":"h","spine":"3.7.94","width":3,"height":4},)"
     R"("bones":[{"name":"root"},{"name":"b","parent":"root"}],"slots":[{"name":"s","bone":"root"}],)"
     R"("ik":[{"name":"i","bones":["b"],"target":"root"}],)"
     R"("transform":[{"name":"t","order":1,"bones":["b"],"target":"root"}],)"
     R"("path":[{"name":"p","order":2,"bones":["b"],"target":"s"}]})",
     [](Output& o, Form form) {
       const bool v38 = form == Form::Spine38;
       Header(o, form);
       if (v38) o.Varint(0);
       o.Varint(2);
       Bone(o, form, "root", -1);
       Bone(o, form, "b", 0);
       o.Varint(1);
       o.String("s");
       o.Varint(0);
       o.Int(-1);
       o.Int(-1);
       // No attachment is the reference 0 in 3.8, but a null string in 3.7.
       if (v38)
         o.Varint(0);
       else
         o.String(std::nullopt);
       o.Varint(0);
       // The fields that the three kinds of constraint begin with: a list of one, its name, its
       // order, the skin flag in 3.8 and one bone, at index 1, which is "b". The target 0 is the
       // bone "root" for IK and transform but the slot "s" for the path.
       const auto start = [&](std::string_view name, int order) {
         o.Varint(1);
         o.String(name);
         o.Varint(order);
         if (v38) o.Bool(true);
         o.Varint(1);
         o.Varint(1);
         o.Varint(0);  // the target
       };
       start("i", 0);
       // The mix, at its default of 1. Softness follows in 3.8 only, and then the bend direction,
       // where 1 is positive.
       o.Float(1);
       if (v38) o.Float(5);
       o.Byte(1);
       // Three flags of the IK constraint that are off, not counts.
       Counts(o, 3);
       start("t", 1);
       // The local and relative flags, both off. Of the ten floats after them the six offsets are
       // 0 and the four mixes are 1.
       Counts(o, 2);
       for (float v : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f}) o.Float(v);
       start("p", 2);
       // The position mode is 1 because the default, percent, is the second of its values. The
       // spacing and rotate modes have their default first and so are 0.
       o.Varint(1);
       Counts(o, 2);
       for (float v : {0.f, 0.f, 0.f, 1.f, 1.f}) o.Float(v);
       Counts(o, 4);  // skins, events, animations
     }},
    {"a skin's bone and constraint lists",
     R"({"skeleton":{"hash":"h","spine":"3.8.99","x":1,"y":2,"width":3,"height":4},)"
     R"("bones":[{"name":"root"}],"ik":[{"name":"i","bones":["root"],"target":"root"}],)"
     R"("skins":[{"name":"red","bones":["root"],"ik":["i"],"attachments":{}}]})",
     R"({"skeleton":{"hash":"h","spine":"3.7.94","width":3,"height":4},)"
     R"("bones":[{"name":"root"}],"ik":[{"name":"i","bones":["root"],"target":"root"}],)"
     R"("skins":{"red":{}}})",
     [](Output& o, Form form) {
       const bool v38 = form == Form::Spine38;
       Header(o, form);
       if (v38) {
         // In 3.8 the name of a skin other than the default one is a reference, so "red" needs an
         // entry in the table. 3.7 writes it inline.
         o.Varint(1);
         o.String("red");
       }
       o.Varint(1);
       Bone(o, form, "root", -1);
       o.Varint(0);
       o.Varint(1);
       o.String("i");
       o.Varint(0);
       if (v38) o.Bool(false);
       o.Varint(1);
       o.Varint(0);
       o.Varint(0);
       o.Float(1);
       if (v38) o.Float(0);
       o.Byte(1);
       Counts(o, 3);
       Counts(o, 2);  // transform and path
       o.Varint(0);   // no default skin
       o.Varint(1);
       // 3.8 puts the skin's lists between its name and its slots, each as a count and then
       // indexes: one bone at 0, one IK constraint at 0 and two empty lists. 3.7 goes from the
       // name straight to the slots, so its tree has no such lists.
       if (v38) {
         o.Varint(1);  // "red"
         o.Varint(1);  // bones: root
         o.Varint(0);
         o.Varint(1);  // IK: i
         o.Varint(0);
         Counts(o, 2);  // transform and path
       } else {
         o.String("red");
       }
       o.Varint(0);  // slots
       Counts(o, 2);
     }},
    {"IK keys' softness",
     R"({"skeleton":{"hash":"h","spine":"3.8.99","x":1,"y":2,"width":3,"height":4},)"
     R"("bones":[{"name":"root"}],"ik":[{"name":"i","bones":["root"],"target":"root"}],)"
     R"("animations":{"a":{"ik":{"i":[{"mix":0.5,"softness":2,"curve":"stepped"},{"time":1,"bendPositive":false}]}}}})",
     R"({"skeleton":{"hash":"h","spine":"3.7.94","width":3,"height":4},)"
     R"("bones":[{"name":"root"}],"ik":[{"name":"i","bones":["root"],"target":"root"}],)"
     R"("animations":{"a":{"ik":{"i":[{"time":0,"mix":0.5,"curve":"stepped"},{"time":1,"bendPositive":false}]}}}})",
     [](Output& o, Form form) {
       // The first key's time is 0 in both files, but the 3.7 tree spells out "time":0 where the
       // 3.8 tree leaves it out. Difference would report either one if the reader did it the other
       // way round.
       const bool v38 = form == Form::Spine38;
       Header(o, form);
       if (v38) o.Varint(0);
       o.Varint(1);
       Bone(o, form, "root", -1);
       o.Varint(0);
       o.Varint(1);
       o.String("i");
       o.Varint(0);
       if (v38) o.Bool(false);
       o.Varint(1);
       o.Varint(0);
       o.Varint(0);
       o.Float(1);
       if (v38) o.Float(0);
       o.Byte(1);
       Counts(o, 3);
       Counts(o, 2);
       Counts(o, 2);  // no skins
       o.Varint(0);   // events
       o.Varint(1);
       o.String("a");
       Counts(o, 2);  // slot and bone timelines
       o.Varint(1);
       o.Varint(0);
       o.Varint(2);
       o.Float(0);  // key 0
       o.Float(0.5f);
       if (v38) o.Float(2);
       o.Byte(1);
       o.Bool(false);
       o.Bool(false);
       // A curve stands between two keys, so key 0 has one and the last key, key 1, has none. A
       // byte for it there would be taken as the start of the next field.
       o.Byte(1);   // stepped
       o.Float(1);  // key 1
       o.Float(1);
       if (v38) o.Float(0);
       // The bend direction is a signed byte: 0xff is -1, which is "bendPositive":false.
       o.Byte(0xff);
       o.Bool(false);
       o.Bool(false);
       Counts(o, 5);  // transform, path, deform, draw order, events
     }},
};

// Animations held as compact text (as the 4.x stage leaves them) give the
// bytes their trees give, names that only they hold included (escaped ones
// are decoded into the document): each is read into a scratch document
// emptied after it, which must not take the string table's texts along.
TEST(Binary3x, CompactAnimationsGiveTheBytesOfTheirTrees) {
  // The animations share the name fi"rst and have others of their own, so the string table must
  // both find an earlier text again and keep texts that came from an animation already left
  // behind.
  const std::string rest = R"("bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],
    "events":{"e":{}},
    "animations":{
      "one":{"slots":{"s":{"attachment":[{"name":"fi\"rst"},{"time":1,"name":"sec\tond"}]}},
             "events":[{"time":0.5,"name":"e","string":"said once"}]},
      "two":{"slots":{"s":{"attachment":[{"name":"th\"ird"},{"time":1,"name":"fou\trth"}]}}},
      "three":{"slots":{"s":{"attachment":[{"name":"fi\"rst"},{"time":2,"name":"fifth"}]}}}}})";
  for (const Form form : {Form::Spine38, Form::Spine37}) {
    SCOPED_TRACE(form == Form::Spine38 ? "3.8" : "3.7");
    const std::string skin = R"({"s":{"a":{"width":1,"height":1}}})";
    const std::string json =
        form == Form::Spine38
            ? R"({"skeleton":{"spine":"3.8.99"},"skins":[{"name":"default","attachments":)" + skin +
                  "}]," + rest
            : R"({"skeleton":{"spine":"3.7.94"},"skins":{"default":)" + skin + "}," + rest;
    // Written from the plain trees before anything is replaced, as the measure for the compact
    // form.
    const std::string expected = Write(json, form);
    const TJSONDocumentPtr doc = Parse(json);
    TJSONObject& animations = *AsObject(AsObject(doc->Root())->GetValue("animations"));
    for (std::size_t i = 0; i < animations.Count(); ++i) {
      TJSONPair& pair = animations.GetPair(i);
      // Only the value is changed: the name and place of the pair stay, since the order of
      // animations shows in the bytes. The text comes from the tree's own JSON, so both forms hold
      // the same data.
      pair = TJSONPair(pair.JsonString(), CreateCompactObject(*doc, pair.JsonValue()->ToJSON()));
    }
    EXPECT_EQ(WriteSkel(*AsObject(doc->Root()), form), expected);
  }
}

TEST(Binary3x, TheFormsDifferInTheirOwnBytesOnly) {
  for (const FormCase& c : kFormCases) {
    SCOPED_TRACE(c.what);
    for (const Form form : {Form::Spine38, Form::Spine37}) {
      SCOPED_TRACE(form == Form::Spine38 ? "3.8" : "3.7");
      const std::string tree = form == Form::Spine38 ? c.tree38 : c.tree37;
      // The hand-built bytes serve both directions. The writer must give them, and the reader is
      // fed them and not the writer's result, so an error that the two share can't cancel itself
      // out.
      const std::string expected = Bytes([&](Output& o) { c.bytes(o, form); });
      EXPECT_EQ(Write(tree, form), expected);
      // Our reader gives the tree back from those bytes.
      const TJSONDocumentPtr back = ReadSkel(Span(expected));
      const TJSONDocumentPtr want = Parse(tree);
      EXPECT_EQ(Difference(want->Root(), back->Root()), "");
    }
  }
}

// The version a file states is the tree's when a reader tells the form by
// it, and the form's last editor version otherwise.
TEST(Binary3x, TheFileStatesAVersionOfItsForm) {
  struct Case {
    const char* spine;  // none: no "spine"
    Form form;
    // The version text that the header read back must have.
    const char* stated;
  };
  // What follows "3.8" decides: the end of the text, a dot or a dash keep the tree's version,
  // while "3.81" is no 3.8 and gives way to 3.8.99. In the same way a 3.8.99 written in the 3.7
  // form becomes 3.7.94, or a reader would take the file for the other form.
  const Case cases[] = {
      {"3.8.99", Form::Spine38, "3.8.99"},     {"3.8", Form::Spine38, "3.8"},
      {"3.8-beta", Form::Spine38, "3.8-beta"}, {"3.7.94", Form::Spine37, "3.7.94"},
      {"3.8.99", Form::Spine37, "3.7.94"},  // a 3.7 rollback's tree may state 3.8
      {"3.81", Form::Spine38, "3.8.99"},       {nullptr, Form::Spine38, "3.8.99"},
      {nullptr, Form::Spine37, "3.7.94"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spine ? c.spine : "none");
    // Without a version the tree is an empty object, which the writer must accept too.
    const std::string tree = c.spine ? std::string(R"({"skeleton":{"spine":")") + c.spine + R"("}})"
                                     : "{}";
    const std::string bytes = Write(tree, c.form);
    EXPECT_EQ(ReadHeader(Span(bytes)).versionText, c.stated);
    // ReadHeader looks at the start only, so the whole file is read as well, to show that the
    // stated version leads the reader to the right form.
    EXPECT_NO_THROW(ReadSkel(Span(bytes)));
  }
}

// ---- What the writer refuses ----

TEST(Binary3x, TheWriterRefusesWhatTheJsonReaderRefuses) {
  // The message is compared in full, so it must name both the place and the reason.
  struct Case {
    const char* tree;
    Form form;
    const char* message;
  };
  // Some cases hinge on a detail. The vertices [2,0,1,1,1] announce two bones, which takes eight
  // numbers, and four follow. The curve [0,0,1,1] is refused for 3.8 and the single number 0.5 for
  // 3.7. The linked mesh's parent "m" does exist, but in slot "s" and not in "t".
  const Case cases[] = {
      {R"({"bones":[{"name":"root"},{"name":"a","parent":"nobody"}]})", Form::Spine38,
       "bone a: parent bone not found: nobody"},
      {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"hip"}]})", Form::Spine38,
       "slot s: bone not found: hip"},
      {R"({"bones":[{"name":"root","transform":"sideways"}]})", Form::Spine37,
       "bone root: unknown transform \"sideways\""},
      {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],)"
       R"("skins":[{"name":"default","attachments":{"s":{"a":{"type":"sprite"}}}}]})",
       Form::Spine38, "skin default, attachment s/a: unknown attachment type \"sprite\""},
      {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],)"
       R"("skins":{"default":{"s":{"b":{"type":"boundingbox","vertexCount":1,"vertices":[2,0,1,1,1]}}}}})",
       Form::Spine37, "skin default, attachment s/b: weighted \"vertices\" end within a vertex"},
      {R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"root":{"spin":[{}]}}}}})",
       Form::Spine38, "animation a: invalid timeline type for a bone: spin"},
      {R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"root":{"rotate":[{"curve":[0,0,1,1]},{}]}}}}})",
       Form::Spine38, "animation a: a curve the 3.8 form does not hold: [0,0,1,1]"},
      {R"({"bones":[{"name":"root"}],"animations":{"a":{"bones":{"root":{"rotate":[{"curve":0.5},{}]}}}}})",
       Form::Spine37, "animation a: a curve the 3.7 form does not hold: 0.5"},
      {R"({"bones":[{"name":"root"}],"animations":{"a":{"events":[{"name":"nope"}]}}})",
       Form::Spine37, "animation a: event not found: nope"},
      {R"({"bones":[{"name":"root","x":"left"}]})", Form::Spine38,
       "bone root: \"x\" is not a number"},
      {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"},{"name":"t","bone":"root"}],)"
       R"("skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","uvs":[],"vertices":[]}},)"
       R"("t":{"l":{"type":"linkedmesh","parent":"m"}}}}]})",
       Form::Spine38, "skin default, attachment t/l: parent mesh not found: m"},
      {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root"}],"skins":{"default":{"s":{"a":{}}}},)"
       R"("animations":{"a":{"deform":{"default":{"s":{"b":[{}]}}}}}})",
       Form::Spine37, "animation a: deform attachment not found: b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    try {
      Write(c.tree, c.form);
      // Reached only when Write returned, so a tree that is wrongly accepted fails its case and
      // the loop goes on to the next.
      ADD_FAILURE() << "nothing was raised";
    } catch (const EJSONException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// ---- Hostile files ----

// A 3.x file of one bone and one slot, then rest from the default skin on.
std::string Skeleton(Form form, const std::function<void(Output&)>& rest) {
  // The part before rest is well formed, so the reader gets as far as the default skin and an
  // error comes from what the case adds. Nothing is appended after rest, which must close the file
  // itself if the case needs a complete one.
  return Bytes([&](Output& o) {
    const bool v38 = form == Form::Spine38;
    Header(o, form);
    if (v38) {
      // The string table has one entry, so in 3.8 the reference 1 is "a" and anything above is out
      // of range.
      o.Varint(1);
      o.String("a");
    }
    o.Varint(1);
    Bone(o, form, "root", -1);
    o.Varint(1);
    o.String("s");
    o.Varint(0);
    o.Int(-1);
    o.Int(-1);
    if (v38)
      o.Varint(0);
    else
      o.String(std::nullopt);
    o.Varint(0);
    Counts(o, 3);
    rest(o);
  });
}

// The default skin's first attachment up to its type, for the cases that go
// wrong by then.
std::function<void(Output&)> OneAttachment(Form form, std::uint8_t type, int slot = 0,
                                           int keyRef = 1) {
  // Captures by copy, because the function returned runs after the parameters are gone. The
  // default keyRef of 1 is "a", and 9 asks for index 8, which is the number the message gives.
  return [=](Output& o) {
    o.Varint(1);
    o.Varint(slot);
    o.Varint(1);
    if (form == Form::Spine38)
      o.Varint(keyRef);
    else
      o.String("a");
    if (form == Form::Spine38)
      o.Varint(0);
    else
      o.String(std::nullopt);
    // The file ends with this byte. A case whose type is known must therefore fail earlier, at its
    // slot or its key.
    o.Byte(type);
  };
}

// No skins and events, then one animation whose first bone timeline is
// given by timeline.
std::function<void(Output&)> OneAnimation(const std::function<void(Output&)>& timeline) {
  // Copies timeline for the same reason. It must begin with the number of bones that have
  // timelines, the next thing the reader expects.
  return [=](Output& o) {
    Counts(o, 3);  // default skin, skins, events
    o.Varint(1);
    o.String("walk");
    o.Varint(0);  // slot timelines
    timeline(o);
  };
}

TEST(Binary3x, HostileFilesAreRefusedWhereTheyGoWrong) {
  struct Case {
    const char* what;
    Form form;
    std::string bytes;
    const char* says;  // a part of the message
  };
  const auto rotate = [](std::uint8_t type, std::uint8_t curve, float time) {
    return OneAnimation([=](Output& o) {
      // One bone, index 0, with one timeline of two keys. The curve byte belongs to the first key,
      // and two keys are needed because the last has none. Each case spoils one of type, curve or
      // time and leaves the other two valid.
      o.Varint(1);
      o.Varint(0);
      o.Varint(1);
      o.Byte(type);
      o.Varint(2);
      o.Float(time);
      o.Float(0);
      o.Byte(curve);
      o.Float(1);
      o.Float(0);
    });
  };
  // A few numbers follow from the format. The type 200 is read as a signed byte, so the message
  // says -56, which is 200 - 256. The count of 100000 comes with no bytes after it. In the last
  // case four zeros would end the file, for both kinds of skin, events and animations, and the
  // fifth is the one byte too many.
  const Case cases[] = {
      {"a count past the bytes left", Form::Spine38,
       Skeleton(Form::Spine38, [](Output& o) { o.Varint(100000); }), "cannot fit"},
      {"a negative count", Form::Spine37, Skeleton(Form::Spine37, [](Output& o) { o.Varint(-1); }),
       "a negative count"},
      {"a slot out of range", Form::Spine38,
       Skeleton(Form::Spine38, OneAttachment(Form::Spine38, 5, 4)),
       "slot 4 does not exist (there are 1)"},
      {"a string reference out of range", Form::Spine38,
       Skeleton(Form::Spine38, OneAttachment(Form::Spine38, 5, 0, 9)), "string 8 does not exist"},
      {"an unknown attachment type", Form::Spine38,
       Skeleton(Form::Spine38, OneAttachment(Form::Spine38, 7)), "an attachment of unknown type 7"},
      {"an unknown attachment type", Form::Spine37,
       Skeleton(Form::Spine37, OneAttachment(Form::Spine37, 200)),
       "an attachment of unknown type -56"},
      {"an unknown bone timeline type", Form::Spine38, Skeleton(Form::Spine38, rotate(4, 0, 0)),
       "a bone timeline of unknown type 4"},
      {"an unknown curve type", Form::Spine37, Skeleton(Form::Spine37, rotate(0, 3, 0)),
       "a curve of unknown type 3"},
      {"a time that is not a number", Form::Spine38,
       Skeleton(Form::Spine38, rotate(0, 0, std::numeric_limits<float>::quiet_NaN())), "finite"},
      {"a bone with a later parent", Form::Spine37, Bytes([](Output& o) {
         Header(o, Form::Spine37);
         o.Varint(2);
         Bone(o, Form::Spine37, "root", -1);
         // Bone "a" is itself number 1, so it names itself as its parent. Only the root has been
         // read by then, hence "there are 1".
         Bone(o, Form::Spine37, "a", 1);
       }),
       "parent bone 1 does not exist (there are 1)"},
      {"a linked mesh whose parent is not in its slot", Form::Spine37,
       Skeleton(Form::Spine37,
                [](Output& o) {
                  o.Varint(1);
                  o.Varint(0);
                  o.Varint(1);
                  o.String("a");
                  o.String(std::nullopt);
                  o.Byte(3);
                  o.String(std::nullopt);
                  o.Int(-1);
                  o.String(std::nullopt);
                  // The file is complete and well formed apart from this name, so the refusal has
                  // to come from looking the parent up and not from a missing byte.
                  o.String("zzz");
                  o.Bool(true);
                  Counts(o, 3);
                }),
       "a linked mesh's parent mesh not found: zzz"},
      {"a linked mesh whose skin is not there", Form::Spine37,
       Skeleton(Form::Spine37,
                [](Output& o) {
                  o.Varint(1);
                  o.Varint(0);
                  o.Varint(1);
                  o.String("a");
                  o.String(std::nullopt);
                  o.Byte(3);
                  o.String(std::nullopt);
                  o.Int(-1);
                  // Neither the skin nor the parent exists. The message must name the skin, which
                  // is needed before the parent can be looked for in it.
                  o.String("nope");
                  o.String("zzz");
                  o.Bool(true);
                  Counts(o, 3);
                }),
       "a linked mesh's skin not found: nope"},
      {"a deform timeline of an attachment the skin does not hold", Form::Spine37,
       Skeleton(Form::Spine37,
                [](Output& o) {
                  o.Varint(1);  // the default skin's point "a"
                  o.Varint(0);
                  o.Varint(1);
                  o.String("a");
                  o.String(std::nullopt);
                  o.Byte(5);
                  // A point is three floats with no color, and ends the one attachment of the
                  // default skin.
                  for (int i = 0; i < 3; ++i) o.Float(0);
                  Counts(o, 2);  // skins, events
                  o.Varint(1);
                  o.String("walk");
                  Counts(o, 5);  // slot, bone, IK, transform and path timelines
                  // One skin, number 0, which is the default one, then one slot, number 0, and one
                  // attachment. The skin and slot are real, so "b" is the first thing that can't
                  // be found.
                  o.Varint(1);
                  o.Varint(0);
                  o.Varint(1);
                  o.Varint(0);
                  o.Varint(1);
                  o.String("b");
                  o.Varint(1);
                  o.Float(0);
                  o.Varint(0);
                  Counts(o, 2);
                }),
       "a deformed attachment not found in its skin: b"},
      {"two bones of one name", Form::Spine37, Bytes([](Output& o) {
         Header(o, Form::Spine37);
         o.Varint(2);
         Bone(o, Form::Spine37, "root", -1);
         // The parent 0 is valid here, which leaves the repeated name as the reason for the
         // refusal.
         Bone(o, Form::Spine37, "root", 0);
       }),
       "a second bone named root"},
      {"two skins of one name", Form::Spine38,
       Skeleton(Form::Spine38,
                [](Output& o) {
                  // No default skin, then two others that both refer to "a". The five zeros are
                  // the bone list, the three constraint lists and the slots.
                  o.Varint(0);
                  o.Varint(2);
                  for (int i = 0; i < 2; ++i) {
                    o.Varint(1);  // "a"
                    Counts(o, 5);
                  }
                }),
       "a second skin named a"},
      {"bytes after the end", Form::Spine38,
       Skeleton(Form::Spine38, [](Output& o) { Counts(o, 5); }),
       "1 bytes after the skeleton's end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadSkel(Span(c.bytes));
      ADD_FAILURE() << "nothing was raised";
    } catch (const EBinaryError& e) {
      // Looks for a part of the message only, so the rest of its wording is free to change. An
      // exception of another type isn't caught here and fails the test.
      EXPECT_NE(e.What().find(c.says), std::string::npos) << e.What();
      // An error may point at the end of the file, where the next byte was wanted, but not beyond
      // it.
      EXPECT_LE(e.Offset(), c.bytes.size());
    }
  }
}

// Every cut of our fixtures' files is refused as a file that ends too
// soon, never read past.
TEST(Binary3x, EveryTruncationIsRefused) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const std::string bytes =
        Write(ReadBytes(std::string(MORVANE_FIXTURES) + "/" + f.file), f.form);
    // Goes from the empty file to the one that lacks just its last byte. The full size is left
    // out, as that file is valid.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      // A copy of its own, so that a read past the cut is one past the block.
      const std::string cut = bytes.substr(0, size);
      EXPECT_THROW(ReadSkel(Span(cut)), EBinaryError) << "cut at " << size;
    }
  }
}

}  // namespace
}  // namespace morvane::binary
