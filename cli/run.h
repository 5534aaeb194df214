// morvane-cli: the run of a plan. Inputs are rolled back on several threads
// and skeletons' outputs staged in one SaveBatch, which is committed in
// groups (an atlas's output is put in place by its own rollback); each
// input's outcome is handed on in input order, a written one only once its
// output is in place. An atlas taken along with a skeleton runs once that
// skeleton's output is in place (after its group's commit), and only when
// it was rolled back from 4.x; when the skeleton failed, the atlas is
// reported as not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morvane/command/rollback_command.h"
#include "plan.h"

namespace morvane::cli {

// How one input ended.
struct FileOutcome {
  const Job* job = nullptr;
  command::Report report;
  std::uint64_t bytes = 0;  // bytes read
  // A write that failed (a full disk): the bytes of the output written before.
  std::optional<std::uint64_t> written;
  double ms = 0;  // time spent on the file, in milliseconds
  // With -o -: the output file's bytes, for standard output.
  std::string bytesOut;
};

// Called in input order as each input's rollback is done (its outcome may
// wait for its group's commit): how many are done, and the last.
using Progress = std::function<void(std::size_t done, std::size_t total, const Job& job)>;

// Runs every job of the plan that runs and reports every job, in order.
void RunPlan(const std::vector<Job>& jobs, const Options& options, const Progress& progress,
             const std::function<void(const FileOutcome&)>& report);

}  // namespace morvane::cli
