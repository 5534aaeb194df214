// Morvane rollback command: the table of outcomes and the tables of warnings.
#include "morvane/command/outcomes.h"

#include <array>
#include <string_view>

#include "morvane/atlas.h"
#include "morvane/command/target_names.h"
#include "morvane/rollback.h"

namespace morvane::command {

namespace {

// Holds the constant texts, in Chinese and English, for how a run can end and for what a rollback
// loses, and fills facts into them. A caller takes a row from one of the tables and hands its text
// to Fill with named facts, as ErrorRow does for errors. The tables are built at compile time and
// never change, so the spans and references given out stay valid for the whole run and need no
// order of calls. Two tables are also looked up by place, and static_asserts stop the build when
// their rows are out of order.
constexpr int kError = kMbIconError;
constexpr int kInfo = kMbIconInformation;
// A caption holds both languages, so a row names one caption and the language is picked later.
constexpr Text kNoticeCaption{"提示", "Notice"};
constexpr Text kSuccessCaption{"成功", "Success"};
constexpr Text kFailureCaption{"失败", "Failed"};
// Rows hold a pointer so that nullptr can say "no caption of its own". In kOutcomes the rows with
// a null caption are exactly those with a null Chinese text; ReportError tests that text and shows
// the error's own message instead. Keep the two null together.
constexpr const Text* kNotice = &kNoticeCaption;
constexpr const Text* kSuccess = &kSuccessCaption;
constexpr const Text* kFailure = &kFailureCaption;

// The rows' texts that name a target, the name from the route table: the
// newest target, which is also the oldest version a rollback takes, and the
// newest runtime of the form 3.5 to 3.7 read.
constexpr std::string_view kUnsupportedChinese[] = {
    "回滚失败，该文件由Spine {version}导出，目前只支持从4.2-", targets::NewestTarget().name,
    "回滚"};
// These arrays stand at namespace scope because kJoinedText takes them by reference as a template
// argument, which needs static storage. Joining copies {version} as plain characters, so it is
// still there for Fill. With 3.8 as the newest target the text reads "exported by Spine {version};
// only 3.8 to 4.2 can be rolled back".
constexpr std::string_view kUnsupportedEnglish[] = {"exported by Spine {version}; only ",
                                                    targets::NewestTarget().name,
                                                    " to 4.2 can be rolled back"};
constexpr std::string_view kCurveChinese[] = {"回滚失败，关键帧{path}的曲线不是四个数字，",
                                              targets::NewestObjectForm().name, "运行时无法读取"};
// The pieces are joined without separators, so the spaces around the version belong to the
// literals: "which the " + "3.7" + " runtime cannot read".
constexpr std::string_view kCurveEnglish[] = {
    "the curve of the key {path} is no array of four numbers, which the ",
    targets::NewestObjectForm().name, " runtime cannot read"};

// A row's index must equal the value of its Outcome, so a new row goes in at its enumerator's
// place, not simply at the end. The word in the second column is no key: "io-error", for one,
// serves three outcomes. A placeholder must be spelled as the fact's name is where Fill is called,
// for instance {offset} and {what} in ErrorRow, or it stays in the text as written. The two
// "output-exists" rows carry a second English text that leaves out the command-line options.
constexpr std::array kOutcomes = {
    OutcomeRow{Outcome::Written, "written", Status::Written, kSuccess, kInfo,
               "回滚成功，请开启Spine测试是否可用", "rolled back; open it in Spine to test it"},
    // The line the success box adds below the file written when a .skel
    // became JSON; the box's first line is the row above.
    OutcomeRow{Outcome::WrittenAsJson, "written-as-json", Status::Written, kSuccess, kInfo,
               "已写为JSON文件，因为{target}只能读取JSON",
               "written as JSON, as {target} reads JSON only"},
    OutcomeRow{Outcome::AlreadyOldForm, "already-old-form", Status::Skipped, kNotice, kInfo,
               "该文件已是Spine {version}格式，无需回滚", "already in the {form} form"},
    OutcomeRow{Outcome::AtlasOldForm, "already-old-form", Status::Skipped, kNotice, kInfo,
               "该图集已是3.x格式，无需回滚", "atlas already in the 3.x form"},
    OutcomeRow{Outcome::OurOutput, "our-output", Status::Skipped, kNotice, kInfo,
               "该文件是之前回滚写出的文件，无需回滚", "written by an earlier rollback", true},
    OutcomeRow{Outcome::AlreadyRolledBack, "already-rolled-back", Status::Skipped, kNotice, kInfo,
               "该文件是之前回滚写出的文件，无需回滚", "already a rollback output"},
    OutcomeRow{Outcome::EmptyPath, "empty-path", Status::Failed, kNotice, kError,
               "请先选择需要回滚的文件", "choose a file first"},
    OutcomeRow{Outcome::NotJson, "not-json", Status::Failed, kNotice, kError,
               "目前只支持JSON、skel和atlas文件回滚", "only .json, .skel and .atlas files"},
    OutcomeRow{Outcome::NotFound, "not-found", Status::Failed, kFailure, kError,
               "回滚失败，原因未知", "input not found"},
    OutcomeRow{Outcome::ParseError, "parse-error", Status::Failed, kFailure, kError,
               "回滚失败，解析JSON文件错误，请确认是否包含中文",
               "not JSON: line {line}, column {column}: {reason}"},
    OutcomeRow{Outcome::UnsupportedVersion, "unsupported-version", Status::Failed, kFailure, kError,
               targets::kJoinedText<kUnsupportedChinese>.data(),
               targets::kJoinedText<kUnsupportedEnglish>.data()},
    OutcomeRow{Outcome::OutputIsInput, "output-is-input", Status::Failed, kFailure, kError,
               "回滚失败，输出文件会覆盖本次要回滚的另一个文件",
               "output would overwrite an input of this run", true},
    OutcomeRow{Outcome::OutputClash, "output-clash", Status::Failed, kFailure, kError,
               "回滚失败，本次有两个文件会写入同一个输出文件",
               "two inputs of this run would write the same output", true},
    OutcomeRow{Outcome::OutputExists, "output-exists", Status::Failed, kFailure, kError,
               "回滚失败，输出文件已存在，且不是回滚写出的文件：{path}",
               "output exists and was not written by a rollback: {path}; replace it with --force, "
               "or write elsewhere with -o or -d",
               false, "Output exists and was not written by a rollback: {path}"},
    OutcomeRow{Outcome::SkeletonFailed, "skeleton-failed", Status::Failed, kFailure, kError,
               "图集未写入，因为对应的骨骼文件回滚失败", "not written because its skeleton failed",
               true},
    OutcomeRow{Outcome::OutputIsLink, "output-exists", Status::Failed, kFailure, kError,
               "回滚失败，输出文件是一个链接，指向{target}，不会写入它指向的文件：{path}",
               "output is a link to {target}, which is not written through: {path}; replace the "
               "link with --force, or write elsewhere with -o or -d",
               false, "Output is a link to {target}, which is not written through: {path}"},
    OutcomeRow{Outcome::EncodingError, "encoding-error", Status::Failed, nullptr, kError, nullptr,
               "not UTF-8: the first bad byte is at offset {offset}, line {line}"},
    OutcomeRow{Outcome::InvalidSkeleton, "invalid-skeleton", Status::Failed, nullptr, kError,
               nullptr, "not a skeleton: {message}"},
    OutcomeRow{Outcome::BeyondLimit, "beyond-limit", Status::Failed, kFailure, kError,
               "回滚失败，文件超出了回滚的限制：{message}",
               "beyond a limit of the rollback: {message}"},
    OutcomeRow{Outcome::UnreadableCurve, "unreadable-curve", Status::Failed, kFailure, kError,
               targets::kJoinedText<kCurveChinese>.data(),
               targets::kJoinedText<kCurveEnglish>.data()},
    OutcomeRow{Outcome::UnreadableBinary, "unreadable-binary", Status::Failed, kFailure, kError,
               "回滚失败，二进制骨骼文件第{offset}字节有误：{what}",
               "Binary skeleton, byte {offset}: {what}"},
    OutcomeRow{Outcome::InvalidAtlas, "invalid-atlas", Status::Failed, kFailure, kError,
               "回滚失败，图集文件有误：{message}", "not an atlas the 4.x readers take: {message}"},
    OutcomeRow{Outcome::AtlasBeyondOldForm, "invalid-atlas", Status::Failed, kFailure, kError,
               "回滚失败，图集中有3.x格式无法保存的内容：{message}",
               "the 3.x atlas form cannot hold it: {message}"},
    OutcomeRow{Outcome::CannotOpen, "io-error", Status::Failed, nullptr, kError, nullptr,
               "cannot open input"},
    OutcomeRow{Outcome::CannotCreate, "io-error", Status::Failed, nullptr, kError, nullptr,
               "cannot create output"},
    OutcomeRow{Outcome::WriteFailed, "io-error", Status::Failed, nullptr, kError, nullptr,
               "write failed"},
    OutcomeRow{Outcome::OutOfMemory, "out-of-memory", Status::Failed, nullptr, kError, nullptr,
               "out of memory"},
    OutcomeRow{Outcome::EngineFault, "unexpected-error", Status::Failed, nullptr, kError, nullptr,
               "{kind}: {message}"},
    OutcomeRow{Outcome::UnexpectedError, "unexpected-error", Status::Failed, nullptr, kError,
               nullptr, "unexpected error: {message}"},
    OutcomeRow{Outcome::UnknownException, "unexpected-error", Status::Failed, nullptr, kError,
               nullptr, "unknown exception"},
};

// Each row points to a counter in RollbackWarnings by member pointer, so one loop over the table
// can read every count with .* and no switch. {n} stands for that count and {target} for the
// target's name. The nouns, singular then plural, are given only where the English sentence does
// not itself say what is counted. No assertion checks this table's order. A mask of TargetBit
// values ties a row to certain targets, as for uniformStretch.
constexpr std::array kWarnings = {
    // Counted where the mixes stand, a constraint's setup and each animation
    // that keys it: places rather than constraints.
    WarningRow{
        &RollbackWarnings::xyMixes,
        "注意：{target}不支持X和Y分开的约束混合（{n}处），已统一使用X的混合值",
        "{target} has no separate x and y constraint mixes ({n}): the x mix is used for both",
        "place", "places"},
    WarningRow{
        &RollbackWarnings::physics,
        "注意：{target}不支持物理约束（{n}个），已删除，其次级运动将丢失",
        "{target} has no physics constraints ({n}): dropped, their secondary motion is lost"},
    WarningRow{&RollbackWarnings::inheritTimelines,
               "注意：{target}不支持骨骼继承方式的动画（{n}条），骨骼将始终使用其设置中的继承方式",
               "{target} has no inherit timelines ({n}): the bones keep their setup inheritance",
               "timeline", "timelines"},
    WarningRow{
        &RollbackWarnings::proportionalSpacing,
        "注意：{target}不支持按骨骼长度比例的路径间距（{n}个路径约束），已改为百分比间距",
        "{target} has no proportional path spacing ({n}): percent spacing is used, which differs for "
        "bones of different lengths",
        "path constraint", "path constraints"},
    WarningRow{
        &RollbackWarnings::uniformStretch,
        "注意：{target}不支持双骨骼IK的等比拉伸（{n}个IK约束），拉伸时骨骼不会等比缩放",
        "{target} has no uniform stretch for two-bone IK ({n}): the bones stretch without scaling "
        "uniformly",
        "IK constraint", "IK constraints",
        // 3.6 and 3.5 drop stretch altogether, which the IK stretch line says.
        TargetBit(RollbackTarget::Spine38) | TargetBit(RollbackTarget::Spine37)},
    WarningRow{&RollbackWarnings::skinBones,
               "注意：{target}不支持皮肤骨骼（{n}个），这些骨骼将始终生效",
               "{target} has no skin bones ({n}): they will always be active"},
    WarningRow{&RollbackWarnings::skinConstraints,
               "注意：{target}不支持皮肤约束（{n}个），这些约束将始终生效",
               "{target} has no skin constraints ({n}): they will always be active"},
    WarningRow{&RollbackWarnings::skinLists,
               "注意：{target}不支持皮肤中的骨骼和约束列表（{n}个皮肤），已忽略",
               "{target} has no bone or constraint lists in skins ({n}): ignored", "skin", "skins"},
    WarningRow{&RollbackWarnings::ikSoftness,
               "注意：{target}不支持IK柔和度（softness，{n}处），已忽略",
               "{target} has no IK softness ({n}): ignored", "place", "places"},
    WarningRow{&RollbackWarnings::ikStretch,
               "注意：{target}不支持IK的压缩和拉伸（compress、stretch、uniform，{n}处），已忽略",
               "{target} has no IK compress or stretch ({n}): ignored, the bones keep their length",
               "place", "places"},
    WarningRow{&RollbackWarnings::eventAudio,
               "注意：{target}不支持事件音频（audio，{n}个事件），已忽略",
               "{target} has no event audio ({n}): ignored", "event", "events"},
    WarningRow{&RollbackWarnings::pathSolver,
               "注意：{target}计算路径约束的方式不同（{n}个路径约束），姿势可能有差异",
               "{target} computes these path constraints otherwise ({n}): percent spacing under "
               "chainScale and the tangent at the path's start, so the pose can differ",
               "path constraint", "path constraints"},
    WarningRow{
        &RollbackWarnings::twoColorTimelines,
        "注意：{target}不支持双色着色（twoColor，{n}条时间轴），已改为颜色时间轴，暗色将丢失",
        "{target} has no two-colour tint timelines ({n}): made colour timelines, the dark "
        "colour is lost",
        "timeline", "timelines"},
    WarningRow{&RollbackWarnings::darkSlots,
               "注意：{target}不支持插槽的暗色（dark，{n}个插槽），已删除",
               "{target} has no dark slot colour ({n}): removed", "slot", "slots"},
    WarningRow{&RollbackWarnings::clippingAttachments,
               "注意：{target}不支持裁剪附件（clipping，{n}个），已删除，不再裁剪",
               "{target} has no clipping attachments ({n}): removed with their deform keys, keys "
               "showing them show nothing, nothing is clipped",
               "attachment", "attachments"},
    WarningRow{&RollbackWarnings::pointAttachments,
               "注意：{target}不支持点附件（point，{n}个），已删除",
               "{target} has no point attachments ({n}): removed, keys showing them show nothing",
               "attachment", "attachments"},
    WarningRow{
        &RollbackWarnings::transformModes,
        "注意：{target}不支持局部或相对的变换约束（local、relative，{n}个），将按世界绝对约束计算，"
        "姿势会有差异",
        "{target} has no local or relative transform constraints ({n}): applied as absolute "
        "world ones, so the pose differs",
        "transform constraint", "transform constraints"},
};

// The counters here belong to AtlasWarnings, hence a row type apart from WarningRow. The texts
// speak of 3.x atlases as a whole and hold no {target}, so {n} is the only fact they need.
constexpr std::array kAtlasWarnings = {
    AtlasWarningRow{&AtlasWarnings::premultipliedPages,
                    "注意：图集有{n}个页面使用预乘Alpha（pma），3.x图集无法记录，"
                    "请在引擎或材质中开启预乘Alpha",
                    "3.x atlases cannot say that pages use premultiplied alpha ({n}): turn "
                    "premultiplied alpha on in the engine or the material",
                    "page", "pages"},
    AtlasWarningRow{&AtlasWarnings::scaledPages,
                    "注意：3.x图集不支持页面缩放（scale，{n}个页面），已删除",
                    "3.x atlases have no page scale ({n}): dropped", "page", "pages"},
    AtlasWarningRow{&AtlasWarnings::droppedPads,
                    "注意：3.x图集不支持没有九宫格（split）的填充（pad，{n}个区域），已删除",
                    "3.x atlases have no pad without a split ({n}): dropped", "region", "regions"},
    AtlasWarningRow{
        &AtlasWarnings::droppedEntries, "注意：3.x图集不支持的其他条目（{n}个），已删除",
        "3.x atlases have no other page or region entries ({n}): dropped", "entry", "entries"},
};

// These rows are keyed by the kind of loss, not by a counter, as each text names the constraints
// or the animation concerned. The facts differ by kind: {names} stands only in the cycle row,
// {amount} only in the last two. ShorterAnimation has a second pair of texts, without {shorter},
// for an animation left empty. IkStretchOffset passes two nullptr in that pair's place to reach
// the target mask behind it.
constexpr std::array kNamedWarnings = {
    NamedWarningRow{
        NamedLoss::Kind::ConstraintOrder,
        "注意：{target}会丢失约束“{first}”在约束“{second}”的骨骼之下的效果，已将“{second}”排在“{first}”"
        "之前；“{second}”的混合值不为0时姿势会有差异：{where}",
        "{target} would lose constraint \"{first}\" on the bones below constraint \"{second}\": "
        "\"{second}\" now comes first, which poses otherwise where its mixes are not 0: {where}"},
    NamedWarningRow{
        NamedLoss::Kind::ConstraintCycle,
        "注意：{target}无法为约束{names}排出不丢失效果的顺序，已保持原顺序，姿势会有差异",
        "{target} cannot order constraints {names} so that none loses its result on the bones "
        "below another: they keep their order, so the pose differs"},
    NamedWarningRow{
        NamedLoss::Kind::IkStretchOffset,
        "注意：{target}计算拉伸的双骨骼IK“{first}”的方式不同（子骨骼“{second}”的Y偏移为{amount}），"
        "姿势会有差异：{where}",
        "{target} bends two-bone IK \"{first}\" otherwise while it stretches, as its child bone "
        "\"{second}\" has a y offset of {amount}: {where}",
        nullptr, nullptr,
        // 3.6 and 3.5 do not stretch at all, which the IK stretch line says.
        TargetBit(RollbackTarget::Spine38) | TargetBit(RollbackTarget::Spine37)},
    NamedWarningRow{
        NamedLoss::Kind::ShorterAnimation,
        "注意：{target}中动画“{first}”的时长由{amount}秒变为{shorter}秒：其最后的关键帧已删除，"
        "且没有可保留时长的时间轴",
        "{target} animation \"{first}\" is now {shorter} s long, not {amount} s: its last keys "
        "were dropped and no timeline is left to hold its length",
        "注意：{target}中动画“{first}”的时长由{amount}秒变为空动画：其最后的关键帧已删除，"
        "且没有可保留时长的时间轴",
        "{target} animation \"{first}\" is now empty, not {amount} s long: its last keys were "
        "dropped and no timeline is left to hold its length"},
};

// RowOf looks a row up by its place.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kOutcomes.size(); ++i) {
    // Catches a swapped, doubled or left-out row. AlreadyOldForm has the value 2 and stands at
    // index 2; were it swapped with AtlasOldForm, index 2 would hold the value 3 and the build
    // would stop.
    if (static_cast<std::size_t>(kOutcomes[i].outcome) != i) return false;
  }
  // The loop sees only the rows that are there, so a table cut short at its end would pass it.
  // This line demands the last row as well. An enumerator added after UnknownException needs its
  // row and its name here.
  return kOutcomes.back().outcome == Outcome::UnknownException;
}
// As the order is proven when compiling, RowOf can index without a search.
static_assert(InOrder(), "the rows stand in the order of Outcome");

// NamedRowOf looks a named row up by its place too.
constexpr bool NamedInOrder() {
  for (std::size_t i = 0; i < kNamedWarnings.size(); ++i) {
    // The same test as for the outcomes: ConstraintOrder must be 0, ConstraintCycle 1,
    // IkStretchOffset 2 and ShorterAnimation 3.
    if (static_cast<std::size_t>(kNamedWarnings[i].kind) != i) return false;
  }
  // Guards the table's end; a kind added after ShorterAnimation must be named here in its stead.
  return kNamedWarnings.back().kind == NamedLoss::Kind::ShorterAnimation;
}
static_assert(NamedInOrder(), "the named rows stand in the order of NamedLoss::Kind");

}  // namespace

// The span takes its length from the array, so a new row reaches callers without any count to
// update.
std::span<const OutcomeRow> OutcomeTable() { return kOutcomes; }

// The index is not range-checked: the outcome must be a declared enumerator, not a number cast to
// one. The reference is to static storage and may be kept.
const OutcomeRow& RowOf(Outcome outcome) { return kOutcomes[static_cast<std::size_t>(outcome)]; }

// The rows come in table order, whatever their counts; reading the counter and the target mask is
// left to the caller.
std::span<const WarningRow> WarningTable() { return kWarnings; }

std::span<const AtlasWarningRow> AtlasWarningTable() { return kAtlasWarnings; }

// The index of a row here equals its kind's value, which NamedInOrder proves.
std::span<const NamedWarningRow> NamedWarningTable() { return kNamedWarnings; }

// Replaces each {name} that has a fact, in one pass from left to right. Values go straight to the
// output and are not scanned again, so an error message that itself contains "{path}" comes out
// unchanged. A name without a fact stays with its braces, an empty value removes the placeholder,
// and of two facts with one name the first wins. The text must not come from a null pointer:
// ReportError tests a row's Chinese text before passing it.
std::string Fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> facts) {
  std::string out;
  // Only a starting size; longer values make the string grow.
  out.reserve(text.size());
  // The step is left out of the header because it varies: a whole placeholder or a single byte.
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '{') {
      for (const auto& [name, value] : facts) {
        // The closing brace must follow at once, so the fact "n" does not match the start of
        // "{names}". The order of the two tests matters: substr throws when its start lies beyond
        // the end, and only a match of the name ensures that the second start is within the text.
        // When the text ends there, substr gives an empty view, which is not "}".
        if (text.substr(i + 1, name.size()) == name && text.substr(i + 1 + name.size(), 1) == "}") {
          out.append(value);
          // The 2 counts both braces: for "{n}" the scan moves on by 1 + 2 = 3 bytes.
          i += name.size() + 2;
          replaced = true;
          // Needed because i has moved: the remaining facts would otherwise be compared at the new
          // position.
          break;
        }
      }
    }
    // Copying byte by byte keeps the Chinese texts whole, since in UTF-8 the byte of '{' never
    // occurs inside a longer character. An unmatched '{' is copied alone and the scan resumes
    // right behind it, so "{{n}" with n = 3 gives "{3".
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

}  // namespace morvane::command
