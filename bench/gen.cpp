// morvane-gen: writes a made-up Spine 3.8 skeleton file (a 4.2 one for the
// many4 kind) of about the size asked for, laid out the way the editor
// exports it: tabs, LF line ends, short objects and number arrays on one
// line. The same seed and size give the same bytes on every machine (own
// random source, own number text).
//
//   morvane-gen --size 10MB [--seed 1] [--kind ordinary|deep|string|many4] -o FILE
//   morvane-gen --batch 400 [--seed 1] [--min-size 50KB] [--max-size 2MB] --out-dir DIR
//   morvane-gen --keys 1000000 [--seed 1] [--timeline rotate|translate] [--curve-every 4] -o FILE
//
// ordinary: bones, slots, constraints, a skins array with meshes and
//           animations with every timeline kind.
// deep:     a small skeleton whose animations hold chains of objects nested
//           512 levels deep (the root object counts as level 1).
// string:   an ordinary skeleton holding one event string of 1,000,000 bytes.
// many4:    a Spine 4.2 skeleton of many small animations, one to a line (a
//           rotate timeline of two keys, some with a curve, and on every
//           fourth a translate timeline), about 100 bytes each: 20 MB hold
//           about 200,000, as a UI or effects file of many short clips does.
//
// --keys N writes a Spine 4.2 skeleton of one bone and one animation whose
// one timeline (rotate, or translate) has N keys, every 4th with a Bezier
// curve and every 16th stepped: the shape where what a key costs in memory
// shows. --curve-every M puts the Bezier curves on every Mth key instead;
// with 0 no key has a curve (about 30 bytes a key, as a long recorded
// motion is exported).
//
// --batch N writes N ordinary skeletons into DIR, named NNNN-NAME.json, the
// way a game's exports fill a folder: sizes between --min-size and
// --max-size, most of them small. Sizes follow a Pareto law of exponent 2
// cut at both ends: half the files are under 1.4 times the smallest size,
// one in 400 over 18 times it, and the mean is about twice the smallest (with
// the defaults 50 KB, 2 MB: median 71 KB, mean 98 KB, one in 400 over 0.9 MB,
// as real folders of exports go). A log-uniform spread would put the mean at
// 530 KB.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------- random

class Random {
 public:
  // Multiplies the seed by an odd constant, so different seeds give different starting states, and
  // adds a second one, so seed 0 does not start from a zero state. Unsigned overflow wraps by the
  // language rules, which keeps the sequence the same on all machines.
  explicit Random(std::uint64_t seed)
      : state_(seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL) {}
  // Moves the state on by a fixed odd step and scrambles a copy of it with shifts and
  // multiplications. The scrambled value is not fed back, so the state runs through all 2^64
  // values before it repeats. The generated bytes depend on the order and number of these draws:
  // one added or removed draw changes what follows it.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  std::int64_t Int(std::int64_t lo, std::int64_t hi) {
    // Takes the remainder by the number of values in the range: Int(3, 14) divides by 12, gets 0
    // to 11 and returns 3 to 14. hi must not be below lo, as hi = lo - 1 would make the divisor
    // zero.
    return lo + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  // True with the given chance in percent.
  bool Chance(int percent) { return Int(0, 99) < percent; }
  // Costs one draw. The vector must not be empty, since Int(0, -1) would divide by zero. The
  // result is a reference into the vector, so it holds only as long as the vector is not changed.
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Int(0, static_cast<std::int64_t>(items.size()) - 1))];
  }

 private:
  std::uint64_t state_;
};

// A decimal number held as mantissa / 10^decimals, so its text is exact.
struct Dec {
  // The value is mantissa / 10^decimals: {-1250, 2} stands for -12.5.
  std::int64_t mantissa;
  int decimals;
};

// Drops trailing zeros of the fraction first, then places the point by counting digits from the
// right, so neither floating point nor the locale plays a part. {1200, 2} becomes "12", and {0, 2}
// becomes "0".
std::string DecText(Dec d) {
  std::int64_t m = d.mantissa;
  int decimals = d.decimals;
  while (decimals > 0 && m % 10 == 0) {
    m /= 10;
    --decimals;
  }
  // The sign is taken off before padding so that zeros go between it and the digits. {-5, 3} gives
  // the digits "5", three zeros in front make "0005", the point goes in at position 1, and the
  // result is "-0.005".
  bool negative = m < 0;
  std::string digits = std::to_string(negative ? -m : m);
  if (decimals > 0) {
    if (static_cast<int>(digits.size()) <= decimals)
      digits.insert(0, static_cast<std::size_t>(decimals - static_cast<int>(digits.size()) + 1),
                    '0');
    digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  }
  return negative ? "-" + digits : digits;
}

// A random decimal in [lo, hi] with the given number of decimals.
Dec RandDec(Random& rnd, double lo, double hi, int decimals) {
  // The bounds are turned into whole mantissas and the draw is made between those, so both ends
  // can come up. RandDec(rnd, 0, 1, 3) draws 0 to 1000 and gives 0 to 1 in steps of 0.001. The
  // casts cut towards zero, so a bound with more decimals than asked for loses the rest.
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  auto a = static_cast<std::int64_t>(lo * static_cast<double>(scale));
  auto b = static_cast<std::int64_t>(hi * static_cast<double>(scale));
  return {rnd.Int(a, b), decimals};
}

// ---------------------------------------------------------------- writer

// Writes JSON the way the editor lays it out. Containers are opened either
// on one line ("{ "a": 1, "b": 2 }") or over several lines, one member or
// element a line, indented by tabs. Members of the root stand unindented.
class Writer {
 public:
  // Keeps a reference and appends to the caller's string, which must outlive the writer. Calls
  // have to follow the JSON structure: Key or Elem first, then one value, which is a String, Raw,
  // Num or Int call or an Open with its Close. The writer does not check this.
  explicit Writer(std::string& out) : out_(out) {}

  // The root frame has indent 0 for its members as well as for its bracket. Containers opened
  // directly in it therefore indent their members by one tab and close at the left margin.
  void OpenRoot() {
    out_ += '{';
    stack_.push_back({true, true, 0, 0});
  }
  // Writes the closing brace itself instead of going through Close, because the file also ends
  // with a line feed.
  void CloseRoot() {
    out_ += "\n}\n";
    stack_.pop_back();
  }
  // Opens a container as the next value; multi decides its layout. Inside
  // a one-line container everything stays on that line.
  void Open(char bracket, bool multi) {
    // The new frame is built in full, parent.indent included, before push_back can move the
    // vector's storage. The reference must not be used after that call.
    const Frame& parent = stack_.back();
    bool m = multi && parent.multi;
    int childIndent = parent.indent + 1;
    out_ += bracket;
    // The closing bracket lines up with the line on which the container was opened, which is the
    // indent of the parent's members. An array opened in the root has members at indent 1 and its
    // bracket at 0.
    stack_.push_back({m, true, childIndent, parent.indent});
  }
  // The bracket must match the one given to Open, as the stack does not record which kind it was.
  // Whether anything was written inside is known from the frame's first flag, which Separate
  // clears.
  void Close(char bracket) {
    Frame f = stack_.back();
    stack_.pop_back();
    if (f.first) {
      out_ += bracket;  // empty: {} or []
    } else if (f.multi) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(f.closeIndent), '\t');
      out_ += bracket;
    } else {
      out_ += ' ';
      out_ += bracket;
    }
  }
  // Writes the comma and the line break or space that belong before the member, then leaves the
  // writer waiting for a value. Names are not checked for repeats, so callers have to keep them
  // unique within an object.
  void Key(std::string_view name) {
    Separate();
    String(name);
    out_ += ": ";
  }
  // Starts the next array element.
  void Elem() { Separate(); }

  // Escapes the quote, the backslash, line feed and tab. Other bytes pass unchanged, which keeps
  // UTF-8 names readable in the output and means that callers must not hand in other control
  // characters.
  void String(std::string_view text) {
    out_ += '"';
    for (char c : text) {
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\t': out_ += "\\t"; break;
        default: out_ += c;
      }
    }
    out_ += '"';
  }
  // Appends text that must already be valid JSON, such as true, null or a string that carries its
  // own quotes and escapes.
  void Raw(std::string_view text) { out_ += text; }
  void Num(Dec d) { out_ += DecText(d); }
  void Int(std::int64_t v) { out_ += std::to_string(v); }

  // Convenience members.
  void KeyString(std::string_view k, std::string_view v) {
    Key(k);
    String(v);
  }
  void KeyNum(std::string_view k, Dec v) {
    Key(k);
    Num(v);
  }
  void KeyInt(std::string_view k, std::int64_t v) {
    Key(k);
    Int(v);
  }
  void KeyRaw(std::string_view k, std::string_view v) {
    Key(k);
    Raw(v);
  }

  // Bytes in the output so far. The generator measures its budgets with this, so the string should
  // be empty when a file is started.
  std::size_t Size() const { return out_.size(); }
  std::string& Out() { return out_; }

 private:
  struct Frame {
    bool multi;
    bool first;
    int indent;       // indent of the members' lines
    int closeIndent;  // indent of the closing bracket's line
  };
  // Runs before a member or element, not after it, so no trailing comma has to be taken back when
  // the container ends. The first item gets no comma but still its line break or space.
  void Separate() {
    Frame& f = stack_.back();
    if (!f.first) out_ += ',';
    if (f.multi) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(f.indent), '\t');
    } else {
      out_ += ' ';
    }
    f.first = false;
  }

  std::string& out_;
  std::vector<Frame> stack_;
};

// ---------------------------------------------------------------- names

const std::vector<std::string> kBoneWords = {
    "hip",  "torso", "neck", "head",  "arm",   "forearm", "hand",   "thigh", "shin",   "foot",
    "tail", "hair",  "eye",  "mouth", "cape",  "sword",   "shield", "wing",  "finger", "belt",
    "jaw",  "brow",  "ear",  "knee",  "elbow", "chest",   "spine",  "gun",   "muzzle", "bow"};
// Names artists give in their own languages; one lies beyond U+FFFF.
const std::vector<std::string> kForeignWords = {
    "\xE5\xA4\xB4",                          // 头
    "\xE6\x89\x8B\xE8\x87\x82",              // 手臂
    "\xE5\xB0\xBE\xE5\xB7\xB4",              // 尾巴
    "\xC3\xA9paule",                         // épaule
    "Fl\xC3\xBCgel",                         // Flügel
    "\xD0\xB3\xD0\xBB\xD0\xB0\xD0\xB7",      // глаз
    "\xE2\x98\x86star",                      // ☆star
    "\xF0\x9F\xA6\x8A-tail",                 // 🦊-tail
    "m\xC3\xA3o",                            // mão
    "\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x88",  // コート
    "\xEB\xA8\xB8\xEB\xA6\xAC",              // 머리
};
// Put in front of about half the names by MakeName, as in "front-arm-7".
const std::vector<std::string> kSides = {"front", "rear", "L", "R", "upper", "lower"};

// The index at the end keeps names unique within one list even when the same words are drawn
// again: "arm-3" and "arm-8". Callers must therefore pass a different index for each entry of a
// list.
std::string MakeName(Random& rnd, int index) {
  std::string base = rnd.Chance(12) ? rnd.Pick(kForeignWords) : rnd.Pick(kBoneWords);
  if (rnd.Chance(50)) base = rnd.Pick(kSides) + "-" + base;
  return base + "-" + std::to_string(index);
}

// Two lower-case hex digits a byte, one draw a digit. Callers ask for 4 bytes where the colour has
// an alpha part and 3 for dark colours, which have none.
std::string HexColor(Random& rnd, int bytes) {
  static const char* kHex = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < bytes * 2; ++i) s += kHex[rnd.Int(0, 15)];
  return s;
}

// ---------------------------------------------------------------- model

struct Mesh {
  // Where the attachment stands: skin name, slot name and attachment name, the same three keys
  // under which DeformTimelines writes its timelines.
  std::string skin, slot, name;
  int deformLength;  // number of values a deform key holds
};

// Names already written to the file, kept so that later sections can refer to things that exist.
// The sections must run in file order, because an empty list here would make Pick divide by zero.
struct Model {
  std::vector<std::string> bones, slots, ik, transform, path, events, skins;
  // Runs parallel to slots: the entry at i is the index in bones of the bone that slot i is
  // attached to.
  std::vector<int> slotBone;
  std::vector<Mesh> meshes;
};

// Settings from the command line. A batch or keys count of 0 means that mode is off; main tests
// batch first, then keys, and only then goes by kind.
struct Options {
  std::uint64_t size = 1000000;
  std::uint64_t seed = 1;
  std::string kind = "ordinary";
  std::string output;
  // --batch
  int batch = 0;
  std::uint64_t minSize = 50000;
  std::uint64_t maxSize = 2000000;
  std::string outDir;
  // --keys
  std::uint64_t keys = 0;
  std::string timeline = "rotate";
  std::uint64_t curveEvery = 4;
};

class Generator {
 public:
  // Holds a reference to the options, so they must outlive the generator. The output string should
  // come in empty, because the size targets are compared with its whole length.
  Generator(const Options& opt, std::string& out) : opt_(opt), rnd_(opt.seed), w_(out) {}

  // Writes the sections in an order in which names are defined before they are used: slots need
  // bones, constraints need both, skins also need the ik names, and animations draw on all of
  // them.
  void Run() {
    std::uint64_t target = opt_.size;
    bool deep = opt_.kind == "deep";
    bool longString = opt_.kind == "string";
    std::uint64_t ordinary = target;
    // The long string is taken out of the size that bones and skins are scaled by. At 10 MB that
    // leaves 9,000,000 bytes. At 1,040,000 bytes or less the rest is set to 40,000, so such a file
    // comes out at roughly 1.04 MB even when less was asked for.
    if (longString) ordinary = target > kLongString + 40000 ? target - kLongString : 40000;
    // In a deep file the setup part is scaled to a tenth of the size, at most 400,000 bytes, so
    // that the nested animations make up the bulk.
    if (deep) ordinary = std::min<std::uint64_t>(target / 10, 400000);

    // One more bone per 60,000 bytes: 10 MB gives 30 + 166 = 196 bones, then 156 slots and 13
    // constraints of a kind. The cap of 400 is reached at 22.2 MB, and from there on growth goes
    // into skins and animations. The floor of 30 also keeps the ranges drawn later valid.
    int bones = static_cast<int>(std::clamp<std::uint64_t>(30 + ordinary / 60000, 30, 400));
    // Reserves the target with 5 percent on top and room for the long string, so that the text
    // seldom has to be moved while it grows.
    w_.Out().reserve(static_cast<std::size_t>(target + target / 20 + kLongString + 65536));
    w_.OpenRoot();
    Skeleton();
    Bones(bones);
    Slots(std::max(8, bones * 4 / 5));
    Constraints(std::max(2, bones / 15));
    // Skins take some 40 percent of an ordinary file: meshes are the bulk.
    std::uint64_t skinBudget = deep ? ordinary / 2 : ordinary * 2 / 5;
    Skins(skinBudget);
    Events(longString);
    // The string is already in the output when the animations start, and their target is compared
    // with the total length, so its bytes have to be added back here.
    std::uint64_t base = longString ? kLongString : 0;
    Animations(deep ? target : ordinary + base, deep);
    w_.CloseRoot();
  }

 private:
  static constexpr std::uint64_t kLongString = 1000000;

  // --- header ----------------------------------------------------------

  void Skeleton() {
    w_.Key("skeleton");
    w_.Open('{', false);
    std::string hash;
    static const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 27 characters of the base64 alphabet. The value is random and not computed from the content,
    // so it cannot be used to verify the file.
    for (int i = 0; i < 27; ++i) hash += kB64[rnd_.Int(0, 63)];
    w_.KeyString("hash", hash);
    w_.KeyString("spine", "3.8.99");
    w_.KeyNum("x", RandDec(rnd_, -400, -100, 2));
    w_.KeyNum("y", RandDec(rnd_, -20, 0, 2));
    w_.KeyNum("width", RandDec(rnd_, 200, 900, 2));
    w_.KeyNum("height", RandDec(rnd_, 300, 1200, 2));
    w_.KeyString("images", "./images/");
    w_.KeyString("audio", "");
    w_.Close('}');
  }

  // Bone 0 is the root and has no parent. The optional members follow their own chances, and a
  // value is drawn only when its member is written, so changing one percentage changes the rest of
  // the file too.
  void Bones(int count) {
    w_.Key("bones");
    w_.Open('[', true);
    for (int i = 0; i < count; ++i) {
      std::string name = i == 0 ? "root" : MakeName(rnd_, i);
      m_.bones.push_back(name);
      w_.Elem();
      w_.Open('{', false);
      w_.KeyString("name", name);
      if (i > 0) {
        // The parent comes from the bones before this one. The upper bound is i - 1 because the
        // bone's own name is already in the list. So parents stand before their children and no
        // cycle can form.
        w_.KeyString("parent", m_.bones[static_cast<std::size_t>(rnd_.Int(0, i - 1))]);
        if (rnd_.Chance(70)) w_.KeyNum("length", RandDec(rnd_, 5, 250, 2));
        if (rnd_.Chance(80)) w_.KeyNum("rotation", RandDec(rnd_, -180, 180, 2));
        if (rnd_.Chance(85)) w_.KeyNum("x", RandDec(rnd_, -150, 150, 2));
        if (rnd_.Chance(85)) w_.KeyNum("y", RandDec(rnd_, -150, 150, 2));
        if (rnd_.Chance(10)) w_.KeyNum("scaleX", RandDec(rnd_, 0.5, 1.5, 4));
        if (rnd_.Chance(10)) w_.KeyNum("scaleY", RandDec(rnd_, 0.5, 1.5, 4));
        if (rnd_.Chance(5)) w_.KeyNum("shearX", RandDec(rnd_, -30, 30, 2));
        if (rnd_.Chance(5)) w_.KeyString("transform", "noRotationOrReflection");
        if (rnd_.Chance(3)) w_.KeyRaw("skin", "true");
        if (rnd_.Chance(20)) w_.KeyString("color", HexColor(rnd_, 4));
      }
      w_.Close('}');
    }
    w_.Close(']');
  }

  void Slots(int count) {
    static const std::vector<std::string> kBlend = {"additive", "multiply", "screen"};
    w_.Key("slots");
    w_.Open('[', true);
    for (int i = 0; i < count; ++i) {
      std::string name = MakeName(rnd_, i);
      int bone = static_cast<int>(rnd_.Int(0, static_cast<std::int64_t>(m_.bones.size()) - 1));
      m_.slots.push_back(name);
      m_.slotBone.push_back(bone);
      w_.Elem();
      w_.Open('{', false);
      w_.KeyString("name", name);
      w_.KeyString("bone", m_.bones[static_cast<std::size_t>(bone)]);
      if (rnd_.Chance(15)) w_.KeyString("color", HexColor(rnd_, 4));
      if (rnd_.Chance(5)) w_.KeyString("dark", HexColor(rnd_, 3));
      // The setup attachment has the slot's own name. Skin gives the first attachment of a slot
      // that same name, and the default skin covers all slots, so the name can be found there.
      if (rnd_.Chance(85)) w_.KeyString("attachment", name);
      if (rnd_.Chance(8)) w_.KeyString("blend", rnd_.Pick(kBlend));
      w_.Close('}');
    }
    w_.Close(']');
  }

  // Writes a "bones" member on one line into the object that is open. The constraints and the
  // non-default skins share it.
  void BoneList(int count) {
    w_.Key("bones");
    w_.Open('[', false);
    for (int i = 0; i < count; ++i) {
      w_.Elem();
      w_.String(rnd_.Pick(m_.bones));
    }
    w_.Close(']');
  }

  void Constraints(int count) {
    // One counter runs through all three lists, so no two constraints share an order. With a count
    // of 13, ik gets 0 to 12, transform 13 to 25 and the 6 path constraints 26 to 31.
    int order = 0;
    w_.Key("ik");
    w_.Open('[', true);
    for (int i = 0; i < count; ++i) {
      std::string name = "ik-" + MakeName(rnd_, i);
      m_.ik.push_back(name);
      w_.Elem();
      w_.Open('{', true);
      w_.KeyString("name", name);
      w_.KeyInt("order", order++);
      BoneList(static_cast<int>(rnd_.Int(1, 2)));
      w_.KeyString("target", rnd_.Pick(m_.bones));
      if (rnd_.Chance(40)) w_.KeyNum("mix", RandDec(rnd_, 0, 1, 3));
      if (rnd_.Chance(20)) w_.KeyNum("softness", RandDec(rnd_, 0, 50, 1));
      if (rnd_.Chance(40)) w_.KeyRaw("bendPositive", "false");
      if (rnd_.Chance(10)) w_.KeyRaw("stretch", "true");
      w_.Close('}');
    }
    w_.Close(']');

    w_.Key("transform");
    w_.Open('[', true);
    for (int i = 0; i < count; ++i) {
      std::string name = "transform-" + MakeName(rnd_, i);
      m_.transform.push_back(name);
      w_.Elem();
      w_.Open('{', true);
      w_.KeyString("name", name);
      w_.KeyInt("order", order++);
      BoneList(static_cast<int>(rnd_.Int(1, 3)));
      w_.KeyString("target", rnd_.Pick(m_.bones));
      if (rnd_.Chance(50)) w_.KeyNum("rotation", RandDec(rnd_, -180, 180, 2));
      if (rnd_.Chance(50)) w_.KeyNum("x", RandDec(rnd_, -50, 50, 2));
      if (rnd_.Chance(30)) w_.KeyNum("shearY", RandDec(rnd_, -20, 20, 2));
      w_.KeyNum("rotateMix", RandDec(rnd_, 0, 1, 3));
      w_.KeyNum("translateMix", RandDec(rnd_, 0, 1, 3));
      if (rnd_.Chance(50)) w_.KeyNum("scaleMix", RandDec(rnd_, 0, 1, 3));
      if (rnd_.Chance(50)) w_.KeyNum("shearMix", RandDec(rnd_, 0, 1, 3));
      if (rnd_.Chance(20)) w_.KeyRaw("local", "true");
      w_.Close('}');
    }
    w_.Close(']');

    static const std::vector<std::string> kSpacing = {"length", "fixed", "percent"};
    static const std::vector<std::string> kRotate = {"tangent", "chain", "chainScale"};
    w_.Key("path");
    w_.Open('[', true);
    // Half as many path constraints as of the other kinds, but at least one, because
    // ConstraintTimelines draws from 1 to the size of the list.
    int paths = std::max(1, count / 2);
    for (int i = 0; i < paths; ++i) {
      std::string name = "path-" + MakeName(rnd_, i);
      m_.path.push_back(name);
      w_.Elem();
      w_.Open('{', true);
      w_.KeyString("name", name);
      w_.KeyInt("order", order++);
      BoneList(static_cast<int>(rnd_.Int(2, 6)));
      // A path constraint targets a slot, since the path is an attachment in it, whereas the ik
      // and transform constraints above target a bone.
      w_.KeyString("target", rnd_.Pick(m_.slots));
      if (rnd_.Chance(50)) w_.KeyString("spacingMode", rnd_.Pick(kSpacing));
      if (rnd_.Chance(50)) w_.KeyString("rotateMode", rnd_.Pick(kRotate));
      if (rnd_.Chance(60)) w_.KeyNum("position", RandDec(rnd_, 0, 1, 4));
      if (rnd_.Chance(60)) w_.KeyNum("spacing", RandDec(rnd_, 0, 30, 2));
      w_.Close('}');
    }
    w_.Close(']');
  }

  // --- skins -----------------------------------------------------------

  void NumberArray(std::string_view key, int count, double lo, double hi, int decimals) {
    w_.Key(key);
    w_.Open('[', false);
    for (int i = 0; i < count; ++i) {
      w_.Elem();
      w_.Num(RandDec(rnd_, lo, hi, decimals));
    }
    w_.Close(']');
  }

  // Both bounds can come up, so for indices into a list the caller passes the list's length minus
  // 1 as hi.
  void IntArray(std::string_view key, int count, int lo, int hi) {
    w_.Key(key);
    w_.Open('[', false);
    for (int i = 0; i < count; ++i) {
      w_.Elem();
      w_.Int(rnd_.Int(lo, hi));
    }
    w_.Close(']');
  }

  // Writes only the value; the caller has written the attachment's key. There is no "type" member,
  // because the format takes an attachment without one as a region.
  void Region() {
    w_.Open('{', false);
    if (rnd_.Chance(10)) w_.KeyString("path", "parts/" + MakeName(rnd_, 0));
    if (rnd_.Chance(85)) w_.KeyNum("x", RandDec(rnd_, -100, 100, 2));
    if (rnd_.Chance(85)) w_.KeyNum("y", RandDec(rnd_, -100, 100, 2));
    if (rnd_.Chance(15)) w_.KeyNum("scaleX", RandDec(rnd_, 0.3, 1.5, 4));
    if (rnd_.Chance(70)) w_.KeyNum("rotation", RandDec(rnd_, -180, 180, 2));
    w_.KeyInt("width", rnd_.Int(8, 600));
    w_.KeyInt("height", rnd_.Int(8, 600));
    if (rnd_.Chance(10)) w_.KeyString("color", HexColor(rnd_, 4));
    w_.Close('}');
  }

  // A mesh; gives the length of its deform keys.
  int MeshAttachment() {
    // One mesh in ten is large, with 150 to 400 vertices; the others have 8 to 120. The minimum of
    // 8 keeps the triangle count positive and the deform length at 16 or more, which
    // DeformTimelines relies on.
    int vertices = rnd_.Chance(10) ? static_cast<int>(rnd_.Int(150, 400))
                                   : static_cast<int>(rnd_.Int(8, 120));
    bool weighted = rnd_.Chance(45);
    w_.Open('{', true);
    w_.KeyString("type", "mesh");
    if (rnd_.Chance(10)) w_.KeyString("color", HexColor(rnd_, 4));
    NumberArray("uvs", vertices * 2, 0, 1, 5);
    // A polygon of v corners splits into v - 2 triangles of three indices: 8 vertices give 18
    // numbers. The indices are random but within the vertex list, so the array has the right
    // length and range without describing a real surface.
    IntArray("triangles", (vertices - 2) * 3, 0, vertices - 1);
    // An unweighted mesh has one x and one y a vertex, and a deform key holds as many numbers.
    int deform = vertices * 2;
    if (weighted) {
      deform = 0;
      w_.Key("vertices");
      w_.Open('[', false);
      auto bones = static_cast<int>(m_.bones.size());
      for (int v = 0; v < vertices; ++v) {
        int influences = static_cast<int>(rnd_.Int(1, 4));
        // In a weighted mesh a deform key moves the x and y of each influence, not of each vertex.
        // Two vertices with 1 and 3 influences give 2 + 6 = 8 values.
        deform += influences * 2;
        w_.Elem();
        // A weighted vertex is its influence count followed by bone index, x, y and weight for
        // each influence, so at least 5 numbers. The array is thus longer than "uvs", which is how
        // Spine readers tell it from an unweighted one, where both have the same length.
        w_.Int(influences);
        for (int k = 0; k < influences; ++k) {
          w_.Elem();
          w_.Int(rnd_.Int(0, bones - 1));
          w_.Elem();
          w_.Num(RandDec(rnd_, -300, 300, 2));
          w_.Elem();
          w_.Num(RandDec(rnd_, -300, 300, 2));
          w_.Elem();
          w_.Num(RandDec(rnd_, 0, 1, 5));
        }
      }
      w_.Close(']');
    } else {
      NumberArray("vertices", vertices * 2, -300, 300, 2);
    }
    int hull = std::max(3, vertices / 2);
    w_.KeyInt("hull", hull);
    if (rnd_.Chance(60)) IntArray("edges", hull * 2, 0, vertices * 2);
    w_.KeyInt("width", rnd_.Int(16, 1024));
    w_.KeyInt("height", rnd_.Int(16, 1024));
    w_.Close('}');
    return deform;
  }

  void OtherAttachment(const std::string& skin) {
    int pick = static_cast<int>(rnd_.Int(0, 4));
    // Only the path attachment, with its two arrays, is spread over several lines; the other four
    // kinds stay on one.
    w_.Open('{', pick == 0);
    switch (pick) {
      case 0: {
        w_.KeyString("type", "path");
        if (rnd_.Chance(30)) w_.KeyRaw("closed", "true");
        // n is the number of curves: each has one length, three vertices and so six coordinates.
        // With n = 2 that makes 2 lengths, a vertexCount of 6 and 12 numbers.
        int n = static_cast<int>(rnd_.Int(2, 6));
        NumberArray("lengths", n, 10, 900, 2);
        w_.KeyInt("vertexCount", n * 3);
        NumberArray("vertices", n * 6, -300, 300, 2);
        break;
      }
      case 1: {
        w_.KeyString("type", "boundingbox");
        int n = static_cast<int>(rnd_.Int(4, 12));
        w_.KeyInt("vertexCount", n);
        NumberArray("vertices", n * 2, -200, 200, 2);
        break;
      }
      case 2:
        w_.KeyString("type", "point");
        w_.KeyNum("x", RandDec(rnd_, -50, 50, 2));
        w_.KeyNum("y", RandDec(rnd_, -50, 50, 2));
        w_.KeyNum("rotation", RandDec(rnd_, -180, 180, 2));
        break;
      case 3: {
        w_.KeyString("type", "clipping");
        w_.KeyString("end", rnd_.Pick(m_.slots));
        int n = static_cast<int>(rnd_.Int(3, 10));
        w_.KeyInt("vertexCount", n);
        NumberArray("vertices", n * 2, -200, 200, 2);
        w_.KeyString("color", "ce3a3aff");
        break;
      }
      default:
        w_.KeyString("type", "linkedmesh");
        // Inside the default skin the member is left out, because a linked mesh without it looks
        // for its parent there.
        if (skin != "default") w_.KeyString("skin", "default");
        w_.KeyString("parent", rnd_.Pick(m_.slots));
        if (rnd_.Chance(30)) w_.KeyRaw("deform", "false");
        w_.KeyInt("width", rnd_.Int(16, 512));
        w_.KeyInt("height", rnd_.Int(16, 512));
        break;
    }
    w_.Close('}');
  }

  // Writes one skin. stop is a position in the output, compared with Size(), not a number of bytes
  // for this skin. With allSlots the skin gets an entry for each slot whatever the size; otherwise
  // it takes about 40 percent of them and ends once stop is reached.
  void Skin(const std::string& name, std::uint64_t stop, bool allSlots) {
    w_.Elem();
    w_.Open('{', true);
    w_.KeyString("name", name);
    if (name != "default") {
      if (rnd_.Chance(50)) BoneList(static_cast<int>(rnd_.Int(1, 4)));
      if (rnd_.Chance(30)) {
        w_.Key("ik");
        w_.Open('[', false);
        w_.Elem();
        w_.String(rnd_.Pick(m_.ik));
        w_.Close(']');
      }
    }
    w_.Key("attachments");
    w_.Open('{', true);
    for (std::size_t s = 0; s < m_.slots.size(); ++s) {
      if (!allSlots && !rnd_.Chance(40)) continue;
      // Looked at once per slot, so the one to three attachments of the slot in hand can still run
      // past stop.
      bool full = w_.Size() >= stop;
      // The default skin goes on past stop, but with small regions only, so that the setup
      // attachments named in Slots still exist.
      if (full && !allSlots) break;
      const std::string& slot = m_.slots[s];
      w_.Key(slot);
      w_.Open('{', true);
      int attachments = static_cast<int>(rnd_.Int(1, 3));
      for (int a = 0; a < attachments; ++a) {
        // The first attachment repeats the slot's name and the others add a number: "arm-3",
        // "arm-3-1", "arm-3-2". SlotTimelines builds its attachment names by the same pattern, so
        // the two must change together.
        std::string att = a == 0 ? slot : slot + "-" + std::to_string(a);
        w_.Key(att);
        int pick = static_cast<int>(rnd_.Int(0, 99));
        // While there is room, 35 percent are regions, 53 percent meshes (35 to 87) and 12 percent
        // one of the other kinds.
        if (full || pick < 35) {
          Region();
        } else if (pick < 88) {
          int deform = MeshAttachment();
          // Remembered with its deform length, so that deform keys written later fit inside this
          // mesh.
          m_.meshes.push_back({name, slot, att, deform});
        } else {
          OtherAttachment(name);
        }
      }
      w_.Close('}');
    }
    w_.Close('}');
    w_.Close('}');
    m_.skins.push_back(name);
  }

  void Skins(std::uint64_t budget) {
    // Turns the budget into an end position. At 10 MB the budget is 4,000,000 bytes from here.
    std::uint64_t stop = w_.Size() + budget;
    w_.Key("skins");
    w_.Open('[', true);
    Skin("default", stop, true);
    // Adds skins until the position is reached. Even a skin that draws no slot writes its name and
    // its brackets, so the size grows with each round and the loop ends. If the default skin
    // already fills the budget, it stays the only one.
    for (int i = 1; w_.Size() < stop; ++i) Skin("skin-" + MakeName(rnd_, i), stop, false);
    w_.Close(']');
  }

  // --- events ----------------------------------------------------------

  void LongString() {
    static const std::vector<std::string> kWords = {
        "the",   "hero",  "walks", "into", "light", "and", "says", "hello", "again",
        "slash", "combo", "jump",  "idle", "run",   "die", "hit",  "shoot", "reload"};
    std::string s;
    s.reserve(kLongString + 16);
    // Text of the JSON string: plain words, some non-ASCII, some escapes.
    while (s.size() < kLongString - 8) {
      int pick = static_cast<int>(rnd_.Int(0, 99));
      if (pick < 3)
        s += rnd_.Pick(kForeignWords);
      else if (pick < 5)
        s += "\\n";
      else if (pick < 6)
        s += "\\\"";
      else if (pick < 7)
        s += "\\u00e9";
      else
        s += rnd_.Pick(kWords);
      s += ' ';
    }
    // Cuts or pads with dots to 999,998 bytes, so that the value with its two quotes takes exactly
    // kLongString bytes, the figure Run counts with.
    s.resize(kLongString - 2, '.');
    w_.Raw("\"");
    w_.Raw(s);
    w_.Raw("\"");
  }

  void Events(bool longString) {
    w_.Key("events");
    w_.Open('{', true);
    // Fixed at 12 whatever the file size. EventKeys picks from these names, so the list must not
    // be empty.
    int count = 12;
    for (int i = 0; i < count; ++i) {
      std::string name = "event-" + MakeName(rnd_, i);
      m_.events.push_back(name);
      w_.Key(name);
      w_.Open('{', false);
      if (rnd_.Chance(30)) w_.KeyInt("int", rnd_.Int(0, 100));
      if (rnd_.Chance(30)) w_.KeyNum("float", RandDec(rnd_, 0, 10, 2));
      if (rnd_.Chance(30)) w_.KeyString("string", "line-" + MakeName(rnd_, i));
      if (rnd_.Chance(30)) {
        w_.KeyString("audio", "sfx/" + MakeName(rnd_, i) + ".ogg");
        w_.KeyNum("volume", RandDec(rnd_, 0, 1, 2));
        w_.KeyNum("balance", RandDec(rnd_, -1, 1, 2));
      }
      w_.Close('}');
    }
    // The long event is not added to m_.events, so no animation key refers to it and its text
    // occurs once in the file.
    if (longString) {
      w_.Key("dialogue-\xE5\xAF\xB9\xE8\xAF\x9D");  // 对话
      w_.Open('{', false);
      w_.Key("string");
      LongString();
      w_.Close('}');
    }
    w_.Close('}');
  }

  // --- animations ------------------------------------------------------

  // The curve of a keyframe that is not the last: linear (no member),
  // stepped, or a Bezier with some of c2 to c4 left at their defaults.
  void Curve() {
    static const std::vector<std::vector<int>> kCurves = {
        {25, 0, 75, 100}, {250, 0, 750, 1000}, {333, 0, 667, 1000}, {50, 0, 50, 1000}};
    int pick = static_cast<int>(rnd_.Int(0, 99));
    // Of 100 draws, 0 to 39 write nothing, 40 to 49 a stepped curve, 50 to 64 the fixed ease and
    // 65 to 99 a random Bezier.
    if (pick < 40) return;
    if (pick < 50) {
      w_.KeyString("curve", "stepped");
      return;
    }
    // c2 = 0 and c4 = 1 are the values a reader assumes when the member is missing, as it does c3
    // = 1. The declarators are evaluated from left to right, so the order of the two draws does
    // not depend on the compiler.
    Dec c1 = RandDec(rnd_, 0, 1, 3), c2 = {0, 0}, c3 = RandDec(rnd_, 0, 1, 3), c4 = {1, 0};
    bool has2 = rnd_.Chance(35), has4 = rnd_.Chance(35), has3 = rnd_.Chance(85);
    if (has2) c2 = RandDec(rnd_, -0.5, 1.5, 3);
    if (has4) c4 = RandDec(rnd_, -0.5, 1.5, 3);
    if (pick < 65) {  // the editor's usual ease
      // Replaces the drawn handles by 0.25 and 0.75. c3 has to be written then, as its default of
      // 1 would give another curve; c2 and c4 keep their own chances.
      c1 = {25, 2};
      c3 = {75, 2};
      has3 = true;
    }
    w_.KeyNum("curve", c1);
    if (has2) w_.KeyNum("c2", c2);
    if (has3) w_.KeyNum("c3", c3);
    if (has4) w_.KeyNum("c4", c4);
  }

  // Times of a timeline's keys in seconds, 30 frames a second.
  std::vector<Dec> Times(int keys) {
    std::vector<Dec> t;
    std::int64_t frame = 0;
    for (int i = 0; i < keys; ++i) {
      // time = frame / 30, written with 4 decimals as the editor does.
      t.push_back({(frame * 10000 + 15) / 30, 4});
      // At least two frames lie between keys, so times strictly increase even after rounding, as a
      // timeline requires.
      frame += rnd_.Int(2, 20);
    }
    return t;
  }

  // The first key is at 0, which readers assume when the member is missing, so it is written in
  // only a tenth of the cases. Later keys need theirs.
  void KeyTime(const std::vector<Dec>& t, int i) {
    if (i > 0 || rnd_.Chance(10)) w_.KeyNum("time", t[static_cast<std::size_t>(i)]);
  }

  // Writes a whole timeline as a named array with one key a line. The order in a key is time, then
  // what body writes, then the curve. body receives the key's index and may write nothing; a first
  // key without time, values or curve comes out as {}. The last key gets no curve, since no
  // segment follows it.
  template <class Body>
  void Timeline(std::string_view name, int keys, Body body) {
    auto t = Times(keys);
    w_.Key(name);
    w_.Open('[', true);
    for (int i = 0; i < keys; ++i) {
      w_.Elem();
      w_.Open('{', false);
      KeyTime(t, i);
      body(i);
      if (i + 1 < keys) Curve();
      w_.Close('}');
    }
    w_.Close(']');
  }

  // A fifth of the timelines are short, with one or two keys; the others have 3 to 14.
  int Keys() { return static_cast<int>(rnd_.Chance(20) ? rnd_.Int(1, 2) : rnd_.Int(3, 14)); }

  void BoneTimelines() {
    w_.Key("bones");
    w_.Open('{', true);
    int count = static_cast<int>(
        rnd_.Int(3, std::min<std::int64_t>(40, static_cast<std::int64_t>(m_.bones.size()))));
    // Takes count neighbours from a random start and wraps at the end: with 30 bones, start 28 and
    // count 4 it takes 28, 29, 0 and 1. As count is at most the number of bones, no bone comes
    // twice and the object has no repeated key.
    std::size_t start =
        static_cast<std::size_t>(rnd_.Int(0, static_cast<std::int64_t>(m_.bones.size()) - 1));
    for (int b = 0; b < count; ++b) {
      w_.Key(m_.bones[(start + static_cast<std::size_t>(b)) % m_.bones.size()]);
      w_.Open('{', true);
      if (rnd_.Chance(80))
        Timeline("rotate", Keys(), [&](int) {
          if (!rnd_.Chance(15)) w_.KeyNum("angle", RandDec(rnd_, -180, 180, 2));
        });
      if (rnd_.Chance(50))
        Timeline("translate", Keys(), [&](int) {
          if (!rnd_.Chance(20)) w_.KeyNum("x", RandDec(rnd_, -80, 80, 2));
          if (!rnd_.Chance(20)) w_.KeyNum("y", RandDec(rnd_, -80, 80, 2));
        });
      if (rnd_.Chance(30))
        Timeline("scale", Keys(), [&](int) {
          if (!rnd_.Chance(30)) w_.KeyNum("x", RandDec(rnd_, 0.2, 2, 3));
          if (!rnd_.Chance(30)) w_.KeyNum("y", RandDec(rnd_, 0.2, 2, 3));
        });
      if (rnd_.Chance(15))
        Timeline("shear", Keys(), [&](int) {
          if (!rnd_.Chance(30)) w_.KeyNum("x", RandDec(rnd_, -30, 30, 2));
          if (!rnd_.Chance(30)) w_.KeyNum("y", RandDec(rnd_, -30, 30, 2));
        });
      w_.Close('}');
    }
    w_.Close('}');
  }

  void SlotTimelines() {
    w_.Key("slots");
    w_.Open('{', true);
    int count = static_cast<int>(
        rnd_.Int(1, std::min<std::int64_t>(12, static_cast<std::int64_t>(m_.slots.size()))));
    std::size_t start =
        static_cast<std::size_t>(rnd_.Int(0, static_cast<std::int64_t>(m_.slots.size()) - 1));
    for (int s = 0; s < count; ++s) {
      const std::string& slot = m_.slots[(start + static_cast<std::size_t>(s)) % m_.slots.size()];
      w_.Key(slot);
      w_.Open('{', true);
      // Makes sure that the slot has a timeline: without attachment keys the colour timeline is
      // written for certain, with them in half the cases.
      bool any = false;
      if (rnd_.Chance(60)) {
        any = true;
        auto keys = Keys();
        auto t = Times(keys);
        // Written out by hand instead of through Timeline, because attachment changes are instant
        // and their keys carry no curve.
        w_.Key("attachment");
        w_.Open('[', true);
        for (int i = 0; i < keys; ++i) {
          w_.Elem();
          w_.Open('{', false);
          KeyTime(t, i);
          // A null name hides the slot's attachment from that time on. Otherwise the name is that
          // of the first or the second attachment in Skin's naming.
          w_.Key("name");
          if (rnd_.Chance(20))
            w_.Raw("null");
          else
            w_.String(rnd_.Chance(50) ? slot : slot + "-1");
          w_.Close('}');
        }
        w_.Close(']');
      }
      if (!any || rnd_.Chance(50))
        Timeline("color", Keys(), [&](int) { w_.KeyString("color", HexColor(rnd_, 4)); });
      if (rnd_.Chance(10))
        Timeline("twoColor", Keys(), [&](int) {
          w_.KeyString("light", HexColor(rnd_, 4));
          w_.KeyString("dark", HexColor(rnd_, 3));
        });
      w_.Close('}');
    }
    w_.Close('}');
  }

  // Each kind is present by its own chance and covers the first n constraints of its list, which
  // avoids repeated keys without a search. Constraints puts at least one name in each list, so the
  // range from 1 to the size is valid.
  void ConstraintTimelines() {
    if (rnd_.Chance(50)) {
      w_.Key("ik");
      w_.Open('{', true);
      int n = static_cast<int>(rnd_.Int(1, static_cast<std::int64_t>(m_.ik.size())));
      for (int i = 0; i < n; ++i) {
        Timeline(m_.ik[static_cast<std::size_t>(i)], Keys(), [&](int) {
          if (rnd_.Chance(60)) w_.KeyNum("mix", RandDec(rnd_, 0, 1, 3));
          if (rnd_.Chance(20)) w_.KeyNum("softness", RandDec(rnd_, 0, 40, 1));
          if (rnd_.Chance(30)) w_.KeyRaw("bendPositive", "false");
          if (rnd_.Chance(10)) w_.KeyRaw("compress", "true");
        });
      }
      w_.Close('}');
    }
    if (rnd_.Chance(40)) {
      w_.Key("transform");
      w_.Open('{', true);
      int n = static_cast<int>(rnd_.Int(1, static_cast<std::int64_t>(m_.transform.size())));
      for (int i = 0; i < n; ++i) {
        Timeline(m_.transform[static_cast<std::size_t>(i)], Keys(), [&](int) {
          if (rnd_.Chance(70)) w_.KeyNum("rotateMix", RandDec(rnd_, 0, 1, 3));
          if (rnd_.Chance(70)) w_.KeyNum("translateMix", RandDec(rnd_, 0, 1, 3));
          if (rnd_.Chance(40)) w_.KeyNum("scaleMix", RandDec(rnd_, 0, 1, 3));
          if (rnd_.Chance(40)) w_.KeyNum("shearMix", RandDec(rnd_, 0, 1, 3));
        });
      }
      w_.Close('}');
    }
    if (rnd_.Chance(35)) {
      w_.Key("path");
      w_.Open('{', true);
      int n = static_cast<int>(rnd_.Int(1, static_cast<std::int64_t>(m_.path.size())));
      for (int i = 0; i < n; ++i) {
        // A path constraint holds an object of up to three named timelines, where ik and transform
        // constraints hold their single timeline directly.
        w_.Key(m_.path[static_cast<std::size_t>(i)]);
        w_.Open('{', true);
        if (rnd_.Chance(80))
          Timeline("position", Keys(), [&](int) {
            if (!rnd_.Chance(20)) w_.KeyNum("position", RandDec(rnd_, -1, 2, 4));
          });
        if (rnd_.Chance(50))
          Timeline("spacing", Keys(), [&](int) {
            if (!rnd_.Chance(20)) w_.KeyNum("spacing", RandDec(rnd_, 0, 40, 2));
          });
        if (rnd_.Chance(50))
          Timeline("mix", Keys(), [&](int) {
            if (rnd_.Chance(70)) w_.KeyNum("rotateMix", RandDec(rnd_, 0, 1, 3));
            if (rnd_.Chance(70)) w_.KeyNum("translateMix", RandDec(rnd_, 0, 1, 3));
          });
        w_.Close('}');
      }
      w_.Close('}');
    }
  }

  void DeformTimelines() {
    // Leaves before any draw when the skins hold no mesh. Pick on the empty list would divide by
    // zero.
    if (m_.meshes.empty()) return;
    w_.Key("deform");
    w_.Open('{', true);
    // Pick a few meshes of one skin, grouped as skin > slot > attachment.
    const Mesh& first = rnd_.Pick(m_.meshes);
    // Pointers into m_.meshes stay valid because only Skin adds to that list, and the skins are
    // complete by now.
    std::vector<const Mesh*> chosen;
    // Takes up to six meshes of the same skin, about 30 percent of those it passes. The mesh first
    // is accepted without luck if there is still room when it is reached, so the list cannot end
    // up empty.
    for (const Mesh& mesh : m_.meshes)
      if (mesh.skin == first.skin && chosen.size() < 6 && (rnd_.Chance(30) || &mesh == &first))
        chosen.push_back(&mesh);
    w_.Key(first.skin);
    w_.Open('{', true);
    // Two chosen meshes can share a slot. The slot is opened at the first of them, the inner loop
    // writes all its meshes, and done keeps it from being opened again, which would repeat the
    // key.
    std::vector<std::string> done;
    for (const Mesh* slotMesh : chosen) {
      if (std::find(done.begin(), done.end(), slotMesh->slot) != done.end()) continue;
      done.push_back(slotMesh->slot);
      w_.Key(slotMesh->slot);
      w_.Open('{', true);
      for (const Mesh* mesh : chosen) {
        if (mesh->slot != slotMesh->slot) continue;
        Timeline(mesh->name, Keys(), [&](int) {
          if (rnd_.Chance(20)) return;  // no vertices: the setup pose
          // Both numbers are even, so a key starts and ends on whole x, y pairs. The offset covers
          // at most the first half: for a deform length of 16 it is 0 to 8, and at 8 the length is
          // 2 to 8, so the two together stay within 16.
          int offset = static_cast<int>(rnd_.Int(0, mesh->deformLength / 4)) * 2;
          int length = static_cast<int>(rnd_.Int(1, (mesh->deformLength - offset) / 2)) * 2;
          if (offset > 0) w_.KeyInt("offset", offset);
          NumberArray("vertices", length, -40, 40, 4);
        });
      }
      w_.Close('}');
    }
    w_.Close('}');
    w_.Close('}');
  }

  void DrawOrder() {
    auto keys = static_cast<int>(rnd_.Int(1, 4));
    auto t = Times(keys);
    w_.Key("drawOrder");
    w_.Open('[', true);
    for (int i = 0; i < keys; ++i) {
      w_.Elem();
      w_.Open('{', false);
      KeyTime(t, i);
      // A key without offsets brings back the setup draw order; that is the remaining fifth.
      if (rnd_.Chance(80)) {
        w_.Key("offsets");
        w_.Open('[', false);
        int n = static_cast<int>(rnd_.Int(1, 4));
        for (int k = 0; k < n; ++k) {
          w_.Elem();
          w_.Open('{', false);
          w_.KeyString("slot", rnd_.Pick(m_.slots));
          w_.KeyInt("offset", rnd_.Int(-6, 6));
          w_.Close('}');
        }
        w_.Close(']');
      }
      w_.Close('}');
    }
    w_.Close(']');
  }

  // Event keys have a time and a name from the setup events. The int, float and string members are
  // optional and replace the event's own values for this key. There is no curve, as events are not
  // interpolated.
  void EventKeys() {
    auto keys = static_cast<int>(rnd_.Int(1, 5));
    auto t = Times(keys);
    w_.Key("events");
    w_.Open('[', true);
    for (int i = 0; i < keys; ++i) {
      w_.Elem();
      w_.Open('{', false);
      KeyTime(t, i);
      w_.KeyString("name", rnd_.Pick(m_.events));
      if (rnd_.Chance(20)) w_.KeyInt("int", rnd_.Int(0, 9));
      if (rnd_.Chance(20)) w_.KeyNum("float", RandDec(rnd_, 0, 5, 2));
      if (rnd_.Chance(20)) w_.KeyString("string", "say-" + MakeName(rnd_, i));
      w_.Close('}');
    }
    w_.Close(']');
  }

  void Animation(int index) {
    static const std::vector<std::string> kAnims = {"idle",
                                                    "walk",
                                                    "run",
                                                    "jump",
                                                    "attack",
                                                    "hit",
                                                    "death",
                                                    "shoot",
                                                    "aim",
                                                    "portal",
                                                    "\xE5\xBE\x85\xE6\x9C\xBA",  // 待机
                                                    "\xE6\x94\xBB\xE5\x87\xBB",  // 攻击
                                                    "saut-\xC3\xA9lan"};
    // The index keeps animation names unique, as the few words repeat many times in a large file.
    w_.Key(rnd_.Pick(kAnims) + "-" + std::to_string(index));
    w_.Open('{', true);
    if (rnd_.Chance(70)) SlotTimelines();
    // The one part written without a chance, so no animation is empty and the size grows with each
    // call.
    BoneTimelines();
    ConstraintTimelines();
    if (rnd_.Chance(50)) DeformTimelines();
    if (rnd_.Chance(30)) DrawOrder();
    if (rnd_.Chance(40)) EventKeys();
    w_.Close('}');
  }

  // --- deep chains -----------------------------------------------------

  // Depth counts containers from the root object (1). Each object of the
  // chain holds a deform timeline and the next object; the last one, at depth
  // 510, holds a "rotate" timeline whose keys stand at depth 512, the deepest
  // level in the file. Every 64 levels a side member holds arrays nested in
  // arrays (numbers only) down to depth 512 as well.
  static constexpr int kMaxDepth = 512;

  // Fills an array that the caller has opened with rotate keys, in the same key order as Timeline
  // but on the caller's line.
  void DeepKeyframes(int keys) {
    auto t = Times(keys);
    for (int i = 0; i < keys; ++i) {
      w_.Elem();
      w_.Open('{', false);
      KeyTime(t, i);
      w_.KeyNum("angle", RandDec(rnd_, -90, 90, 2));
      if (i + 1 < keys) Curve();
      w_.Close('}');
    }
  }

  // Arrays in arrays from depth to kMaxDepth.
  void DeepArrays(int depth) {
    w_.Open('[', false);
    // The inner array comes before the number, so the numbers are written on the way back out.
    // From depth 510 the result is [ [ [ n ], n ], n ]. A start at 65 nests 448 arrays, with as
    // many recursive calls.
    if (depth < kMaxDepth) {
      w_.Elem();
      DeepArrays(depth + 1);
    }
    w_.Elem();
    w_.Num(RandDec(rnd_, -10, 10, 2));
    w_.Close(']');
  }

  // depth is the level of the object opened here. The recursion ends only when depth is exactly
  // 510, so it must start at 510 or less.
  void DeepNode(int depth) {
    w_.Open('{', false);
    if (depth + 2 == kMaxDepth) {
      w_.Key("rotate");
      w_.Open('[', false);
      DeepKeyframes(3);
      w_.Close(']');
    } else {
      // A deform timeline: its vertex numbers keep the containers per byte
      // near an ordinary file's, so depth is what this file adds.
      w_.Key("mesh-" + std::to_string(depth));
      // The timeline array is at depth + 1, its keys at depth + 2 and their vertices at depth + 3.
      // The last node of this branch has depth 509, so its vertices reach 512 and do not pass it.
      w_.Open('[', false);
      auto t = Times(2);
      for (int i = 0; i < 2; ++i) {
        w_.Elem();
        w_.Open('{', false);
        KeyTime(t, i);
        w_.KeyInt("offset", rnd_.Int(0, 20) * 2);
        NumberArray("vertices", 56, -40, 40, 4);
        if (i == 0) Curve();
        w_.Close('}');
      }
      w_.Close(']');
      // True at 64, 128 and so on up to 448, seven times in a chain that starts at 4.
      if (depth % 64 == 0) {
        w_.Key("weights");
        DeepArrays(depth + 1);
      }
      w_.Key("bone-" + std::to_string(depth));
      DeepNode(depth + 1);
    }
    w_.Close('}');
  }

  // An animation whose "chain" member opens a node at depth 4.
  void DeepAnimation(int index) {
    w_.Key("deep-" + std::to_string(index));
    w_.Open('{', true);
    w_.Key("chain");
    // The root is level 1, "animations" 2 and this animation 3, so the node is at 4. If another
    // container were put around it, the number would have to grow with it, or the file would go
    // deeper than kMaxDepth.
    DeepNode(4);
    w_.Close('}');
  }

  // target is the length the whole output should reach, not the size of this section.
  void Animations(std::uint64_t target, bool deep) {
    w_.Key("animations");
    w_.Open('{', true);
    int index = 0;
    if (deep) {
      // Whole chains while another fits; ordinary animations fill the rest.
      std::uint64_t chain = 0;
      // Writes one chain before it compares sizes, so even a very small deep file has the full
      // depth. The length of the last chain serves as the estimate for the next.
      do {
        std::size_t before = w_.Size();
        DeepAnimation(index++);
        chain = w_.Size() - before;
      } while (w_.Size() + chain <= target);
    }
    // Stop when the next animation would likely overshoot by more than half.
    std::uint64_t average = 0;
    // With average still 0 the first animation is written whenever the output is below the target.
    // After that the loop ends once less than half an average animation is missing, so the final
    // size can fall on either side of the target.
    while (w_.Size() + average / 2 < target) {
      std::size_t before = w_.Size();
      Animation(index++);
      std::uint64_t made = w_.Size() - before;
      // A running average in which the newest animation counts one eighth: 40,000 before and
      // 80,000 now give 45,000. One unusual animation therefore moves the stopping point only a
      // little.
      average = average == 0 ? made : (average * 7 + made) / 8;
    }
    w_.Close('}');
  }

  const Options& opt_;
  Random rnd_;
  Writer w_;
  Model m_;
};

// The many4 kind: a small 4.2 setup, then animations of two short
// timelines each until the size is reached.
void ManySmall4(const Options& opt, std::string& out) {
  Random rnd(opt.seed);
  out.reserve(static_cast<std::size_t>(opt.size + 4096));
  out +=
      "{\n\"skeleton\": { \"hash\": \"many4\", \"spine\": \"4.2.22\", \"x\": 0, \"y\": 0, "
      "\"width\": 100, \"height\": 100 },\n\"bones\": [\n\t{ \"name\": \"root\" },\n";
  constexpr int kBones = 8;
  for (int b = 1; b <= kBones; ++b)
    out += "\t{ \"name\": \"b" + std::to_string(b) + "\", \"parent\": \"root\", \"length\": 10 }" +
           (b < kBones ? ",\n" : "\n");
  out += "],\n\"slots\": [\n\t{ \"name\": \"s\", \"bone\": \"b1\", \"attachment\": \"a\" }\n],\n";
  out +=
      "\"skins\": [\n\t{ \"name\": \"default\", \"attachments\": { \"s\": { \"a\": { "
      "\"width\": 10, \"height\": 10 } } } }\n],\n\"animations\": {\n";
  // Checks the size before each animation, so the file passes the target by less than one
  // animation plus the closing brackets. The test for n == 0 puts in one animation even if the
  // setup alone is larger than the size asked for.
  for (int n = 0; out.size() < opt.size || n == 0; ++n) {
    if (n > 0) out += ",\n";
    const std::string bone = "b" + std::to_string(rnd.Int(1, kBones));
    // The angle and x are drawn into variables of their own, so their order is fixed, and x is
    // drawn even when no translate timeline follows.
    const std::string angle = DecText(RandDec(rnd, -170, 170, 1));
    const std::string x = DecText(RandDec(rnd, -20, 20, 2));
    out += "\t\"c" + std::to_string(n) + "\": {\"bones\": {\"" + bone + "\": {\"rotate\": [{";
    // In 4.2 the handles are absolute times and values. For the segment from 0 to 0.5 s, 0.125 and
    // 0.375 are a quarter and three quarters of the time, and the values go from 0 to the second
    // key's angle.
    if (rnd.Chance(30)) out += "\"curve\": [0.125, 0, 0.375, " + angle + "]";
    out += "}, {\"time\": 0.5, \"value\": " + angle + "}]";
    if (rnd.Chance(25)) out += ", \"translate\": [{}, {\"time\": 0.5, \"x\": " + x + "}]";
    out += "}}}";
  }
  out += "\n}\n}";
}

// Accepts fractions and units in either case: "1.5mb" gives 1,500,000. The unit must follow the
// number directly, as "10 MB" leaves " MB" with its space and matches nothing. Returns false for
// missing numbers, unknown units and values of zero or less.
bool ParseSize(const char* text, std::uint64_t& out) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || v <= 0) return false;
  std::string unit(end);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can have.
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  double mult = 1;
  if (unit.empty() || unit == "B")
    mult = 1;
  else if (unit == "KB" || unit == "K")
    mult = 1e3;
  else if (unit == "MB" || unit == "M")
    mult = 1e6;
  else if (unit == "GB" || unit == "G")
    mult = 1e9;
  else if (unit == "KIB")
    mult = 1024.0;
  else if (unit == "MIB")
    mult = 1024.0 * 1024.0;
  else
    return false;
  out = static_cast<std::uint64_t>(v * mult);
  // Tested after the cast, since a fraction of a byte such as "0.5" is positive above but becomes
  // 0 here.
  return out > 0;
}

void Usage() {
  std::fprintf(
      stderr,
      "usage: morvane-gen --size SIZE [--seed N] [--kind ordinary|deep|string|many4] -o FILE\n"
      "       morvane-gen --keys N [--seed N] [--timeline rotate|translate] [--curve-every M] -o "
      "FILE\n"
      "       morvane-gen --batch N [--seed N] [--min-size SIZE] [--max-size SIZE] --out-dir DIR\n"
      "  SIZE: bytes, or with KB, MB, GB (powers of 1000) or KiB, MiB\n");
}

// Binary mode keeps the line feeds as they are on Windows, so the bytes match on all platforms.
// The result of fclose counts too, because buffered data may be written only then and a full disk
// can show up that late.
bool WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

// A size between lo and hi from a Pareto law of exponent 2 cut there: the
// inverse of its distribution function at a uniform u in [0, 1).
std::uint64_t BatchSize(Random& rnd, std::uint64_t lo, std::uint64_t hi) {
  // The top 53 bits fill a double's precision exactly, and multiplying by 2^-53 brings them to 0
  // up to just under 1.
  double u = static_cast<double>(rnd.Next() >> 11) * 0x1.0p-53;
  double r = static_cast<double>(lo) / static_cast<double>(hi);
  // At u = 0 this is lo, and towards u = 1 it approaches lo / r = hi. With 50,000 and 2,000,000, r
  // is 0.025, and u = 0.5 gives 50,000 / sqrt(0.5003), about 70,700.
  double s = static_cast<double>(lo) / std::sqrt(1 - u * (1 - r * r));
  // Rounding could put the result just outside the range. clamp needs lo <= hi, which main checks
  // before a batch starts.
  return std::clamp(static_cast<std::uint64_t>(s), lo, hi);
}

// Stops at the first file that cannot be written and returns 1, leaving the earlier ones in place.
// The folder must exist, as opening a file does not create it.
int WriteBatch(const Options& opt) {
  static const std::vector<std::string> kNames = {
      "hero",   "goblin", "knight", "archer",  "dragon", "slime",  "boss",     "npc-villager",
      "effect", "ui-btn", "portal", "chest",   "coin",   "wizard", "skeleton", "bat",
      "tree",   "cat",    "robot",  "mermaid", "ninja",  "ghost",  "golem",    "fairy"};
  Random rnd(opt.seed);
  std::uint64_t total = 0;
  for (int i = 0; i < opt.batch; ++i) {
    // Each file gets its own size and seed from the batch's random source, three draws a file with
    // the name. What a generator draws does not affect the files after it, and a longer batch with
    // the same seed begins with the same files as a shorter one.
    Options one = opt;
    one.kind = "ordinary";
    one.size = BatchSize(rnd, opt.minSize, opt.maxSize);
    one.seed = rnd.Next();
    const std::string& name =
        kNames[static_cast<std::size_t>(rnd.Int(0, static_cast<std::int64_t>(kNames.size()) - 1))];
    char number[16];
    // Numbers start at 1 and are padded to four digits so that they sort in order. They also keep
    // file names apart when a name from the list repeats. The buffer has room for the longest int,
    // the dash and the end mark.
    std::snprintf(number, sizeof number, "%04d-", i + 1);
    // A new string for each file, because Generator measures its progress by the length of the
    // string it writes to.
    std::string text;
    Generator(one, text).Run();
    if (!WriteFile(opt.outDir + "/" + number + name + ".json", text)) return 1;
    total += text.size();
  }
  std::fprintf(stderr, "%s: %d files, %llu bytes (seed %llu)\n", opt.outDir.c_str(), opt.batch,
               static_cast<unsigned long long>(total), static_cast<unsigned long long>(opt.seed));
  return 0;
}

// One 4.2 timeline of opt.keys keys with curves (--keys), written compact.
std::string KeysText(const Options& opt) {
  Random rnd(opt.seed);
  const bool rotate = opt.timeline == "rotate";
  std::string out =
      "{\"skeleton\":{\"spine\":\"4.2.43\"},\"bones\":[{\"name\":\"root\"}],"
      "\"animations\":{\"keys\":{\"bones\":{\"root\":{\"";
  out += rotate ? "rotate" : "translate";
  out += "\":[";
  const int channels = rotate ? 1 : 2;
  std::int64_t value[2] = {0, 0};  // hundredths
  for (std::uint64_t i = 0; i < opt.keys; ++i) {
    if (i > 0) out += ',';
    // Times in ten-thousandths, a key every 1/30 s or so.
    const std::int64_t time = static_cast<std::int64_t>(i) * 333;
    out += '{';
    if (i > 0) out += "\"time\":" + DecText({time, 4}) + ',';
    const char* names[2] = {rotate ? "value" : "x", "y"};
    for (int c = 0; c < channels; ++c) {
      if (c > 0) out += ',';
      out += '"';
      out += names[c];
      out += "\":" + DecText({value[c], 2});
    }
    std::int64_t next[2];
    // The next values are drawn before the curve is written, because the handles lie between this
    // key's values and the next one's.
    for (int c = 0; c < channels; ++c) next[c] = value[c] + rnd.Int(-3000, 3000);
    if (i + 1 < opt.keys) {
      // An interval of 0 leaves all keys linear, the stepped ones included. It must be tested
      // first, because the remainder by 0 further down is undefined.
      if (opt.curveEvery == 0) {
      } else if (i % 16 == 15) {
        out += ",\"curve\":\"stepped\"";
      } else if (i % opt.curveEvery == 0) {
        out += ",\"curve\":[";
        for (int c = 0; c < channels; ++c) {
          if (c > 0) out += ',';
          // Handles at a third and two thirds of the segment's time, their
          // values a quarter and three quarters of the way, the same for
          // every channel (the editor's ease), so that the curves agree.
          const std::int64_t d = next[c] - value[c];
          out += DecText({time + 111, 4}) + ',' + DecText({value[c] * 100 + d * 25, 4}) + ',' +
                 DecText({time + 222, 4}) + ',' + DecText({value[c] * 100 + d * 75, 4});
        }
        out += ']';
      }
    }
    out += '}';
    for (int c = 0; c < channels; ++c) value[c] = next[c];
  }
  out += "]}}}}}\n";
  return out;
}

}  // namespace

// Reads all arguments first and checks combinations afterwards, so their order does not matter and
// a repeated option takes its last value. The exit code is 0 on success, 1 when a file cannot be
// written and 2 for wrong usage.
int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Returns the argument after the current option and moves i past it, so the loop does not read
    // the value as an option. If there is none, it ends the program with code 2.
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--size") {
      if (!ParseSize(next(), opt.size)) {
        Usage();
        return 2;
      }
    } else if (a == "--seed") {
      opt.seed = std::strtoull(next(), nullptr, 10);
    } else if (a == "--kind") {
      opt.kind = next();
    } else if (a == "-o" || a == "--output") {
      opt.output = next();
    } else if (a == "--batch") {
      // Text that is not a number gives 0 and is rejected along with negative counts.
      opt.batch = std::atoi(next());
      if (opt.batch <= 0) {
        Usage();
        return 2;
      }
    } else if (a == "--min-size" || a == "--max-size") {
      // The conditional yields a reference to one of the two fields, so ParseSize writes straight
      // into the one that was named.
      if (!ParseSize(next(), a == "--min-size" ? opt.minSize : opt.maxSize)) {
        Usage();
        return 2;
      }
    } else if (a == "--keys") {
      // Text that is not a number gives 0, which leaves the keys mode off.
      opt.keys = std::strtoull(next(), nullptr, 10);
    } else if (a == "--timeline") {
      opt.timeline = next();
    } else if (a == "--curve-every") {
      opt.curveEvery = std::strtoull(next(), nullptr, 10);
    } else if (a == "--out-dir") {
      opt.outDir = next();
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else {
      Usage();
      return 2;
    }
  }
  // A batch takes precedence over --keys, and --kind, --size and -o are ignored in it.
  if (opt.batch > 0) {
    if (opt.outDir.empty() || opt.minSize > opt.maxSize) {
      Usage();
      return 2;
    }
    return WriteBatch(opt);
  }
  if (opt.keys > 0) {
    if (opt.output.empty() || (opt.timeline != "rotate" && opt.timeline != "translate")) {
      Usage();
      return 2;
    }
    // The whole text is built in memory and then written in one go, so memory use grows with the
    // number of keys.
    const std::string text = KeysText(opt);
    if (!WriteFile(opt.output, text)) return 1;
    std::fprintf(stderr, "%s: %zu bytes (%llu %s keys, seed %llu)\n", opt.output.c_str(),
                 text.size(), static_cast<unsigned long long>(opt.keys), opt.timeline.c_str(),
                 static_cast<unsigned long long>(opt.seed));
    return 0;
  }
  // --size may be left out, in which case the default of 1,000,000 bytes holds; the output file
  // may not.
  if (opt.output.empty() || (opt.kind != "ordinary" && opt.kind != "deep" && opt.kind != "string" &&
                             opt.kind != "many4")) {
    Usage();
    return 2;
  }
  std::string text;
  if (opt.kind == "many4")
    ManySmall4(opt, text);
  else
    Generator(opt, text).Run();
  if (!WriteFile(opt.output, text)) return 1;
  std::fprintf(stderr, "%s: %zu bytes (%s, seed %llu)\n", opt.output.c_str(), text.size(),
               opt.kind.c_str(), static_cast<unsigned long long>(opt.seed));
  return 0;
}
