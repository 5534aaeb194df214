// The binary forms from the command line, for the runtime suite and for
// looking at a file by hand:
//
//   morvane_skel_tool read IN.skel OUT.json         the tree of its version's JSON form
//   morvane_skel_tool write FORM IN.json OUT.skel   FORM: 3.7, 3.8, 4.0, 4.1 or 4.2
//   morvane_skel_tool header IN.skel                prints the version the header states
//
// Exit 0 on success, 1 when the file is refused (the reason on standard
// error), 2 on bad arguments.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>

#include "binary/skel.h"
#include "morvane/errors.h"
#include "morvane/json.h"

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

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

int Usage() {
  std::cerr << "usage: morvane_skel_tool read IN.skel OUT.json | write FORM IN.json OUT.skel | "
               "header IN.skel\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvane;
  if (argc < 3) return Usage();
  const std::string verb = argv[1];
  try {
    if (verb == "header" && argc == 3) {
      const std::string bytes = ReadAll(argv[2]);
      const binary::Header header = binary::ReadHeader(Bytes(bytes));
      std::cout << header.versionText << '\n';
      return 0;
    }
    if (verb == "read" && argc == 4) {
      const std::string bytes = ReadAll(argv[2]);
      const TJSONDocumentPtr doc = binary::ReadSkel(Bytes(bytes));
      WriteAll(argv[3], doc->Root()->ToJSON());
      return 0;
    }
    if (verb == "write" && argc == 5) {
      const std::string form = argv[2];
      int major = 0, minor = 0;
      if (std::sscanf(form.c_str(), "%d.%d", &major, &minor) != 2) return Usage();
      const std::optional<binary::Form> target = binary::FormOf({major, minor});
      if (!target) return Usage();
      const TJSONDocumentPtr doc = ParseJSONValue(ReadAll(argv[3]));
      if (!doc || !doc->Root()->IsObject()) throw std::runtime_error("not a JSON object");
      WriteAll(argv[4], binary::WriteSkel(*AsObject(doc->Root()), *target));
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "morvane_skel_tool: " << e.what() << '\n';
    return 1;
  }
  return Usage();
}
