// The fuzz targets' properties; see checks.h.
#include "checks.h"

#include <cstring>
#include <optional>
#include <sstream>

#include "atlas/atlas_internal.h"
#include "binary/skel.h"
#include "files/skeleton_files.h"
#include "json/json_number.h"
#include "json/json_parse.h"
#include "morvane/atlas.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "morvane/route.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "stages/to37/to37.h"

namespace morvane::fuzz {

// A short, printable picture of a text for a failure message.
static std::string Shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < 200; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += text.size() > 200 ? "\"..." : "\"";
  return out;
}

namespace {

// The output form holds printable ASCII only: no raw control character, no
// byte of a multi-byte character, no whitespace between tokens.
std::string CheckOutputForm(std::string_view text, const char* what) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80) {
      std::ostringstream out;
      out << what << " holds byte 0x" << std::hex << static_cast<int>(c) << " at " << std::dec << i
          << ": " << Shown(text);
      return out.str();
    }
  }
  return {};
}

// Looks at every value: reads numbers and strings the ways the rollback may
// (Value, JsonToDouble), which also unpacks packed number arrays. The
// expected errors of a value with no such reading are fine.
void Visit(TJSONValue* value) {
  if (value == nullptr) return;
  if (value->IsObject()) {
    auto& object = static_cast<TJSONObject&>(*value);
    for (std::size_t i = 0; i < object.Count(); ++i) Visit(object.GetPair(i).JsonValue());
    return;
  }
  if (value->IsArray()) {
    auto& array = static_cast<TJSONArray&>(*value);
    for (std::size_t i = 0; i < array.Count(); ++i) Visit(array.Items(i));
    return;
  }
  try {
    (void)value->Value();
  } catch (const EConvertError&) {
  } catch (const EOverflow&) {  // a number beyond a double, 1e400
  }
  try {
    (void)JsonToDouble(value);
  } catch (const EConvertError&) {
  } catch (const EOverflow&) {
  } catch (const EJSONException&) {
  }
}

// Both refuse, or both accept with the same output form.
std::string SameParse(const TJSONDocumentPtr& a, const TJSONDocumentPtr& b, const char* aName,
                      const char* bName, std::string_view input) {
  if (!a && !b) return {};
  if (!a || !b) {
    return std::string(a ? aName : bName) + " accepts but " + (a ? bName : aName) +
           " refuses: " + Shown(input);
  }
  std::string ta = a->Root()->ToJSON(), tb = b->Root()->ToJSON();
  if (ta != tb)
    return std::string(aName) + " gives " + Shown(ta) + " but " + bName + " gives " + Shown(tb);
  return {};
}

}  // namespace

namespace {

// The outputs' forms: the skins object of 3.7 (and 3.6 and 3.5) and the
// skins array of 3.8.
constexpr RollbackTarget kForms[] = {RollbackTarget::Spine37, RollbackTarget::Spine38};

// Reads one of our outputs: it may nest one level deeper than an input.
TJSONDocumentPtr ParseOutput(std::string text) {
  ParseOptions options;
  options.rollbackOutput = true;
  const std::size_t size = text.size();
  return ParseJSONValue(std::move(text), 0, size, options);
}

// What a rollback output is, said the slow way: one line of ASCII, ended by
// CR LF, that parses (with the one level more an output may take) to an
// object whose first "skins" (if any) is an object (for 3.8 an array),
// that states no version of 4.0 or later, and that the writer writes back
// byte for byte.
bool IsRollbackOutputByTree(std::string_view bytes, RollbackTarget target) {
  if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") return false;
  const std::string_view line = bytes.substr(0, bytes.size() - 2);
  for (const char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7F) return false;
  }
  if (line.empty() || line.front() != '{') return false;
  const TJSONDocumentPtr doc = ParseOutput(std::string(line));
  if (!doc || !doc->Root()->IsObject()) return false;
  auto& root = static_cast<TJSONObject&>(*doc->Root());
  const TJSONValue* skins = root.GetValue("skins");
  if (skins != nullptr &&
      (target == RollbackTarget::Spine38 ? !skins->IsArray() : !skins->IsObject()))
    return false;
  if (const std::optional<SpineVersion> version = StatedVersion(root);
      version && version->major >= 4)
    return false;
  return root.ToJSON() == line;
}

// The quick walk that tells a rollback output must agree with the tree, in
// both forms.
std::string SameVerdict(std::string_view bytes) {
  for (const RollbackTarget form : kForms) {
    const bool quick = IsRollbackOutput(bytes, form);
    if (quick != IsRollbackOutputByTree(bytes, form))
      return std::string("IsRollbackOutput") + (form == RollbackTarget::Spine38 ? " for 3.8" : "") +
             " says " + (quick ? "yes" : "no") + ", the tree the other, for " + Shown(bytes);
  }
  return {};
}

}  // namespace

std::string CheckParser(std::string_view bytes) {
  for (const std::string& candidate : {std::string(bytes), std::string(bytes) + "\r\n"}) {
    if (std::string failure = SameVerdict(candidate); !failure.empty()) return failure;
  }
  TJSONDocumentPtr doc = ParseJSONValue(std::string(bytes), ParseMode::Plain);
  if (!doc) return {};
  if (doc->Root() == nullptr) return "accepted without a root: " + Shown(bytes);
  const std::string written = doc->Root()->ToJSON();
  if (std::string failure = CheckOutputForm(written, "ToJSON"); !failure.empty()) return failure;
  if (std::string failure = SameVerdict(written + "\r\n"); !failure.empty()) return failure;
  (void)doc->Root()->ToString();

  TJSONDocumentPtr again = ParseJSONValue(written, ParseMode::Plain);
  if (!again) return "ToJSON's text is refused: " + Shown(written);
  const std::string rewritten = again->Root()->ToJSON();
  if (rewritten != written)
    return "round trip changes " + Shown(written) + " to " + Shown(rewritten);

  Visit(doc->Root());
  const std::string visited = doc->Root()->ToJSON();
  if (visited != written)
    return "reading the values changes " + Shown(written) + " to " + Shown(visited);

  // Objects in arrays kept as compact text: the same output, before and
  // after their members are read.
  ParseOptions compactOptions;
  compactOptions.compactArrayObjects = true;
  TJSONDocumentPtr compact = ParseJSONValue(std::string(bytes), 0, bytes.size(), compactOptions);
  if (!compact) return "refused when objects in arrays are kept compact: " + Shown(bytes);
  const std::string compactWritten = compact->Root()->ToJSON();
  if (compactWritten != written)
    return "kept compact, " + Shown(bytes) + " gives " + Shown(compactWritten) + ", not " +
           Shown(written);
  Visit(compact->Root());
  const std::string compactVisited = compact->Root()->ToJSON();
  if (compactVisited != written)
    return "reading the compact objects changes " + Shown(written) + " to " + Shown(compactVisited);
  return {};
}

namespace {

// What one rollback of bytes gives: an error, or the outcome (with the
// stated version and the warnings) and the output.
struct RollbackRun {
  std::string kind, message;
  bool parsed = false;
  RollbackOutcome outcome = RollbackOutcome::InputMissing;
  std::optional<SpineVersion> version;
  RollbackWarnings warnings;
  std::string out;
  bool operator==(const RollbackRun&) const = default;
  std::string Shown() const {
    if (!kind.empty()) return kind + " " + fuzz::Shown(message);
    if (!parsed) return "not parsed";
    std::ostringstream shown;
    shown << "outcome " << static_cast<int>(outcome);
    if (version) shown << ", version " << version->major << '.' << version->minor;
    shown << ", warnings " << warnings.skinBones << '/' << warnings.skinConstraints << '/'
          << warnings.skinLists << '/' << warnings.ikSoftness << ", output " << fuzz::Shown(out);
    return shown.str();
  }
};

RollbackRun RunRollback(std::string_view bytes, const RollbackOptions& options, bool whileParsing,
                        ReadSplit split = {}) {
  RollbackRun run;
  try {
    RollbackResult result;
    run.out = RollbackBytes(std::string(bytes), result, whileParsing, split, options);
    run.parsed = result.outcome != RollbackOutcome::NotParsed;
    run.outcome = result.outcome;
    run.version = result.version;
    run.warnings = result.warnings;
  } catch (const EMorvaneError& e) {
    run = RollbackRun{};
    run.kind = e.KindName();
    run.message = e.what();
  }
  return run;
}

}  // namespace

namespace {

// The name of a target and its label option, for a failure message.
std::string Named(const RollbackOptions& options) {
  std::string name = "--to " + std::string(RowOf(options.target).name);
  return options.relabel ? name + " --relabel" : name;
}

// Whether the version a file states is rolled back to the target: 3.8 (or
// none readable) to every target but 3.8; 4.0 to 4.2 to every target; 3.7
// and 3.6 to the targets below them.
bool RolledBackTo(const std::optional<SpineVersion>& version, RollbackTarget target) {
  if (!version) return target != RollbackTarget::Spine38;
  if (version->major == 4) return version->minor <= 2;
  if (version->major != 3) return false;
  const int below = target == RollbackTarget::Spine38   ? 8
                    : target == RollbackTarget::Spine37 ? 7
                    : target == RollbackTarget::Spine36 ? 6
                                                        : 5;
  return version->minor == 8 ? target != RollbackTarget::Spine38
                             : version->minor > below && version->minor <= 7;
}

// The run compared with the other ways of rolling the same bytes back: the
// keyframes rolled back while they are read, or the whole tree read first
// and walked afterwards; a second thread reading the animations from a
// guessed member start, or from anywhere at all. Each gives the same outcome.
std::string CheckEveryWayAgrees(const std::string& to, std::string_view bytes,
                                const RollbackOptions& options, const RollbackRun& run) {
  const RollbackRun after = RunRollback(bytes, options, false);
  if (!(run == after))
    return to + "rolled back while parsing: " + run.Shown() + "; after parsing: " + after.Shown() +
           "; for " + Shown(bytes);
  std::size_t at = 0;
  for (unsigned char c : bytes) at = at * 31 + c;
  const ReadSplit splits[] = {{0, 0}, {0, bytes.empty() ? 0 : 1 + at % bytes.size()}};
  for (const ReadSplit& split : splits) {
    const RollbackRun parted = RunRollback(bytes, options, true, split);
    if (!(run == parted))
      return to + "read by one thread: " + run.Shown() + "; by two from " +
             std::to_string(split.at) + ": " + parted.Shown() + "; for " + Shown(bytes);
  }
  return {};
}

// A run that raised: only the errors a hostile text may cause, each with
// its fixed message, or one that says where or what.
std::string CheckRaised(const std::string& to, std::string_view bytes, const RollbackRun& run) {
  const std::string& kind = run.kind;
  const std::string& message = run.message;
  auto fixed = [&](const char* expected) -> std::string {
    if (message == expected) return {};
    return to + kind + " with message " + Shown(message) + " for " + Shown(bytes);
  };
  if (kind == "EEncodingError") return fixed(messages::kEncoding);
  if (kind == "EInvalidCast") return fixed(messages::kInvalidCast);
  if (kind == "EOverflow") return fixed(messages::kOverflow);
  if (kind == "EInvalidOp") return fixed(messages::kInvalidOp);
  // A curve the older runtimes cannot read is refused with its key's path.
  if (kind == "ECurveError") {
    if (message.rfind("The curve of the key animations", 0) != 0 ||
        message == messages::UnreadableCurve(""))
      return to + "ECurveError without the key's path: " + Shown(message) + " for " + Shown(bytes);
    return {};
  }
  if (kind == "EJSONException" || kind == "EConvertError") {
    if (message.empty()) return to + kind + " without a message for " + Shown(bytes);
    return {};
  }
  // A small text may ask for more than the rollback will make (a rotation
  // of millions of degrees cut into keys): refused, saying which limit.
  if (kind == "ELimitError") {
    const std::size_t limit = message.find(" (the limit");
    if (limit == std::string::npos || limit == 0)
      return to + "ELimitError without the limit named: " + Shown(message) + " for " + Shown(bytes);
    return {};
  }
  return to + "unexpected " + kind + " " + Shown(message) + " for " + Shown(bytes);
}

// A run that wrote nothing: a text that did not parse, or a file whose
// version is not rolled back to the target, which is left alone.
std::string CheckLeftAlone(const std::string& to, std::string_view bytes,
                           const RollbackOptions& options, const RollbackRun& run) {
  const std::string& out = run.out;
  if (!run.parsed) {
    if (!out.empty()) return to + "output for a text that did not parse: " + Shown(out);
    return {};
  }
  if (run.outcome != RollbackOutcome::AlreadyOlderForm &&
      run.outcome != RollbackOutcome::UnsupportedVersion)
    return to + "outcome " + std::to_string(static_cast<int>(run.outcome)) + " for " + Shown(bytes);
  if (!run.version && options.target != RollbackTarget::Spine38)
    return to + "a version's outcome without the version for " + Shown(bytes);
  if (!out.empty()) return to + "output for a file not rolled back: " + Shown(out);
  if (run.warnings.Any()) return to + "warnings for a file not rolled back: " + Shown(bytes);
  if (RolledBackTo(run.version, options.target) && run.outcome == RollbackOutcome::AlreadyOlderForm)
    return to + "a version the target takes left alone: " + Shown(bytes);
  return {};
}

// The output read back: one line ending with CR LF, in the writer's form,
// an object the parser takes that writes itself out as the same text. Gives
// the text without its CR LF and the tree read from it.
std::string CheckReadsBack(const std::string& to, const std::string& out, std::string& body,
                           TJSONDocumentPtr& reread) {
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
    return to + "output does not end with CR LF: " + Shown(out);
  body = out.substr(0, out.size() - 2);
  if (std::string failure = CheckOutputForm(body, "the rollback's output"); !failure.empty())
    return to + failure;
  reread = ParseOutput(body);
  if (!reread) return to + "the rollback's output is refused: " + Shown(body);
  if (!reread->Root()->IsObject()) return to + "the rollback's output is no object: " + Shown(body);
  const std::string rewritten = reread->Root()->ToJSON();
  if (rewritten != body)
    return to + "the rollback's output reads back as " + Shown(rewritten) + ", not " + Shown(body);
  return {};
}

// Every output states a 3.x version, or none. Nor does a rolled back key
// hold a curve the older runtimes cannot read (a 3.7 or 3.6 file keeps its
// own keys).
std::string CheckVersionAndCurves(const std::string& to, const RollbackOptions& options,
                                  const RollbackRun& run, TJSONObject& root,
                                  const std::string& body) {
  const bool olderInput = run.version && run.version->major == 3 && run.version->minor < 8;
  if (RowOf(options.target).skins == SkinsForm::Object && !olderInput) {
    if (const TJSONPair* animations = FindAnimationsMember(root)) {
      if (const std::string at = UnreadableCurvePath(*animations); !at.empty())
        return to + "the output holds a curve the older runtimes cannot read at " + at + ": " +
               Shown(body);
    }
  }
  if (const std::optional<SpineVersion> stated = StatedVersion(root); stated && stated->major != 3)
    return to + "the rollback's output states another version than 3.x: " + Shown(body);
  return {};
}

// Our output is told apart from any other file, so that a rerun skips it
// and replaces it; only a "skins" the rollback leaves as neither array
// nor object (no skeleton has one) keeps it from counting as ours. The
// 3.8 form keeps the skins array. Gives whether it is taken for ours.
std::string CheckTakenForOurs(const std::string& to, const RollbackOptions& options,
                              TJSONObject& root, const std::string& out, bool& ours) {
  const TJSONValue* skins = root.GetValue("skins");
  ours = skins == nullptr || skins->IsObject()
             ? IsRollbackOutput(out)
             : skins->IsArray() && options.target == RollbackTarget::Spine38 &&
                   IsRollbackOutput(out, RollbackTarget::Spine38);
  if ((skins == nullptr || skins->IsObject() ||
       (skins->IsArray() && options.target == RollbackTarget::Spine38)) &&
      !ours)
    return to + "the rollback's output is not taken for one: " + Shown(out);
  return {};
}

// A file is told for ours by its form alone: any compact line the writer
// would write as it stands counts, also one no rollback made (a 3.8 key
// without its time, which a rollback would write out). So only what a
// rollback really wrote is held to giving itself again, below.
// The output rolled back again to the same target: left alone, or, when
// it is ours, the same bytes (a second "skins" array, which only the
// first is, is rolled back the second time).
std::string CheckRolledBackAgain(const std::string& to, const RollbackOptions& options,
                                 const std::string& out, bool ours) {
  const RollbackRun again = RunRollback(out, options, true);
  if (!again.kind.empty())
    return to + "the rollback's output raises " + again.Shown() +
           " when rolled back again: " + Shown(out);
  if (ours && again.parsed && again.outcome == RollbackOutcome::Written && !options.relabel &&
      options.target != RollbackTarget::Spine35 && again.out != out)
    return to + "the rollback's output " + Shown(out) + " rolled back again gives " +
           Shown(again.out);
  return {};
}

// One target: the run agrees with every other way of rolling back; what it
// raised, or what it left alone, is as it should be; and a written output
// reads back, states its version, is taken for ours and gives itself again.
std::string CheckRollbackTo(std::string_view bytes, const RollbackOptions& options) {
  const std::string to = Named(options) + ": ";
  const RollbackRun run = RunRollback(bytes, options, true);
  if (std::string failure = CheckEveryWayAgrees(to, bytes, options, run); !failure.empty())
    return failure;
  if (!run.kind.empty()) return CheckRaised(to, bytes, run);
  if (!run.parsed || run.outcome != RollbackOutcome::Written)
    return CheckLeftAlone(to, bytes, options, run);
  if (!RolledBackTo(run.version, options.target))
    return to + "a version the target does not take rolled back: " + Shown(bytes);
  std::string body;
  TJSONDocumentPtr reread;
  if (std::string failure = CheckReadsBack(to, run.out, body, reread); !failure.empty())
    return failure;
  auto& root = static_cast<TJSONObject&>(*reread->Root());
  if (std::string failure = CheckVersionAndCurves(to, options, run, root, body); !failure.empty())
    return failure;
  bool ours = false;
  if (std::string failure = CheckTakenForOurs(to, options, root, run.out, ours); !failure.empty())
    return failure;
  return CheckRolledBackAgain(to, options, run.out, ours);
}

}  // namespace

std::string CheckRollback(std::string_view bytes) {
  // Every target, with and without the label of its last editor.
  for (const RollbackTarget target : {RollbackTarget::Spine37, RollbackTarget::Spine38,
                                      RollbackTarget::Spine36, RollbackTarget::Spine35}) {
    for (const bool relabel : {false, true}) {
      if (relabel && RowOf(target).skins == SkinsForm::Array) continue;  // 3.8 takes no label
      RollbackOptions options;
      options.target = target;
      options.relabel = relabel;
      if (std::string failure = CheckRollbackTo(bytes, options); !failure.empty()) return failure;
    }
  }
  return {};
}

std::string CheckDecode(std::string_view bytes) {
  // Any bytes: parsing as canonical lines is parsing the canonical form.
  {
    const std::string canonical = CanonicalLines(bytes);
    if (CanonicalLines(canonical) != canonical)
      return "canonical lines are not stable for " + Shown(bytes);
    std::string failure = SameParse(ParseJSONValue(std::string(bytes), ParseMode::CanonicalLines),
                                    ParseJSONValue(canonical, ParseMode::Plain),
                                    "the canonical-lines parse",
                                    "the plain parse of CanonicalLines", bytes);
    if (!failure.empty()) return failure;
  }

  const bool bom = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const bool wellFormed = IsWellFormedUtf8(bytes.substr(bom ? 3 : 0));
  SkeletonSource source;
  try {
    source = DecodeSkeletonBytes(std::string(bytes));
  } catch (const EEncodingError& e) {
    if (std::strcmp(e.what(), messages::kEncoding) != 0)
      return "EEncodingError with message " + Shown(e.what());
    if (wellFormed) return "well-formed UTF-8 refused: " + Shown(bytes);
    return {};
  }
  if (!wellFormed) return "ill-formed UTF-8 accepted: " + Shown(bytes);
  if (source.bytes != bytes) return "the decoder changed the bytes";
  if (source.begin != (bom ? 3u : 0u))
    return "text begins at " + std::to_string(source.begin) + " in " + Shown(bytes);
  const std::size_t zero = bytes.find('\0', source.begin);
  if (source.end != (zero == std::string_view::npos ? bytes.size() : zero))
    return "text ends at " + std::to_string(source.end) + " in " + Shown(bytes);

  const std::string_view text = source.Text();
  const std::string canonical = CanonicalLines(text);
  for (std::size_t i = 0; i < canonical.size(); ++i) {
    const char c = canonical[i];
    const bool lone = (c == '\r' && (i + 1 == canonical.size() || canonical[i + 1] != '\n')) ||
                      (c == '\n' && (i == 0 || canonical[i - 1] != '\r'));
    if (c == '\0' || lone) return "canonical lines of " + Shown(text) + " give " + Shown(canonical);
  }
  if (!text.empty() &&
      (canonical.size() < 2 || canonical.compare(canonical.size() - 2, 2, "\r\n") != 0))
    return "canonical lines of " + Shown(text) + " do not end with CR LF";

  const std::size_t begin = source.begin, end = source.end;
  TJSONDocumentPtr plain = ParseJSONValue(canonical, ParseMode::Plain);
  // The decoder has cut the text at its first zero byte already.
  ParseOptions cut;
  cut.mode = ParseMode::CanonicalLines;
  cut.endsBeforeAnyZero = true;
  std::string failure = SameParse(ParseJSONValue(source.bytes, begin, end, cut), plain,
                                  "the decoded canonical-lines parse, cut at zero",
                                  "the plain parse of the decoded canonical text", text);
  if (!failure.empty()) return failure;
  return SameParse(ParseJSONValue(std::move(source.bytes), begin, end, ParseMode::CanonicalLines),
                   plain, "the decoded canonical-lines parse",
                   "the plain parse of the decoded canonical text", text);
}

namespace {

// Where a 4.x atlas and the 3.x text written for it differ, in what the 3.x
// form holds: the pages' images, sizes, formats, filters and wraps and every
// region's place. A pad without split and a missing index have no 3.x line:
// the pad goes and the index is -1. Empty when they agree.
std::string SameAtlas(const Atlas& from, const Atlas& back) {
  if (from.pages.size() != back.pages.size())
    return std::to_string(from.pages.size()) + " pages read back as " +
           std::to_string(back.pages.size());
  for (std::size_t p = 0; p < from.pages.size(); ++p) {
    const AtlasPage& a = from.pages[p];
    const AtlasPage& b = back.pages[p];
    const std::string page = "page " + std::to_string(p) + " ";
    if (a.name != b.name) return page + "name " + Shown(a.name) + " reads back as " + Shown(b.name);
    if (a.size != b.size || a.format != b.format || a.minFilter != b.minFilter ||
        a.magFilter != b.magFilter || a.repeatX != b.repeatX || a.repeatY != b.repeatY)
      return page + "entries differ";
    if (a.regions.size() != b.regions.size())
      return page + "has " + std::to_string(a.regions.size()) + " regions, read back " +
             std::to_string(b.regions.size());
    for (std::size_t r = 0; r < a.regions.size(); ++r) {
      const AtlasRegion& x = a.regions[r];
      const AtlasRegion& y = b.regions[r];
      const std::string region = page + "region " + std::to_string(r) + " ";
      if (x.name != y.name)
        return region + "name " + Shown(x.name) + " reads back as " + Shown(y.name);
      if (x.degrees != y.degrees || x.x != y.x || x.y != y.y || x.width != y.width ||
          x.height != y.height || x.offsetX != y.offsetX || x.offsetY != y.offsetY ||
          x.originalWidth != y.originalWidth || x.originalHeight != y.originalHeight)
        return region + "place differs";
      if (x.split != y.split || (x.split ? x.pad : std::nullopt) != y.pad)
        return region + "split or pad differs";
      if (x.index.value_or(-1) != y.index) return region + "index differs";
      if (!y.otherEntries.empty()) return region + "reads back with other entries";
    }
  }
  return {};
}

// The number of lines a text has, as the readers count them.
std::size_t LineCount(std::string_view text) {
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') ++lines;
  }
  return lines;
}

}  // namespace

std::string CheckAtlas(std::string_view bytes) {
  const bool bom = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const std::string_view text = bytes.substr(bom ? 3 : 0);
  // Whatever the bytes, the form and our own output are told without a fault.
  const bool ours = IsAtlasRollbackOutput(bytes);
  const std::optional<Atlas> old = ReadOldAtlas(text);
  AtlasResult result;
  std::string out;
  try {
    out = RollbackAtlasBytes(bytes, result);
  } catch (const EEncodingError& e) {
    if (std::strcmp(e.what(), messages::kEncoding) != 0)
      return "EEncodingError with message " + Shown(e.what());
    if (IsWellFormedUtf8(text)) return "well-formed UTF-8 refused: " + Shown(bytes);
    if (ours) return "a rollback output that is not UTF-8: " + Shown(bytes);
    return {};
  } catch (const EAtlasError& e) {
    const std::string prefix = "Atlas line " + std::to_string(e.Line()) + ": ";
    if (std::string_view(e.what()).substr(0, prefix.size()) != prefix ||
        prefix.size() == std::strlen(e.what()))
      return "EAtlasError with message " + Shown(e.what());
    if (e.Line() < 1 || e.Line() > LineCount(text))
      return "EAtlasError names line " + std::to_string(e.Line()) + " of " + Shown(text);
    if (old && e.Problem() != AtlasProblem::ZeroByte)
      return "the 3.x form refused: " + Shown(e.what());
    if (ours) return "a rollback output refused: " + Shown(e.what());
    return {};
  } catch (const EMorvaneError& e) {
    return std::string("unexpected ") + e.KindName() + " " + Shown(e.what()) + " for " +
           Shown(bytes);
  }
  if (result.bytesRead != bytes.size()) return "bytesRead is not the input's size";
  if (result.outcome == RollbackOutcome::AlreadyOlderForm) {
    if (!out.empty() || result.form != AtlasForm::Old || result.warnings.Any())
      return "the 3.x form left alone with output, warnings or the wrong form: " + Shown(bytes);
    if (!old) return "left alone, yet ReadOldAtlas refuses " + Shown(text);
    return {};
  }
  if (result.outcome != RollbackOutcome::Written || result.form != AtlasForm::New)
    return "outcome " + std::to_string(static_cast<int>(result.outcome)) + " for " + Shown(bytes);
  if (old) return "the 3.x form rolled back: " + Shown(bytes);
  if (ours) return "a rollback output rolled back: " + Shown(bytes);
  // The output: the 3.x form, LF only, of the same pages and regions.
  if (!out.empty() && out.front() != '\n')
    return "the output does not start with a blank line: " + Shown(out);
  if (out.find('\r') != std::string::npos) return "the output holds a CR: " + Shown(out);
  const std::optional<Atlas> back = ReadOldAtlas(out);
  if (!back) return "the output is not the 3.x form: " + Shown(out);
  if (std::string failure = SameAtlas(ReadAtlas(text), *back); !failure.empty())
    return failure + ": " + Shown(bytes) + " gives " + Shown(out);
  if (!IsAtlasRollbackOutput(out)) return "the output is not taken for ours: " + Shown(out);
  AtlasResult again;
  if (!RollbackAtlasBytes(out, again).empty() || again.outcome != RollbackOutcome::AlreadyOlderForm)
    return "the output is rolled back again: " + Shown(out);
  return {};
}

std::string CheckBinaryRead(std::string_view bytes) {
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  TJSONDocumentPtr first;
  try {
    first = binary::ReadSkel(data);
  } catch (const EBinaryError&) {
    return "";
  } catch (const std::exception& e) {
    return std::string("reading raised something else than EBinaryError: ") + e.what();
  }
  const std::string text = first->Root()->ToJSON();
  const std::optional<binary::Form> form = binary::FormOf(binary::ReadHeader(data).version);
  if (!form) return "a file was read whose version has no form";
  std::string written;
  try {
    written = binary::WriteSkel(*AsObject(first->Root()), *form);
  } catch (const std::exception& e) {
    return std::string("the tree read could not be written in its form: ") + e.what();
  }
  try {
    const TJSONDocumentPtr again =
        binary::ReadSkel({reinterpret_cast<const std::uint8_t*>(written.data()), written.size()});
    const std::string textAgain = again->Root()->ToJSON();
    if (textAgain != text)
      return "written and read again, the tree differs: " + text + " / " + textAgain;
  } catch (const std::exception& e) {
    return std::string("what was written from the tree read is refused: ") + e.what();
  }
  return "";
}

}  // namespace morvane::fuzz
