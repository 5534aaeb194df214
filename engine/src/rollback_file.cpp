// Morvane engine: the file driver. A skeleton's text is read once, told
// apart from a rollback output, parsed (keyframes rolled back as they are
// read where the route allows, the whole tree otherwise), taken through the
// stages its route names (route.h) and written; the output is written over
// no file that is not ours unless told to. A binary skeleton (.skel) is read
// whole into its version's tree and goes the same stages on it; a binary
// output is written from the tree (binary/skel.h). The stages are under stages/:
// from4/ (4.x -> 3.8), to37/ (3.8 -> 3.7), to36.cpp and to35.cpp.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binary/skel.h"
#include "files/skeleton_files.h"
#include "files/skeleton_sink.h"
#include "files/skeleton_split.h"
#include "files/temp_output.h"
#include "json/json_internal.h"
#include "json/json_parse.h"
#include "json/json_sink.h"
#include "morvane/errors.h"
#include "morvane/output_name.h"
#include "morvane/rollback.h"
#include "morvane/route.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "rollback_limits.h"
#include "stages/from4/from4.h"
#include "stages/to35.h"
#include "stages/to36.h"
#include "stages/to37/to37.h"

namespace morvane {

namespace {

// Reads a tree whole (a 4.x file, for one) in two threads where it is
// large; the walk does nothing else. For a 4.x file the animations are only
// checked and kept as their texts, to be read again one by one as they are
// converted.
class TreeSplitVisitor final : public ParseVisitor {
 public:
  TreeSplitVisitor(ReadSplit split, bool animationsAsText)
      : split_(split), animationsAsText_(animationsAsText) {}
  std::string_view WalkedMember() const override { return "animations"; }
  void ArrayObject(TJSONObject&, std::string_view) override {}
  std::size_t SplitPoint(std::string_view text, std::size_t root) const override {
    return split_.PointIn(text, root);
  }
  std::unique_ptr<ParseVisitor> Fork() const override {
    return std::make_unique<TreeSplitVisitor>(ReadSplit{}, animationsAsText_);
  }
  void Join(ParseVisitor& part) override {
    auto& other = static_cast<TreeSplitVisitor&>(part);
    texts_.insert(texts_.end(), other.texts_.begin(), other.texts_.end());
  }
  bool KeepsWalkedMembersAsText() const override { return animationsAsText_; }
  void WalkedMemberText(const TJSONString& name, std::string_view text) override {
    texts_.push_back({name, text});
  }
  const std::vector<from4::AnimationText>& Texts() const { return texts_; }

 private:
  ReadSplit split_;
  bool animationsAsText_;
  std::vector<from4::AnimationText> texts_;
};

// The last editor version of the target's line in place of the stated
// version, for engine loaders that pick a runtime by it.
void Relabel(TJSONObject& root, const RollbackOptions& options) {
  const std::string_view label = RowOf(options.target).label;
  if (!options.relabel || label.empty()) return;
  TJSONValue* skeleton = root.GetValue("skeleton");
  if (skeleton == nullptr || !skeleton->IsObject()) return;
  static_cast<TJSONObject*>(skeleton)->SetValue("spine", root.Document()->CreateString(label));
}

// Animations left to be converted as the output is written (a 4.x file
// rolled back to a target whose route streams), with the 3.8 -> 3.7 stage
// that follows them when the route has it.
struct PendingAnimations {
  std::unique_ptr<To37Animations> to37;
  std::unique_ptr<from4::AnimationStream> stream;
};

// Puts animations that were kept as their texts back into the tree.
void RestoreAnimations(TJSONObject& root, const std::vector<from4::AnimationText>& texts) {
  TJSONDocument& doc = *root.Document();
  TJSONObject* animations = doc.CreateObject();
  for (const from4::AnimationText& text : texts)
    animations->AddPair(text.name, ParseTextAgain(doc, text.text, ParseMode::CanonicalLines));
  root.SetValue("animations", animations);
}

// How a tree read whole goes on: a 4.x file's animations left to be
// converted as the output is written (a JSON output whose target streams),
// or converted in the tree (a binary output, which is written from the
// tree); and whether the output's form differs from the input's, which
// makes a file already in the target's version one to convert.
struct TreeWay {
  bool stream = true;
  bool formChanges = false;
};

// Whether a file of this version is in the target's own version.
bool InTargetsVersion(const std::optional<SpineVersion>& version, RollbackTarget target) {
  const SpineVersion stated = version.value_or(SpineVersion{3, 8});
  return stated.major == RowOf(target).major && stated.minor == RowOf(target).minor;
}

// Takes a root read whole through the stages of its route, in order: 4.x
// to 3.8 when the file states 4.0 to 4.2 (its animations taken from
// animationTexts when there are any, and left pending when the target's
// outputs stream), then each step down to the target. Gives false, with
// result.outcome saying why, when the route holds no step.
bool RollBackTree(TJSONObject& root, RollbackResult& result, const RollbackOptions& options,
                  const std::vector<from4::AnimationText>& animationTexts,
                  std::unique_ptr<PendingAnimations>& pending, const TreeWay& way = {}) {
  result.version = StatedVersion(root);
  Route route =
      RouteFor(result.version, options.target, TreeSigns{root.GetValue("constraints") != nullptr});
  // Only the form changes: no stage, but an output.
  if (route.outcome == RollbackOutcome::AlreadyOlderForm && way.formChanges &&
      InTargetsVersion(result.version, options.target))
    route.outcome = RollbackOutcome::Written;
  // The first bytes stated 4.x, the tree does not: every stage but the 4.x
  // one takes the animations from the tree.
  if (!animationTexts.empty() && !route.Has(Stage::From4To38) &&
      route.outcome == RollbackOutcome::Written)
    RestoreAnimations(root, animationTexts);
  result.outcome = route.outcome;
  if (result.outcome != RollbackOutcome::Written) return false;
  // The 3.8 -> 3.7 stage as the 4.x one hands it each animation.
  std::unique_ptr<To37Animations> handedTo37;
  for (const Stage stage : route.Stages()) {
    switch (stage) {
      case Stage::From4To38: {
        const std::uint64_t mostOutput = limits::MostOutputBytes(result.bytesRead);
        if (route.Has(Stage::To37)) handedTo37 = std::make_unique<To37Animations>();
        if (route.streams && way.stream) {
          pending = std::make_unique<PendingAnimations>();
          pending->stream =
              handedTo37 ? from4::StreamFrom4(root, animationTexts, mostOutput, *handedTo37,
                                              result.warnings)
                         : from4::StreamFrom4(root, animationTexts, mostOutput, result.warnings);
        } else if (handedTo37) {
          from4::RollbackFrom4(root, animationTexts, mostOutput, *handedTo37, result.warnings);
        } else {
          from4::RollbackFrom4(root, animationTexts, mostOutput, result.warnings);
        }
        break;
      }
      case Stage::To37:
        if (!handedTo37) {
          RollbackTo37(root, result.warnings);
          break;
        }
        handedTo37->RollbackRoot(root);
        if (pending) {
          pending->to37 = std::move(handedTo37);
        } else {
          handedTo37->Finish(result.warnings);
        }
        break;
      case Stage::To36: RollbackTo36(root, result.warnings); break;
      case Stage::To35: RollbackTo35(root, result.warnings); break;
    }
  }
  return true;
}

// Writes a root read and rolled back, its pending animations (if any)
// converted as they are written.
void WriteRoot(const TJSONObject& root, JsonSink& sink, PendingAnimations* pending,
               RollbackWarnings& warnings) {
  if (pending == nullptr) {
    root.WriteJSON(sink);
    return;
  }
  auto writeAnimations = [&](JsonSink& to) {
    pending->stream->Write(to, warnings);
    if (pending->to37) pending->to37->Finish(warnings);
  };
  bool written = false;
  sink.Write("{", 1);
  for (std::size_t i = 0; i < root.Count(); ++i) {
    const TJSONPair& member = root.GetPair(i);
    if (i > 0) sink.Write(",", 1);
    member.JsonString().WriteJSON(sink);
    sink.Write(":", 1);
    if (member.JsonValue() == pending->stream->Placeholder() && !written) {
      writeAnimations(sink);
      written = true;
    } else if (member.JsonValue() != nullptr) {
      member.JsonValue()->WriteJSON(sink);
    }
  }
  sink.Write("}", 1);
  if (!written) {
    // A file without animations: nothing to write, but the stage ends.
    std::string none;
    StringSink discard(none);
    writeAnimations(discard);
    if (none != "{}") throw std::logic_error("animations were left out of the output");
  }
}

// Parses a skeleton's text into doc and rolls it back when the version it
// states allows: gives the root to write, or null with result.outcome saying
// why not (NotParsed, AlreadyOlderForm or UnsupportedVersion). A 3.8 file
// rolled back to 3.7 has its keyframes rolled back while they are read
// (whileParsing); every other file, and every file for the 3.6 and 3.5
// targets, whose last stage works on the whole tree, is read whole first, as the version its
// first member states says (or, when it states none there, the tree does).
TJSONObject* ParseAndRollBack(SkeletonSource source, TJSONDocumentPtr& doc, RollbackResult& result,
                              const RollbackOptions& options, bool whileParsing,
                              std::unique_ptr<PendingAnimations>& pending, ReadSplit split = {},
                              const TreeWay& way = {}) {
  result.bytesRead = source.bytes.size();
  TJSONObject* root = nullptr;
  ParseError error;
  const PeekedVersion peeked = PeekStatedVersion(source.Text());
  // As the first bytes tell; the tree decides again when it is read whole.
  const Route route = RouteFor(peeked.version, options.target);
  whileParsing = whileParsing && peeked.known && route.ReadsWhileParsing();
  if (!whileParsing) {
    const bool from4 = peeked.known && route.Has(Stage::From4To38);
    TreeSplitVisitor splitter(split, from4);
    ParseOptions parse;
    parse.mode = ParseMode::CanonicalLines;
    parse.endsBeforeAnyZero = true;
    parse.visitor = &splitter;
    const std::size_t begin = source.begin, end = source.end;
    doc = ParseJSONValue(std::move(source.bytes), begin, end, parse, &error);
    if (doc) {
      root = AsObject(doc->Root());
      if (!RollBackTree(*root, result, options, splitter.Texts(), pending, way)) return nullptr;
    }
  } else {
    SkeletonReader reader(split);
    doc = reader.Read(std::move(source), &error);
    if (doc) {
      root = AsObject(doc->Root());
      // Before the skins and the keyframes can fail: the keyframes were
      // rolled back as read for the route the first bytes told, and a tree
      // that states a version of another route is not rolled back (a 4.x
      // file is no 3.8 one gone wrong).
      result.version = StatedVersion(*root);
      const Route stated = RouteFor(result.version, options.target);
      if (stated.ReadsWhileParsing()) {
        reader.Finish(*doc);
        result.warnings = reader.Warnings();
        result.outcome = RollbackOutcome::Written;
      } else {
        result.outcome = stated.outcome == RollbackOutcome::Written
                             ? RollbackOutcome::UnsupportedVersion
                             : stated.outcome;
        root = nullptr;
      }
    }
  }
  if (!doc) {
    result.outcome = RollbackOutcome::NotParsed;
    result.parseError = std::move(error);
  }
  if (root != nullptr) Relabel(*root, options);
  return root;
}

// The binary form of a target's outputs; none for 3.6 and 3.5, which
// write JSON only.
std::optional<binary::Form> BinaryFormOf(RollbackTarget target) {
  return binary::FormOf(SpineVersion{RowOf(target).major, RowOf(target).minor});
}

// The output's form: as the options say, else the input's, but JSON for a
// .skel rolled back to a target with no binary form.
FileForm OutputFormOf(FileForm input, const RollbackOptions& options) {
  if (options.outputForm) return *options.outputForm;
  if (input == FileForm::Skel && !BinaryFormOf(options.target)) return FileForm::Json;
  return input;
}

std::span<const std::uint8_t> ByteSpan(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Whether a binary skeleton is one of ours. As for JSON, a 3.8 output is
// ours only when 3.8 is the target: rolled back to 3.7 it is an input like
// any other.
bool IsOurBinary(const binary::Header& header, RollbackTarget target) {
  if (!binary::HasOurMark(header)) return false;
  return !(header.version == SpineVersion{3, 8}) || target == RollbackTarget::Spine38;
}

// A JSON skeleton's text, told apart from a rollback output, parsed and
// rolled back (see ParseAndRollBack): the root to write, or null with
// result.outcome saying why not.
TJSONObject* RollBackJsonSource(SkeletonSource source, TJSONDocumentPtr& doc,
                                RollbackResult& result, const RollbackOptions& options,
                                const TreeWay& way, std::unique_ptr<PendingAnimations>& pending) {
  // A 3.7 output is ours for every target; a 3.8 output is ours when 3.8
  // is the target (rolled back to 3.7 it is an input like any other).
  if (IsRollbackOutput(source.bytes) || (RowOf(options.target).skins == SkinsForm::Array &&
                                         IsRollbackOutput(source.bytes, options.target))) {
    result.bytesRead = source.bytes.size();
    result.outcome = RollbackOutcome::AlreadyRolledBack;
    return nullptr;
  }
  // A binary output is written from the tree: the keyframes are not rolled
  // back as they are read, which writes JSON text as it goes.
  return ParseAndRollBack(std::move(source), doc, result, options, way.stream, pending, {}, way);
}

// Reads a binary skeleton's tree into doc and rolls it back when its
// version allows: gives the root to write, or null with result.outcome
// saying why not. The header decides before the rest is read: our own
// output (AlreadyRolledBack), a version no binary form here reads or no
// step takes (UnsupportedVersion), one in the target's form already
// (AlreadyOlderForm). Raises EBinaryError for bytes that are no binary
// skeleton of their version.
TJSONObject* ReadSkelAndRollBack(const std::string& bytes, TJSONDocumentPtr& doc,
                                 RollbackResult& result, const RollbackOptions& options,
                                 const TreeWay& way) {
  result.bytesRead = bytes.size();
  const binary::Header header = binary::ReadHeader(ByteSpan(bytes));
  result.version = header.version;
  if (IsOurBinary(header, options.target)) {
    result.outcome = RollbackOutcome::AlreadyRolledBack;
    return nullptr;
  }
  const Route route = RouteFor(header.version, options.target);
  result.outcome = route.outcome;
  if (!binary::FormOf(header.version)) {
    result.outcome = RollbackOutcome::UnsupportedVersion;
    return nullptr;
  }
  if (route.outcome != RollbackOutcome::Written &&
      !(route.outcome == RollbackOutcome::AlreadyOlderForm && way.formChanges &&
        InTargetsVersion(header.version, options.target)))
    return nullptr;
  doc = binary::ReadSkel(ByteSpan(bytes));
  TJSONObject* root = AsObject(doc->Root());
  std::unique_ptr<PendingAnimations> none;
  if (!RollBackTree(*root, result, options, {}, none, way)) return nullptr;
  Relabel(*root, options);
  return root;
}

}  // namespace

namespace {

// Reads and rolls back the input, then hands the root to save when there is
// something to write; the outcome says why when there is not. A rollback
// output is told from the bytes read for the rollback, so it costs no
// second read; an existing output is read only once there is something to
// write over it. save is given what writes the output (the animations of a
// 4.x file are converted only then, and may fail then) and the rule the
// output lands under; it may find the output taken meanwhile (OutputExists).
using Fill = std::function<void(JsonSink&)>;

template <class Save>
RollbackResult RollbackFile(const std::string& input, const std::string* output,
                            const RollbackOptions& options, Save&& save) {
  RollbackResult result;
  result.inputForm = FormOfName(input);
  result.outputForm = OutputFormOf(result.inputForm, options);
  if (result.outputForm == FileForm::Skel && !BinaryFormOf(options.target))
    throw std::invalid_argument(std::string("the ") + std::string(RowOf(options.target).name) +
                                " target writes JSON only: it has no binary form");
  if (!SkeletonFileExists(input)) {
    result.outcome = RollbackOutcome::InputMissing;
    return result;
  }
  TJSONDocumentPtr doc;
  std::unique_ptr<PendingAnimations> pending;
  TJSONObject* root = nullptr;
  // A binary input or output takes the tree route (the stages on the whole
  // tree, which a binary file is read into anyway): a JSON output of a JSON
  // input keeps streaming.
  const TreeWay way{result.inputForm == FileForm::Json && result.outputForm == FileForm::Json,
                    result.inputForm != result.outputForm};
  if (result.inputForm == FileForm::Skel) {
    root = ReadSkelAndRollBack(ReadSkeletonBytes(input), doc, result, options, way);
    if (root == nullptr) return result;
  } else {
    root = RollBackJsonSource(ReadSkeletonSource(input), doc, result, options, way, pending);
    if (root == nullptr) return result;
  }
  // A link at the output is not written through, nor replaced unasked;
  // what was found decides what may stand there when the output lands.
  OutputRule rule;
  if (output != nullptr && !options.replaceAnyOutput) {
    platform::FileIdentity seen;
    ExistingFile existing = ExistingFile::Other;
    std::string pointsTo;
    if (platform::IsLink(*output, pointsTo)) {
      result.outputLink = std::move(pointsTo);
    } else {
      existing = ExamineExisting(*output, options.target, seen);
    }
    if (existing == ExistingFile::Other) {
      result.outcome = RollbackOutcome::OutputExists;
      return result;
    }
    rule = RuleFor(existing, seen);
  }
  result.outcome = RollbackOutcome::Written;
  const Fill json = [&](JsonSink& sink) {
    LimitedSink limited(sink, limits::MostOutputBytes(result.bytesRead));
    WriteRoot(*root, limited, pending.get(), result.warnings);
  };
  // The mark goes into the bytes only: a JSON output keeps the tree's hash.
  // A binary output is held to the same limit as a JSON one: a sequence's
  // frames copy their region's path, which a few bytes can make long.
  const Fill skel = [&](JsonSink& sink) {
    std::string bytes = binary::WriteSkel(*root, *BinaryFormOf(options.target));
    binary::MarkAsOurs(bytes);
    LimitedSink limited(sink, limits::MostOutputBytes(result.bytesRead));
    limited.Write(bytes);
  };
  save(result.outputForm == FileForm::Skel ? skel : AsLine(json), rule, result);
  return result;
}

}  // namespace

RollbackResult RollbackJsonFile(const std::string& input, const std::string& output,
                                const RollbackOptions& options) {
  return RollbackFile(input, &output, options,
                      [&](const Fill& fill, const OutputRule& rule, RollbackResult& result) {
                        try {
                          WriteReplacing(output, fill, rule);
                        } catch (const EOutputTaken& taken) {
                          // Another program saved a file there meanwhile: as if it had been
                          // there all along.
                          result.outcome = RollbackOutcome::OutputExists;
                          result.outputLink = taken.Link();
                        }
                      });
}

RollbackResult StageRollback(const std::string& input, const std::string& output, SaveBatch& batch,
                             const RollbackOptions& options) {
  return RollbackFile(input, &output, options,
                      [&](const Fill& fill, const OutputRule& rule, RollbackResult& result) {
                        try {
                          result.ticket =
                              batch.Stage(std::make_unique<TempOutput>(output, fill, rule));
                        } catch (const EOutputTaken& taken) {
                          result.outcome = RollbackOutcome::OutputExists;
                          result.outputLink = taken.Link();
                        }
                      });
}

std::string RollbackFileToBytes(const std::string& input, RollbackResult& result,
                                const RollbackOptions& options) {
  std::string out;
  result = RollbackFile(input, nullptr, options,
                        [&](const Fill& fill, const OutputRule&, RollbackResult&) {
                          StringSink sink(out);
                          fill(sink);
                        });
  return out;
}

std::string RollbackBytes(std::string bytes, RollbackResult& result, bool whileParsing,
                          ReadSplit split, const RollbackOptions& options) {
  result = RollbackResult{};
  TJSONDocumentPtr doc;
  std::unique_ptr<PendingAnimations> pending;
  TJSONObject* root = ParseAndRollBack(DecodeSkeletonBytes(std::move(bytes)), doc, result, options,
                                       whileParsing, pending, split);
  if (root == nullptr) return {};
  std::string out;
  StringSink sink(out);
  LimitedSink limited(sink, limits::MostOutputBytes(result.bytesRead));
  WriteRoot(*root, limited, pending.get(), result.warnings);
  out += "\r\n";
  return out;
}

std::string RollbackBytes(std::string bytes, RollbackResult& result,
                          const RollbackOptions& options) {
  return RollbackBytes(std::move(bytes), result, true, {}, options);
}

std::string RollbackBytes(std::string bytes) {
  RollbackResult result;
  return RollbackBytes(std::move(bytes), result, true);
}

}  // namespace morvane
