// Morvane engine: a 4.x timeline's keys read into numbers (timeline4.h's
// model) and 3.8 keys written back from them; every timeline of the
// 4.x -> 3.8 stage goes through these (read in from4_keys.cpp, written in
// from4_key_text.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morvane/json.h"
#include "stages/from4/from4.h"
#include "stages/from4/timeline4.h"
#include "stages/key_parts.h"

namespace morvane::from4 {

// Reads a key's values, one per curve channel, into values.
using ReadValues = std::function<void(TJSONObject& key, double* values)>;

// The members of one 3.8 key being written, besides its time and curve.
class KeyValues {
 public:
  void Number(std::string_view name, double value);
  // Channels 0..1 as a colour's text.
  void Color(std::string_view name, const double* channels, int count);
  void Flag(std::string_view name, bool value);
  std::span<const KeyPart> Parts() const { return {parts_, count_}; }
  void Clear() { count_ = 0; }

 private:
  static constexpr std::size_t kMost = 8;
  KeyPart& Add(std::string_view name);

  KeyPart parts_[kMost];
  std::size_t count_ = 0;
  char texts_[kMost][32];  // the numbers' and colours' texts
};
// Gives a 3.8 key's members.
using WriteValues = std::function<void(KeyValues& values, const Key38& k)>;

// A 4.x timeline's keys: time, the values of every curve channel and each
// channel's curve to the next key. Raises for keys out of time order and
// for a curve of another shape than the timeline's.
Keys4 ReadKeys(TJSONArray& keys, std::size_t channels, const ReadValues& read,
               std::string_view where);
// The keys with only the given channels, in that order.
Keys4 Channels(const Keys4& keys, std::initializer_list<std::size_t> keep);
// Whether two channels move alike: the same values and the same curves.
bool SameChannels(const Keys4& keys, std::size_t a, std::size_t b);
// 3.8 keys: time (left out at 0, as the 3.8 editor does), the values, and
// the curve (left out when linear and on the last key); written by writer,
// held in doc as the array's text. holder: the name of the member that
// holds the array.
TJSONArray* WriteKeys(TJSONDocument& doc, const KeyWriter& writer, std::string_view holder,
                      const std::vector<Key38>& keys, const WriteValues& write);
// The same for the 3.8 keys of a 4.x timeline, written as they are made
// (ConvertSegments): a long timeline's 3.8 keys are never all held.
TJSONArray* WriteKeys(TJSONDocument& doc, const KeyWriter& writer, std::string_view holder,
                      const Keys4& keys, const ConvertOptions& options, const WriteValues& write);
// A timeline's keys as an array, or none for a missing timeline or one
// without keys (no empty timeline is written: 3.8's C reader reads the last
// key of every timeline unchecked).
TJSONArray* KeysOf(TJSONValue* value, std::string_view where);
// The same for the member name of where: its path is made only for a
// failure's message (most members looked up are not there).
TJSONArray* KeysOf(TJSONValue* value, std::string_view where, std::string_view name);
// Numbers of the given names and defaults, read in that order; written
// under the given names. The names are the program's own (held as they are,
// at most 4); the reader holds where as it is too, for the ReadKeys it is
// made for.
ReadValues Fields(std::initializer_list<std::pair<std::string_view, double>> fields,
                  std::string_view where);
WriteValues WriteFields(std::initializer_list<std::string_view> names);
// Keys added where a linear stretch of a colour leaves 0..1, so that the
// clamped colour bends where the 4.x runtime's does.
std::vector<Key38> KeysAtColorEdges(std::vector<Key38> keys);

// ---- Bone and slot timelines (from4_timelines.cpp) --------------------------

// A bone's timelines in the 3.8 form: split ones merged, inherit keys
// dropped (counted in warnings).
TJSONObject* BoneTimelines(TJSONDocument& doc, const KeyWriter& writer, TJSONObject& timelines,
                           std::string_view where, RollbackWarnings& warnings);
// A slot's timelines in the 3.8 form: colour timelines merged, sequence
// keys turned into attachment keys (duration: the animation's).
TJSONObject* SlotTimelines(TJSONDocument& doc, const KeyWriter& writer, std::string_view slot,
                           TJSONObject& timelines, const std::vector<SequenceTimeline>& sequences,
                           const Setup& setup, double duration, std::string_view where);

// ---- Constraint and deform timelines (from4_constraint_keys.cpp) ----------

// IK keys: mix and softness as curves, the flags held from the key before.
TJSONArray* IkKeys(TJSONDocument& doc, const KeyWriter& writer, std::string_view constraint,
                   TJSONArray& keys, std::string_view where);
// Transform keys under 3.8's mix names; xyDiffer says whether a y mix moves
// otherwise than its x mix (3.8 keeps the x mix).
TJSONArray* TransformKeys(TJSONDocument& doc, const KeyWriter& writer, std::string_view constraint,
                          TJSONArray& keys, std::string_view where, bool& xyDiffer);
// A path constraint's position, spacing and mix timelines; spacing keys are
// multiplied by spacingScale (proportional spacing written as percent).
TJSONObject* PathTimelines(TJSONDocument& doc, const KeyWriter& writer, TJSONObject& timelines,
                           double spacingScale, std::string_view where, bool& xyDiffer);
// Deform keys, their curve's times normalized (exact: the curve runs from
// 0 to 1 in both forms).
TJSONArray* DeformKeys(TJSONDocument& doc, TJSONArray& keys, std::string_view where);
// Adds skin/slot/attachment -> keys to the 3.8 "deform" section.
void AddDeform(TJSONDocument& doc, TJSONObject& deform, const TJSONString& skin,
               const TJSONString& slot, const TJSONString& attachment, TJSONArray* keys);

}  // namespace morvane::from4
