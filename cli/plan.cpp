// morvane-cli: the plan of a run (see plan.h).
#include "plan.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "listing.h"
#include "morvane/atlas.h"
#include "morvane/command/rollback_command.h"
#include "morvane/errors.h"
#include "morvane/file_errors.h"
#include "morvane/output_name.h"
#include "morvane/rollback.h"
#include "morvane/route.h"
#include "morvane/skeleton_text.h"
#include "path_keys.h"
#include "paths.h"

namespace morvane::cli {

namespace fs = std::filesystem;

namespace {

std::string OutputBelow(const std::string& folder, const fs::path& relative,
                        std::string_view suffix, FileForm form) {
  const std::string name = *OutputName(ToUtf8(relative.filename()), suffix, form);
  return ToUtf8(FromUtf8(folder) / relative.parent_path() / FromUtf8(name));
}

// The name a folder given keeps below -d when several are given: the last
// part of its absolute path ("art" for "./art/" and for "/work/art").
fs::path FolderName(const std::string& folder) {
  const fs::path normal = FromUtf8(PathKey(folder));
  fs::path name = normal.filename();
  if (name.empty()) name = normal.parent_path().filename();
  return name;
}

// Whether the argument names nothing at all (a typing error, a file gone).
bool Missing(const std::string& path) {
  std::error_code ec;
  return fs::status(FromUtf8(path), ec).type() == fs::file_type::not_found;
}

// -o into a folder that is not there: said plainly, before anything runs.
std::exception_ptr MissingFolderError(const std::string& output) {
  const fs::path folder = FromUtf8(output).parent_path();
  if (folder.empty() || !Missing(ToUtf8(folder))) return nullptr;
  return std::make_exception_ptr(EFCreateError(messages::CannotCreateFile(
      AbsolutePath(output), "The folder \"" + AbsolutePath(ToUtf8(folder)) + "\" does not exist")));
}

// The jobs of the arguments, before the outputs are compared.
std::vector<Job> NamedJobs(const Options& options, const TargetRow& target, std::string& usageError,
                           std::vector<std::string>& notes) {
  std::vector<Job> jobs;
  const Listing listing{target, options.recursive,
                        options.outputFolder ? CanonicalKey(*options.outputFolder) : "",
                        std::max(1u, options.threads)};
  const std::string_view suffix = target.suffix;
  std::size_t folders = 0;
  for (const std::string& argument : options.inputs) {
    const std::string trimmed(TrimControl(argument));
    std::error_code ec;
    if (!trimmed.empty() && fs::is_directory(FromUtf8(trimmed), ec)) ++folders;
  }
  for (const std::string& argument : options.inputs) {
    const std::string trimmed(TrimControl(argument));
    std::error_code ec;
    if (!trimmed.empty() && fs::is_directory(FromUtf8(trimmed), ec)) {
      if (options.output) {
        usageError = "--output is allowed with one file, not with a folder: " + trimmed;
        return {};
      }
      // With several folders each keeps its name below -d, so that files of
      // the same name in two of them do not meet.
      std::string below;
      if (options.outputFolder) {
        below = folders > 1 ? ToUtf8(FromUtf8(*options.outputFolder) / FolderName(trimmed))
                            : *options.outputFolder;
      }
      std::vector<Listed> listed = ListFolder(FromUtf8(trimmed), listing);
      if (listed.empty()) {
        // Said, so that a mistyped or wrong folder does not pass for done.
        std::string note = trimmed + ": no .json, .skel or .atlas files in this folder";
        if (!options.recursive) {
          Listing deep = listing;
          deep.recursive = true;
          if (!ListFolder(FromUtf8(trimmed), deep).empty())
            note += "; -r takes those in the folders below it";
        }
        notes.push_back(note + "\n");
      }
      for (Listed& file : listed) {
        Job job;
        job.input = ToUtf8(FromUtf8(trimmed) / file.relative);
        job.error = file.error;
        job.rollbackOutput = file.rollbackOutput;
        job.atlas = !job.error && HasAtlasExtension(job.input);
        job.outputForm = OutputFormOf(job.input, options);
        if (file.ourOutputOf) {
          // No output: nothing is written for it.
          job.refusal = command::Outcome::OurOutput;
          job.detail =
              ToUtf8(FromUtf8(trimmed) / file.relative.parent_path() / FromUtf8(*file.ourOutputOf));
        } else if (!job.error) {
          job.output = options.outputFolder
                           ? OutputBelow(below, file.relative, suffix, job.outputForm)
                           : *OutputName(job.input, suffix, job.outputForm);
          job.makeFolder = options.outputFolder.has_value();
        }
        jobs.push_back(std::move(job));
      }
      continue;
    }
    Job job;
    // A .json or atlas file that is gone is the run's to report (as the
    // window does); anything else missing, a folder most likely, is no file
    // of another kind to refuse either.
    if (!trimmed.empty() && !IsInputName(trimmed) && Missing(trimmed)) {
      job.input = trimmed;
      job.refusal = command::Outcome::NotFound;
      jobs.push_back(std::move(job));
      continue;
    }
    command::Check check = command::CheckField(argument, options.target);
    if (check.refusal) {
      job.input = argument;
      job.refusal = check.refusal;
    } else {
      job.input = check.input;
      job.atlas = check.atlas;
      job.outputForm = OutputFormOf(job.input, options);
      if (!job.atlas) check.output = *OutputName(job.input, suffix, job.outputForm);
      if (options.output && *options.output == kStandardOutput) {
        job.output = kStandardOutput;
        job.toStandardOutput = true;
      } else if (options.output) {
        job.output = *options.output;
        job.error = MissingFolderError(job.output);
      } else if (options.outputFolder) {
        job.output = OutputBelow(*options.outputFolder, FromUtf8(check.input).filename(), suffix,
                                 job.outputForm);
        job.makeFolder = true;
      } else {
        job.output = check.output;
      }
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// The inputs that are read in this run, by every key they are known under.
struct InputIndex {
  std::map<std::string, std::size_t> byKey;
  std::multimap<std::string, std::size_t> byFolded;

  InputIndex(const std::vector<Job>& jobs, KeyCache& cache) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      if (!jobs[i].Runs()) continue;
      for (const std::string& key : cache.Keys(jobs[i].input)) {
        byKey.emplace(key, i);
        byFolded.emplace(FoldCase(key), i);
      }
    }
  }

  // The input that the output would replace, if any.
  std::optional<std::size_t> Find(const std::vector<Job>& jobs, const std::string& output,
                                  const std::vector<std::string>& keys) const {
    for (const std::string& key : keys) {
      if (auto it = byKey.find(key); it != byKey.end()) return it->second;
    }
    // On a file system that ignores letter case (or through a hard link
    // named alike) an output may be an input under another spelling.
    // A link at the output is replaced, whatever file it leads to.
    std::error_code ec;
    if (!fs::exists(FromUtf8(output), ec) || IsLinkAt(output)) return std::nullopt;
    for (const std::string& key : keys) {
      auto [from, to] = byFolded.equal_range(FoldCase(key));
      for (auto it = from; it != to; ++it) {
        std::error_code eqEc;
        if (fs::equivalent(FromUtf8(output), FromUtf8(jobs[it->second].input), eqEc))
          return it->second;
      }
    }
    return std::nullopt;
  }
};

// The same input given twice, or found again in a folder, is rolled back
// once: later mentions are dropped.
void DropRepeatedInputs(std::vector<Job>& jobs, KeyCache& cache) {
  std::set<std::string> seen;
  std::vector<Job> kept;
  kept.reserve(jobs.size());
  for (Job& job : jobs) {
    if (job.Runs()) {
      const std::vector<std::string>& keys = cache.Keys(job.input);
      bool repeated = false;
      for (const std::string& key : keys) repeated = repeated || seen.count(key) > 0;
      if (repeated) continue;
      seen.insert(keys.begin(), keys.end());
    }
    kept.push_back(std::move(job));
  }
  jobs = std::move(kept);
}

bool IsRollbackOutputInput(Job& job, RollbackTarget target) {
  if (!job.rollbackOutput) job.rollbackOutput = IsOurOutputFile(job.input, target);
  return *job.rollbackOutput;
}

// Puts after each skeleton that runs the atlas beside it ("hero.atlas" or
// "hero.atlas.txt" beside "hero.json", as FindAtlasBeside chooses), unless that
// atlas is an input of the run itself: a 4.x skeleton needs its atlas in the
// 3.x form too. Its output goes beside the atlas, or beside the skeleton's
// output with -d. A skeleton with none beside it, or any skeleton with -o
// (which writes one file), is marked for the reminder instead.
void PairAtlases(std::vector<Job>& jobs, const Options& options, std::string_view suffix,
                 KeyCache& cache) {
  std::set<std::string> atlasKeys;
  for (const Job& job : jobs) {
    if (job.atlas) {
      for (const std::string& key : cache.Keys(job.input)) atlasKeys.insert(key);
    }
  }
  AtlasListings listings;
  std::vector<Job> paired;
  paired.reserve(jobs.size());
  for (Job& job : jobs) {
    paired.push_back(std::move(job));
    Job& skeleton = paired.back();
    if (!skeleton.Runs() || skeleton.atlas) continue;
    if (skeleton.output.empty() || skeleton.toStandardOutput || options.output) {
      skeleton.remindAtlas = true;
      continue;
    }
    const fs::path input = FromUtf8(skeleton.input);
    const std::string name = ToUtf8(input.filename());
    const std::string_view stem = Stem(name);
    const auto& atlases = listings.Of(input.parent_path());
    const auto found = atlases.find(stem);
    if (found == atlases.end()) {
      skeleton.remindAtlas = true;
      continue;
    }
    Job atlas;
    const std::string& beside = found->second;
    atlas.input = ToUtf8(input.parent_path() / FromUtf8(beside));
    bool named = false;
    for (const std::string& key : cache.Keys(atlas.input))
      named = named || atlasKeys.count(key) > 0;
    if (named) continue;  // it runs as an input of its own
    for (const std::string& key : cache.Keys(atlas.input)) atlasKeys.insert(key);
    atlas.atlas = true;
    atlas.pairedWith = paired.size() - 1;
    if (options.outputFolder) {
      atlas.output = ToUtf8(FromUtf8(skeleton.output).parent_path() /
                            FromUtf8(*AtlasOutputPath(beside, suffix)));
      atlas.makeFolder = true;
    } else {
      atlas.output = *AtlasOutputPath(atlas.input, suffix);
    }
    paired.push_back(std::move(atlas));
  }
  jobs = std::move(paired);
}

}  // namespace

std::optional<std::string> OutputName(std::string_view name, std::string_view suffix,
                                      FileForm form) {
  if (std::optional<std::string> skeleton = SkeletonOutputPath(name, suffix, form)) return skeleton;
  return AtlasOutputPath(name, suffix);
}

FileForm OutputFormOf(std::string_view input, const Options& options) {
  if (options.format) return *options.format;
  return command::SkeletonOutputForm(input, options.target);
}

Plan MakePlan(const Options& options) {
  const TargetRow& target = RowOf(options.target);
  Plan plan;
  plan.jobs = NamedJobs(options, target, plan.usageError, plan.notes);
  if (!plan.usageError.empty()) return plan;
  KeyCache cache;
  DropRepeatedInputs(plan.jobs, cache);
  PairAtlases(plan.jobs, options, target.suffix, cache);

  // An input that another input of the run writes is skipped when it is a
  // rollback output (the run replaces it, as a rerun over the same files
  // must); any other input stays, and the one that would replace it is
  // refused below.
  {
    const InputIndex inputs(plan.jobs, cache);
    for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
      const Job& job = plan.jobs[i];
      if (!job.Runs() || job.toStandardOutput) continue;
      const std::optional<std::size_t> hit =
          inputs.Find(plan.jobs, job.output, cache.OutputKeys(job.output));
      if (hit && *hit != i && plan.jobs[*hit].Runs() &&
          IsRollbackOutputInput(plan.jobs[*hit], options.target))
        plan.jobs[*hit].refusal = command::Outcome::AlreadyRolledBack;
    }
  }

  const InputIndex inputs(plan.jobs, cache);
  std::map<std::string, std::size_t> outputKeys;
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    Job& job = plan.jobs[i];
    if (!job.Runs() || job.toStandardOutput) continue;
    const std::vector<std::string>& keys = cache.OutputKeys(job.output);
    if (const std::optional<std::size_t> input = inputs.Find(plan.jobs, job.output, keys)) {
      job.refusal = command::Outcome::OutputIsInput;
      job.detail = plan.jobs[*input].input;
      continue;
    }
    std::optional<std::size_t> earlier;
    for (const std::string& key : keys) {
      if (auto it = outputKeys.find(key); it != outputKeys.end()) earlier = it->second;
    }
    if (earlier) {
      job.refusal = command::Outcome::OutputClash;
      job.detail = plan.jobs[*earlier].input;
      continue;
    }
    for (const std::string& key : keys) outputKeys.emplace(key, i);
  }
  return plan;
}

}  // namespace morvane::cli
