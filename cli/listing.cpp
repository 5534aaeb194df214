// morvane-cli: which files a run takes (see listing.h).
#include "listing.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "morvane/atlas.h"
#include "morvane/errors.h"
#include "morvane/file_errors.h"
#include "morvane/output_name.h"
#include "morvane/skeleton_text.h"
#include "morvane/threads.h"
#include "path_keys.h"
#include "paths.h"

namespace morvane::cli {

namespace fs = std::filesystem;

namespace {

// The length of the atlas ending of a name: 10 for ".atlas.txt" (the name
// without ".txt" still ends in ".atlas"), 6 for ".atlas", 0 for none.
std::size_t AtlasEnding(std::string_view name) {
  if (!HasAtlasExtension(name)) return 0;
  return name.size() > 4 && HasAtlasExtension(name.substr(0, name.size() - 4)) ? 10 : 6;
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

std::exception_ptr ListingError(const fs::path& folder, const std::error_code& ec) {
  return std::make_exception_ptr(OpenError(ToUtf8(folder), ec));
}

// ListFolder from the folder below root at relative; the folder skipped is
// not listed.
void ListBelow(const fs::path& root, const fs::path& relative, const Listing& listing,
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
  // The files named like our outputs, by their place in out.
  std::vector<std::size_t> named;
  std::vector<std::string> namedPaths;
  for (const Entry& entry : entries) {
    const fs::path path = relative / FromUtf8(entry.name);
    if (entry.file) {
      if (!IsInputName(entry.name)) continue;
      Listed file{path, inputNames.OurOutputOf(entry.name, listing.target.suffix), nullptr,
                  std::nullopt};
      if (file.ourOutputOf) {
        named.push_back(out.size());
        namedPaths.push_back(ToUtf8(root / path));
      }
      out.push_back(std::move(file));
    } else if (listing.skippedKey.empty() ||
               CanonicalKey(ToUtf8(root / path)) != listing.skippedKey) {
      ListBelow(root, path, listing, out);
    }
  }
  // Named like our output is not enough: a real export named card137.json
  // beside card1.json is an input like any other.
  const std::vector<bool> ours =
      AreOurOutputFiles(namedPaths, listing.target.target, listing.threads);
  for (std::size_t i = 0; i < named.size(); ++i) {
    Listed& file = out[named[i]];
    file.rollbackOutput = ours[i];
    if (!ours[i]) file.ourOutputOf.reset();
  }
}

// A name's kind in InputNames: an atlas's ending's length, 0 for JSON, 1 for
// a binary skeleton.
std::size_t KindOf(std::string_view name) {
  if (const std::size_t atlas = AtlasEnding(name)) return atlas;
  return HasSkelExtension(name) ? 1 : 0;
}

// The key of a name in InputNames: its kind, then its stem.
std::string KindAndStem(std::size_t kind, std::string_view stem) {
  std::string key(1, static_cast<char>('0' + kind));
  key.append(stem);
  return key;
}

}  // namespace

bool IsInputName(std::string_view name) {
  return HasJsonExtension(name) || HasSkelExtension(name) || HasAtlasExtension(name);
}

std::string_view Stem(std::string_view name) {
  if (const std::size_t ending = AtlasEnding(name)) return name.substr(0, name.size() - ending);
  std::size_t ending = PathExtension(name).size();
  // Unity's ".skel.bytes" goes whole.
  if (HasSkelExtension(name) && ending != std::string_view(".skel").size())
    ending = std::string_view(".skel.bytes").size();
  return name.substr(0, name.size() - ending);
}

bool IsOurOutputFile(const std::string& path, RollbackTarget target) {
  try {
    if (HasAtlasExtension(path)) return ExamineExistingAtlas(path) == ExistingFile::RollbackOutput;
    return ExamineExisting(path, target) == ExistingFile::RollbackOutput;
  } catch (const EMorvaneError&) {
    return false;
  }
}

std::vector<Listed> ListFolder(const fs::path& folder, const Listing& listing) {
  std::vector<Listed> listed;
  ListBelow(folder, fs::path(), listing, listed);
  return listed;
}

InputNames::InputNames(const std::vector<std::string>& names) {
  byStem_.reserve(names.size());
  for (const std::string& name : names) {
    if (IsInputName(name)) byStem_.try_emplace(KindAndStem(KindOf(name), Stem(name)), name);
  }
}

std::optional<std::string> InputNames::OurOutputOf(std::string_view name,
                                                   std::string_view suffix) const {
  if (!IsInputName(name)) return std::nullopt;
  const std::size_t kind = KindOf(name);
  const std::string_view stem = Stem(name);
  if (stem.size() < suffix.size() || stem.substr(stem.size() - suffix.size()) != suffix)
    return std::nullopt;
  const std::string_view base = stem.substr(0, stem.size() - suffix.size());
  auto it = byStem_.find(KindAndStem(kind, base));
  // A skeleton's output may be of the other form: hero37.skel of hero.json
  // with --format skel, hero36.json of hero.skel.
  if (it == byStem_.end() && kind <= 1) it = byStem_.find(KindAndStem(1 - kind, base));
  if (it == byStem_.end() || it->second == name) return std::nullopt;
  return it->second;
}

std::optional<std::string> OurOutputOf(std::string_view name, const std::vector<std::string>& names,
                                       std::string_view suffix) {
  return InputNames(names).OurOutputOf(name, suffix);
}

const std::map<std::string, std::string, std::less<>>& AtlasListings::Of(const fs::path& folder) {
  auto [it, added] = byStem_.try_emplace(ToUtf8(folder));
  if (added) {
    std::vector<std::string> names;
    std::error_code ec;
    const fs::path listed = folder.empty() ? fs::path(".") : folder;
    for (fs::directory_iterator entry(listed, ec), end; !ec && entry != end; entry.increment(ec)) {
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

}  // namespace morvane::cli
