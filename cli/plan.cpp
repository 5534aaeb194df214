// morvane-cli: the plan of a run (see plan.h).
#include "plan.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "morvane/atlas.h"
#include "morvane/command/rollback_command.h"
#include "morvane/errors.h"
#include "morvane/file_errors.h"
#include "morvane/output_name.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "morvane/threads.h"
#include "paths.h"

namespace morvane::cli {

namespace fs = std::filesystem;

namespace {

bool IsInputName(std::string_view name) {
  return HasJsonExtension(name) || HasAtlasExtension(name);
}

// The length of the atlas ending of a name: 10 for ".atlas.txt" (the name
// without ".txt" still ends in ".atlas"), 6 for ".atlas", 0 for none.
std::size_t AtlasEnding(std::string_view name) {
  if (!HasAtlasExtension(name)) return 0;
  return name.size() > 4 && HasAtlasExtension(name.substr(0, name.size() - 4)) ? 10 : 6;
}

// The file name without its .json extension, or without .atlas or
// .atlas.txt for an atlas.
std::string_view Stem(std::string_view name) {
  if (const std::size_t ending = AtlasEnding(name)) return name.substr(0, name.size() - ending);
  return name.substr(0, name.size() - PathExtension(name).size());
}

// The path with links resolved as far as it exists, or empty.
std::string CanonicalKey(const std::string& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(FromUtf8(path), ec);
  return ec ? std::string() : ToUtf8(canonical.lexically_normal());
}

// Whether the file is a rollback output for the target (an atlas: a 3.x
// atlas as the rollback writes it); one that cannot be read is taken for an
// input like any other, whose run then says why it cannot be read.
bool IsOurOutputFile(const std::string& path, RollbackTarget target) {
  try {
    if (HasAtlasExtension(path)) return ExamineExistingAtlas(path) == ExistingFile::RollbackOutput;
    return ExamineExisting(path, target) == ExistingFile::RollbackOutput;
  } catch (const EMorvaneError&) {
    return false;
  }
}

// Whether each of paths is one of our outputs, reading up to threads of
// them at once: a folder of many rolled-back files is mostly their outputs,
// read whole to tell.
std::vector<bool> AreOurOutputFiles(const std::vector<std::string>& paths, RollbackTarget target,
                                    unsigned threads) {
  std::vector<char> ours(paths.size(), 0);
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  const auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < paths.size();)
        ours[i] = IsOurOutputFile(paths[i], target) ? 1 : 0;
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next = paths.size();
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t count = std::min<std::size_t>(threads, paths.size());
  StartHelpers(helpers, count, work);  // fewer threads read them all the same
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
  return {ours.begin(), ours.end()};
}

// A .json or atlas file found in a folder, by its path below the folder given.
struct Listed {
  fs::path relative;
  std::optional<std::string> ourOutputOf;  // the input beside it it is the output of
  std::exception_ptr error;  // a folder below that could not be listed
  std::optional<bool> rollbackOutput;  // known when it was read to tell
};

std::exception_ptr ListingError(const fs::path& folder, const std::error_code& ec) {
  return std::make_exception_ptr(OpenError(ToUtf8(folder), ec));
}

// The folder's .json and atlas files in name order (bytes of the UTF-8
// name), and with recursive those of the folders below it where their names
// fall. Links to folders are not followed, so that no listing goes round in
// a circle; the folder skipped (the -d folder) is not listed.
struct Listing {
  bool recursive = false;
  std::string skippedKey;
  RollbackTarget target = RollbackTarget::Spine37;
  unsigned threads = 1;
};
void ListFolder(const fs::path& root, const fs::path& relative, const Listing& listing,
                std::vector<Listed>& out) {
  struct Entry {
    std::string name;
    bool file = false;
    bool folder = false;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  const fs::path folder = relative.empty() ? root : root / relative;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    Entry entry;
    entry.name = ToUtf8(it->path().filename());
    std::error_code statEc;
    entry.file = it->is_regular_file(statEc);
    entry.folder = !entry.file && it->is_directory(statEc) && !it->is_symlink(statEc);
    if (entry.file || (listing.recursive && entry.folder)) entries.push_back(std::move(entry));
  }
  if (ec) {
    out.push_back({relative, std::nullopt, ListingError(folder, ec), std::nullopt});
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::vector<std::string> names;
  for (const Entry& entry : entries) {
    if (entry.file && IsInputName(entry.name)) names.push_back(entry.name);
  }
  const InputNames inputNames(names);
  const std::string_view suffix = OutputSuffix(listing.target);
  // The files named like our outputs, by their place in out.
  std::vector<std::size_t> named;
  std::vector<std::string> namedPaths;
  for (const Entry& entry : entries) {
    const fs::path path = relative / FromUtf8(entry.name);
    if (entry.file) {
      if (!IsInputName(entry.name)) continue;
      Listed file{path, inputNames.OurOutputOf(entry.name, suffix), nullptr, std::nullopt};
      if (file.ourOutputOf) {
        named.push_back(out.size());
        namedPaths.push_back(ToUtf8(root / path));
      }
      out.push_back(std::move(file));
    } else if (listing.skippedKey.empty() ||
               CanonicalKey(ToUtf8(root / path)) != listing.skippedKey) {
      ListFolder(root, path, listing, out);
    }
  }
  // Named like our output is not enough: a real export named card137.json
  // beside card1.json is an input like any other.
  const std::vector<bool> ours = AreOurOutputFiles(namedPaths, listing.target, listing.threads);
  for (std::size_t i = 0; i < named.size(); ++i) {
    Listed& file = out[named[i]];
    file.rollbackOutput = ours[i];
    if (!ours[i]) file.ourOutputOf.reset();
  }
}

std::string OutputBelow(const std::string& folder, const fs::path& relative,
                        std::string_view suffix) {
  const std::string name = *OutputName(ToUtf8(relative.filename()), suffix);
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
std::vector<Job> NamedJobs(const PlanRequest& request, std::string& usageError,
                           std::vector<std::string>& notes) {
  std::vector<Job> jobs;
  Listing listing;
  listing.recursive = request.recursive;
  listing.skippedKey = request.outputFolder ? CanonicalKey(*request.outputFolder) : "";
  listing.target = request.target;
  listing.threads = std::max(1u, request.threads);
  const std::string_view suffix = OutputSuffix(request.target);
  std::size_t folders = 0;
  for (const std::string& argument : request.inputs) {
    const std::string trimmed(TrimControl(argument));
    std::error_code ec;
    if (!trimmed.empty() && fs::is_directory(FromUtf8(trimmed), ec)) ++folders;
  }
  for (const std::string& argument : request.inputs) {
    const std::string trimmed(TrimControl(argument));
    std::error_code ec;
    if (!trimmed.empty() && fs::is_directory(FromUtf8(trimmed), ec)) {
      if (request.output) {
        usageError = "--output is allowed with one file, not with a folder: " + trimmed;
        return {};
      }
      // With several folders each keeps its name below -d, so that files of
      // the same name in two of them do not meet.
      std::string below;
      if (request.outputFolder) {
        below = folders > 1 ? ToUtf8(FromUtf8(*request.outputFolder) / FolderName(trimmed))
                            : *request.outputFolder;
      }
      std::vector<Listed> listed;
      ListFolder(FromUtf8(trimmed), fs::path(), listing, listed);
      if (listed.empty()) {
        // Said, so that a mistyped or wrong folder does not pass for done.
        std::string note = trimmed + ": no .json or .atlas files in this folder";
        if (!request.recursive) {
          Listing deep = listing;
          deep.recursive = true;
          std::vector<Listed> below;
          ListFolder(FromUtf8(trimmed), fs::path(), deep, below);
          if (!below.empty()) note += "; -r takes those in the folders below it";
        }
        notes.push_back(note + "\n");
      }
      for (Listed& file : listed) {
        Job job;
        job.input = ToUtf8(FromUtf8(trimmed) / file.relative);
        job.error = file.error;
        job.rollbackOutput = file.rollbackOutput;
        job.atlas = !job.error && HasAtlasExtension(job.input);
        if (file.ourOutputOf) {
          // No output: nothing is written for it.
          job.refusal = command::Outcome::OurOutput;
          job.detail = ToUtf8(FromUtf8(trimmed) / file.relative.parent_path() /
                              FromUtf8(*file.ourOutputOf));
        } else if (!job.error) {
          job.output = request.outputFolder ? OutputBelow(below, file.relative, suffix)
                                            : *OutputName(job.input, suffix);
          job.makeFolder = request.outputFolder.has_value();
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
    const command::Check check = command::CheckField(argument, request.target);
    if (check.refusal) {
      job.input = argument;
      job.refusal = check.refusal;
    } else {
      job.input = check.input;
      job.atlas = check.atlas;
      if (request.output && *request.output == kStandardOutput) {
        job.output = kStandardOutput;
        job.toStandardOutput = true;
      } else if (request.output) {
        job.output = *request.output;
        job.error = MissingFolderError(job.output);
      } else if (request.outputFolder) {
        job.output = OutputBelow(*request.outputFolder, FromUtf8(check.input).filename(), suffix);
        job.makeFolder = true;
      } else {
        job.output = check.output;
      }
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Whether the last part of path is a symbolic link: an output there is
// written in the link's place, never through it.
bool IsLinkAt(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(FromUtf8(path), ec).type() == fs::file_type::symlink;
}

// The keys under which a path is known: its lexical key, and where links
// lead elsewhere, the path they lead to. Resolving links asks the file
// system for each part of the path, so a plan asks once per path. An
// output's last part is not resolved when it is a link (the link is what
// the output replaces); the folders above it are.
class KeyCache {
 public:
  const std::vector<std::string>& Keys(const std::string& path) { return Of(path, false); }
  const std::vector<std::string>& OutputKeys(const std::string& path) {
    return Of(path, IsLinkAt(path));
  }

 private:
  const std::vector<std::string>& Of(const std::string& path, bool link) {
    auto [it, added] = (link ? linkKeys_ : keys_).try_emplace(path);
    if (added) {
      std::vector<std::string>& keys = it->second;
      keys.push_back(PathKey(path));
      const fs::path named = FromUtf8(path);
      std::string canonical =
          link ? CanonicalKey(
                     ToUtf8(named.parent_path().empty() ? fs::path(".") : named.parent_path()))
               : CanonicalKey(path);
      if (link && !canonical.empty())
        canonical = ToUtf8((FromUtf8(canonical) / named.filename()).lexically_normal());
      if (!canonical.empty() && canonical != keys[0]) keys.push_back(std::move(canonical));
    }
    return it->second;
  }

  std::map<std::string, std::vector<std::string>> keys_;
  std::map<std::string, std::vector<std::string>> linkKeys_;  // outputs that are links
};

// File names compared as a file system that ignores letter case would.
std::string FoldCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

namespace {

// The key of a name in InputNames: its kind, then its stem.
std::string KindAndStem(std::size_t kind, std::string_view stem) {
  std::string key(1, static_cast<char>('0' + kind));
  key.append(stem);
  return key;
}

}  // namespace

InputNames::InputNames(const std::vector<std::string>& names) {
  byStem_.reserve(names.size());
  for (const std::string& name : names) {
    if (IsInputName(name)) byStem_.try_emplace(KindAndStem(AtlasEnding(name), Stem(name)), name);
  }
}

std::optional<std::string> InputNames::OurOutputOf(std::string_view name,
                                                   std::string_view suffix) const {
  if (!IsInputName(name)) return std::nullopt;
  const std::size_t atlas = AtlasEnding(name);  // the kind: .json, .atlas or .atlas.txt
  const std::string_view stem = Stem(name);
  if (stem.size() < suffix.size() || stem.substr(stem.size() - suffix.size()) != suffix)
    return std::nullopt;
  const std::string_view base = stem.substr(0, stem.size() - suffix.size());
  const auto it = byStem_.find(KindAndStem(atlas, base));
  if (it == byStem_.end() || it->second == name) return std::nullopt;
  return it->second;
}

std::optional<std::string> OurOutputOf(std::string_view name, const std::vector<std::string>& names,
                                       std::string_view suffix) {
  return InputNames(names).OurOutputOf(name, suffix);
}

std::optional<std::string> OutputName(std::string_view name, std::string_view suffix) {
  if (std::optional<std::string> json = RollbackOutputPath(name, suffix)) return json;
  return AtlasOutputPath(name, suffix);
}

std::string PathKey(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(FromUtf8(path), ec);
  if (ec) absolute = FromUtf8(path);
  return ToUtf8(absolute.lexically_normal());
}

namespace {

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

// The atlas files of a folder by stem, each folder listed once: of one
// stem's, the one FindAtlasBeside takes (the first by AtlasBesideBefore).
class AtlasListings {
 public:
  const std::map<std::string, std::string, std::less<>>& Of(const fs::path& folder) {
    auto [it, added] = byStem_.try_emplace(ToUtf8(folder));
    if (added) {
      std::vector<std::string> names;
      std::error_code ec;
      const fs::path listed = folder.empty() ? fs::path(".") : folder;
      for (fs::directory_iterator entry(listed, ec), end; !ec && entry != end;
           entry.increment(ec)) {
        std::error_code statEc;
        std::string name = ToUtf8(entry->path().filename());
        if (HasAtlasExtension(name) && entry->is_regular_file(statEc))
          names.push_back(std::move(name));
      }
      for (std::string& name : names) {
        auto [entry, first] = it->second.try_emplace(std::string(Stem(name)), name);
        if (!first && AtlasBesideBefore(name, entry->second)) entry->second = std::move(name);
      }
    }
    return it->second;
  }

 private:
  std::map<std::string, std::map<std::string, std::string, std::less<>>> byStem_;
};

// Puts after each skeleton that runs the atlas beside it ("hero.atlas" or
// "hero.atlas.txt" beside "hero.json", as FindAtlasBeside chooses), unless that
// atlas is an input of the run itself: a 4.x skeleton needs its atlas in the
// 3.x form too. Its output goes beside the atlas, or beside the skeleton's
// output with -d. A skeleton with none beside it, or any skeleton with -o
// (which writes one file), is marked for the reminder instead.
void PairAtlases(std::vector<Job>& jobs, const PlanRequest& request, KeyCache& cache) {
  std::set<std::string> atlasKeys;
  for (const Job& job : jobs) {
    if (job.atlas) {
      for (const std::string& key : cache.Keys(job.input)) atlasKeys.insert(key);
    }
  }
  const std::string_view suffix = OutputSuffix(request.target);
  AtlasListings listings;
  std::vector<Job> paired;
  paired.reserve(jobs.size());
  for (Job& job : jobs) {
    paired.push_back(std::move(job));
    Job& skeleton = paired.back();
    if (!skeleton.Runs() || skeleton.atlas) continue;
    if (skeleton.output.empty() || skeleton.toStandardOutput || request.output) {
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
    if (request.outputFolder) {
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

Plan MakePlan(const PlanRequest& request) {
  Plan plan;
  plan.jobs = NamedJobs(request, plan.usageError, plan.notes);
  if (!plan.usageError.empty()) return plan;
  KeyCache cache;
  DropRepeatedInputs(plan.jobs, cache);
  PairAtlases(plan.jobs, request, cache);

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
          IsRollbackOutputInput(plan.jobs[*hit], request.target))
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
