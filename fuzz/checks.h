// The properties the fuzz targets check, shared with the test that replays
// the seed corpus and every kept crashing input. Each check takes any bytes
// and gives an empty text when every property holds, or a description of the
// first one that does not. A crash or a sanitizer report is a failure too.
#pragma once

#include <string>
#include <string_view>

namespace morvane::fuzz {

// The parser on the bytes as given: a refusal is fine; an accepted text is
// written in the compact ASCII output form, reads back to the same text, and
// stays the same once every value has been looked at (packed number arrays
// unpacked, numbers read), also when objects in arrays are kept compact.
// The quick walk that tells our outputs (both forms: the skins object and
// 3.8's skins array) agrees with the tree about the bytes and about what
// the writer writes for them.
std::string CheckParser(std::string_view bytes);

// The whole rollback in memory, to every target (3.7, 3.8, 3.6 and 3.5, the
// older ones with and without the label of their last editor): either one
// of the errors a bad skeleton may raise, with its fixed message (a curve
// the older runtimes cannot read names its key), or an output that is one
// JSON object in output form followed by CR LF, stating a 3.x version or
// none, holding no such curve, taken for one of our outputs and, rolled
// back again, left alone or given back as it is; nothing when the text does
// not parse or states a version the target does not take. Rolling
// keyframes back while they are read, after the whole tree is read and by
// two threads give the same outcome, stated version and warnings.
std::string CheckRollback(std::string_view bytes);

// Decoding and line canonicalisation: the decoder refuses exactly the bytes
// that are not well-formed UTF-8, canonical lines are stable, and parsing a
// text as canonical lines gives what parsing its canonical form gives.
std::string CheckDecode(std::string_view bytes);

// The atlas rollback: any bytes give either an error of the two kinds a bad
// atlas may raise (EAtlasError naming a line of the text), the 3.x form left
// alone, or a 3.x text that reads back as the 3.x form to the same pages and
// regions, is told for a rollback output, and is left alone when rolled
// back again.
std::string CheckAtlas(std::string_view bytes);

// A binary skeleton: any bytes are either refused with EBinaryError or read
// into a tree that, written in the file's own form and read again, gives
// the same tree.
std::string CheckBinaryRead(std::string_view bytes);

}  // namespace morvane::fuzz
