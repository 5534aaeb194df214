// Morvane engine: skeleton files and bytes rolled back. The text is read
// once, told apart from a rollback output, parsed (keyframes rolled back as
// they are read where the version allows, the whole tree otherwise) and
// handed to the tree stages (rollback.cpp); the output is written over no
// file that is not ours unless told to.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "from4.h"
#include "json_internal.h"
#include "json_parse.h"
#include "json_sink.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/route.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "rollback_limits.h"
#include "skeleton_sink.h"
#include "skeleton_split.h"
#include "temp_output.h"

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

// Parses a skeleton's text into doc and rolls it back when the version it
// states allows: gives the root to write, or null with result.outcome saying
// why not (NotParsed, AlreadyOlderForm or UnsupportedVersion). A 3.8 file
// rolled back to 3.7 has its keyframes rolled back while they are read
// (whileParsing); every other file, and every file for the 3.6 and 3.5
// targets, whose last stage works on the whole tree, is read whole first, as the version its
// first member states says (or, when it states none there, the tree does).
TJSONObject* ParseAndRollBack(SkeletonSource source, TJSONDocumentPtr& doc, RollbackResult& result,
                              const RollbackOptions& options, bool whileParsing,
                              std::unique_ptr<PendingAnimations>* pending, ReadSplit split = {}) {
  result.bytesRead = source.bytes.size();
  TJSONObject* root = nullptr;
  ParseError error;
  const PeekedVersion peeked = PeekStatedVersion(source.Text());
  // As the first bytes tell; the tree decides again when it is read whole.
  const Route route = RouteFor(peeked.version, options.target);
  whileParsing = whileParsing && peeked.known && route.Only(Stage::To37);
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
      if (!RollBackTree(*root, result, options, &splitter.Texts(), pending)) return nullptr;
    }
  } else {
    SkeletonReader reader(split);
    doc = reader.Read(std::move(source), &error);
    if (doc) root = reader.Finish(*doc, result);
  }
  if (!doc) {
    result.outcome = RollbackOutcome::NotParsed;
    result.parseError = std::move(error);
  }
  if (root != nullptr) Relabel(*root, options);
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
  if (!SkeletonFileExists(input)) {
    result.outcome = RollbackOutcome::InputMissing;
    return result;
  }
  SkeletonSource source = ReadSkeletonSource(input);
  // A 3.7 output is ours for every target; a 3.8 output is ours when 3.8
  // is the target (rolled back to 3.7 it is an input like any other).
  if (IsRollbackOutput(source.bytes) || (RowOf(options.target).skins == SkinsForm::Array &&
                                         IsRollbackOutput(source.bytes, options.target))) {
    result.bytesRead = source.bytes.size();
    result.outcome = RollbackOutcome::AlreadyRolledBack;
    return result;
  }
  TJSONDocumentPtr doc;
  std::unique_ptr<PendingAnimations> pending;
  TJSONObject* root = ParseAndRollBack(std::move(source), doc, result, options, true, &pending);
  if (root == nullptr) return result;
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
  save(
      [&](JsonSink& sink) {
        LimitedSink limited(sink, limits::MostOutputBytes(result.bytesRead));
        WriteRoot(*root, limited, pending.get(), result.warnings);
      },
      rule, result);
  return result;
}

}  // namespace

RollbackResult RollbackJsonFile(const std::string& input, const std::string& output,
                                const RollbackOptions& options) {
  return RollbackFile(input, &output, options,
                      [&](const Fill& fill, const OutputRule& rule, RollbackResult& result) {
                        try {
                          WriteReplacing(output, AsLine(fill), rule);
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
                              batch.Stage(std::make_unique<TempOutput>(output, AsLine(fill), rule));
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
                          out += "\r\n";
                        });
  return out;
}

std::string RollbackBytes(std::string bytes, RollbackResult& result, bool whileParsing,
                          ReadSplit split, const RollbackOptions& options) {
  result = RollbackResult{};
  TJSONDocumentPtr doc;
  std::unique_ptr<PendingAnimations> pending;
  TJSONObject* root = ParseAndRollBack(DecodeSkeletonBytes(std::move(bytes)), doc, result, options,
                                       whileParsing, &pending, split);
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
