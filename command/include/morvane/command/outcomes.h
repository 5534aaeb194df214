// Morvane rollback command: every way an input can end, as one table. Each
// row holds what a program reads (the stable code of --json, the status)
// and what a person reads (the box's caption and icon, the Chinese text the
// windows show, the English gloss morvane-cli prints beside it and the
// English windows show). The warning
// lines for what an older skeleton or atlas cannot hold are tables of the
// same kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morvane/command/language.h"
#include "morvane/rollback.h"

namespace morvane {
struct AtlasWarnings;
}

namespace morvane::command {

// Message box flags, as MessageBoxW takes them: the buttons, an icon, and
// which button is the default.
inline constexpr int kMbOk = 0x00;
inline constexpr int kMbYesNo = 0x04;
inline constexpr int kMbIconError = 0x10;
inline constexpr int kMbIconQuestion = 0x20;
inline constexpr int kMbIconInformation = 0x40;
inline constexpr int kMbDefButton2 = 0x100;

// How one input ended, for a person and for a program.
enum class Status { Written, Skipped, Failed };

enum class Outcome : std::uint8_t {
  Written,             // this run wrote the output
  WrittenAsJson,       // a .skel written, as JSON: the target has no binary form
  AlreadyOldForm,      // the file states 3.5 to 3.7 (or 3.8, when 3.8 is the target)
  AtlasOldForm,        // the atlas is already in the 3.x form
  OurOutput,           // X37.json beside X.json in a folder, written by a rollback
  AlreadyRolledBack,   // the input is a rollback output
  EmptyPath,           // nothing chosen
  NotJson,             // neither a .json, a .skel nor an .atlas extension
  NotFound,            // the input names nothing
  ParseError,          // the text is not one JSON value
  UnsupportedVersion,  // 4.0 and later, or below 3.5
  OutputIsInput,       // the output would replace an input of the run
  OutputClash,         // two inputs of the run would write one output
  OutputExists,        // a file no rollback wrote stands at the output
  SkeletonFailed,      // an atlas taken along, not written because its skeleton failed
  OutputIsLink,        // a symbolic link stands at the output (not written through)
  EncodingError,       // the bytes are no UTF-8
  InvalidSkeleton,     // the data has not the shape of a skeleton
  BeyondLimit,         // the rollback would make more of the file than any file needs
  UnreadableCurve,     // a 3.8 key's curve that the 3.5 to 3.7 runtimes cannot read
  UnreadableBinary,    // a binary skeleton its version's runtime would not read
  InvalidAtlas,        // an atlas line the 4.x readers do not take
  AtlasBeyondOldForm,  // an atlas region the 3.x form cannot hold (rotated by odd degrees)
  CannotOpen,          // the input could not be read
  CannotCreate,        // the output could not be made or replaced
  WriteFailed,         // writing the output failed part way
  OutOfMemory,
  EngineFault,       // any other error of the engine: a fault of the program
  UnexpectedError,   // any other standard error
  UnknownException,  // anything else that was raised
};

// One row. In the texts, {version}, {path}, {target}, {message}, {kind},
// {line}, {column}, {reason}, {offset} and {what} stand for the facts of a case; a gloss
// whose facts are not known stops before its first colon.
struct OutcomeRow {
  Outcome outcome;
  const char* code;  // the stable English word of --json
  Status status;
  const Text* caption;  // of the box; null: the window's title (the top-level error box)
  int icon;             // kMbIconError or kMbIconInformation
  const char* chinese;  // the box's text; null: the error's own message
  const char* english;  // the gloss, and the English box's text from a capital letter
  // A fact that may follow the texts after "：" (Chinese) and ": " (English):
  // the other path of a refusal of morvane-cli's plan.
  bool takesDetail = false;
  // The English box's text where the gloss tells of morvane-cli's options;
  // null: the gloss.
  const char* englishBox = nullptr;
};

// The whole table, in the order of Outcome.
std::span<const OutcomeRow> OutcomeTable();
const OutcomeRow& RowOf(Outcome outcome);

// The targets a warning row is shown for, one bit each.
constexpr unsigned TargetBit(RollbackTarget target) { return 1u << static_cast<unsigned>(target); }
inline constexpr unsigned kEveryTarget = TargetBit(RollbackTarget::Spine38) |
                                         TargetBit(RollbackTarget::Spine37) |
                                         TargetBit(RollbackTarget::Spine36) |
                                         TargetBit(RollbackTarget::Spine35);

// One row per kind of data the older form cannot hold, in the order the
// lines are shown. {n} stands for the count, {target} for the version asked
// for ("3.7"); the English unit, when there is one, follows the count ("1
// skin", "2 skins").
template <class Warnings>
struct WarningRowOf {
  std::size_t Warnings::*count;
  const char* chinese;
  const char* english;
  const char* unitOne = nullptr;
  const char* unitMany = nullptr;
  // Shown only for these targets: a later step that drops the same data
  // altogether says it with a line of its own.
  unsigned shownFor = kEveryTarget;
};
// What a skeleton's rollback could not carry over.
using WarningRow = WarningRowOf<RollbackWarnings>;
std::span<const WarningRow> WarningTable();
// What an atlas's rollback could not carry over.
using AtlasWarningRow = WarningRowOf<AtlasWarnings>;
std::span<const AtlasWarningRow> AtlasWarningTable();

// One row per kind of loss that names what it touches, in the order of
// NamedLoss::Kind. In the texts, {target} stands for the version asked for,
// {first} and {second} for the loss's first and second names, {names} for
// all of them quoted and joined, {where} for the setup pose and the
// animations it shows in, {amount} and {shorter} for its numbers.
struct NamedWarningRow {
  NamedLoss::Kind kind;
  const char* chinese;
  const char* english;
  // The texts when {shorter} is 0 (an animation left empty); null: the
  // texts above.
  const char* chineseNone = nullptr;
  const char* englishNone = nullptr;
  // Shown only for these targets, as the counted rows.
  unsigned shownFor = kEveryTarget;
};
std::span<const NamedWarningRow> NamedWarningTable();

// The text with each {name} replaced by its value; names not given stay.
std::string Fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> facts);

}  // namespace morvane::command
