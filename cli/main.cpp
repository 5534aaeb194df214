// morvane-cli: rolls 3.8 skeleton files back from the command line, each to
// its name with "37" before ".json", or to the one output given with -o.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "morvane/errors.h"
#include "morvane/output_name.h"
#include "morvane/rollback.h"

namespace {

// Rolls one file back; prints one line on stdout on success, one on stderr
// holding the message the window would show on failure.
bool RollbackOne(const std::string& argument, const std::string* outputOverride) {
  using namespace morvane;
  const std::string input(TrimControl(argument));
  auto fail = [&](const std::string& message) {
    std::cerr << argument << ": " << message << '\n';
    return false;
  };
  if (input.empty()) return fail(texts::kChooseFileFirst);
  std::optional<std::string> derived = RollbackOutputPath(input);
  if (!derived) return fail(texts::kOnlyJsonFiles);
  const std::string output = outputOverride ? *outputOverride : *derived;

  std::string errorMsg = texts::kRollbackFailedUnknown;
  try {
    RollbackResult result = RollbackJsonFile(input, output);
    if (result.Written()) {
      std::cout << input << " -> " << output << '\n';
      return true;
    }
    if (result.outcome == RollbackOutcome::NotParsed) errorMsg = result.errorMsg;
    return fail(errorMsg);
  } catch (const std::bad_alloc&) {
    return fail("Out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Under a file-size limit a write fails with an error instead of a signal.
  std::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{"Rolls Spine 3.8 skeleton JSON files back to the form Spine 3.5 to 3.7 read.\n"
               "Each INPUT.json is written beside itself as INPUT37.json.",
               "morvane-cli"};
  std::vector<std::string> inputs;
  std::string output;
  app.add_option("-o,--output", output, "Write to OUTPUT instead (one INPUT only)");
  app.add_option("INPUT", inputs, "3.8 skeleton files (.json)")->required();
  app.set_version_flag("--version", std::string("morvane-cli ") + MORVANE_VERSION);
  try {
    app.parse(argc, argv);
    if (app.count("--output") > 0 && inputs.size() != 1)
      throw CLI::ValidationError("--output", "allowed with exactly one INPUT");
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  bool allWritten = true;
  for (const std::string& input : inputs)
    allWritten = RollbackOne(input, app.count("--output") > 0 ? &output : nullptr) && allWritten;
  std::cout.flush();
  return allWritten ? 0 : 1;
}
