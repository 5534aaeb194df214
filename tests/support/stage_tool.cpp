// The 4.x -> 4.x stages from the command line, for the runtime suite and
// for looking at a file by hand (the stages are not routed yet):
//
//   morvane_stage_tool to41 IN.json OUT.json   a 4.2 skeleton in the 4.1 form
//   morvane_stage_tool to40 IN.json OUT.json   a 4.1 skeleton in the 4.0 form
//
// The input is read with the engine's parser and the output written with its
// writer. Standard output gets one JSON line of the warnings' counts that are
// not 0, and the kinds and names of the named losses.
// Exit 0 on success, 1 when the file is refused (the reason on standard
// error), 2 on bad arguments.
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "morvane/json.h"
#include "morvane/json_string.h"
#include "morvane/rollback.h"
#include "stages/to40.h"
#include "stages/to41.h"

namespace {

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot open ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + path);
}

std::string WarningsLine(const morvane::RollbackWarnings& w) {
  using morvane::NamedLoss;
  const std::vector<std::pair<const char*, std::size_t>> counts = {
      {"physics", w.physics},
      {"inheritTimelines", w.inheritTimelines},
      {"localRotationWrap", w.localRotationWrap},
      {"scaleYOnlyMix", w.scaleYOnlyMix},
  };
  std::string line = "{";
  for (const auto& [name, n] : counts) {
    if (n == 0) continue;
    if (line.size() > 1) line += ',';
    line += '"';
    line += name;
    line += "\":" + std::to_string(n);
  }
  if (line.size() > 1) line += ',';
  line += "\"named\":[";
  for (std::size_t i = 0; i < w.named.size(); ++i) {
    const NamedLoss& loss = w.named[i];
    if (i > 0) line += ',';
    line += loss.kind == NamedLoss::Kind::ShorterAnimation ? "{\"kind\":\"shorter\",\"names\":["
            : loss.kind == NamedLoss::Kind::IkNearSingular
                ? "{\"kind\":\"ikNearSingular\",\"names\":["
                : "{\"kind\":\"other\",\"names\":[";
    for (std::size_t k = 0; k < loss.names.size(); ++k) {
      if (k > 0) line += ',';
      line += morvane::JsonQuoted(loss.names[k], morvane::JsonQuoting::Utf8);
    }
    line += "]}";
  }
  return line + "]}";
}

int Usage() {
  std::cerr << "usage: morvane_stage_tool to41|to40 IN.json OUT.json\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvane;
  if (argc != 4) return Usage();
  const std::string stage = argv[1];
  if (stage != "to41" && stage != "to40") return Usage();
  try {
    const TJSONDocumentPtr doc = ParseJSONValue(ReadAll(argv[2]));
    if (!doc || !doc->Root()->IsObject()) throw std::runtime_error("not a JSON object");
    RollbackWarnings warnings;
    TJSONObject& root = *AsObject(doc->Root());
    if (stage == "to41")
      RollbackTo41(root, warnings);
    else
      RollbackTo40(root, warnings);
    WriteAll(argv[3], root.ToJSON());
    std::cout << WarningsLine(warnings) << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "morvane_stage_tool: " << e.what() << '\n';
    return 1;
  }
}
