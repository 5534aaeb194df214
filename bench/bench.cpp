// morvane-bench: how fast Morvane rolls skeleton files back and how much
// memory it takes, beside the scripts a user would otherwise write.
//
//   morvane-bench [options] FILE...
//
// For each file it measures, all in the same run so that ratios hold on a
// noisy machine:
//  - the engine's stages in-process (read and decode, parse with the keyframe
//    edits made as keyframes are read, the skins and path timelines,
//    write-out, freeing the tree), best of N, each run in a fresh child
//    process so that its heap starts cold and its peak memory is its own;
//  - whole processes, started and waited for here: morvane-cli INPUT -o OUT,
//    the Node.js and Python peers (bench/peers), and `cat FILE > /dev/null`
//    as the floor. Wall time from fork to exit; peak resident memory from
//    the child's rusage. The runs of the programs take turns.
// Then it prints Markdown tables and the goals, and writes a data file.
//
//   morvane-bench --batch DIR [options]
//
// times the rollback of a whole folder instead, as users mostly run it: every
// .json directly in DIR (but an X37.json beside its X.json), each written
// beside itself as X37.json. It times morvane-cli given the folder (or, when
// this morvane-cli takes no folders, the list of files), morvane-cli -j 1
// where it has -j, the Node.js peer rolling the whole folder back in one
// process (bench/peers/rollback-batch.js), and `cat` of every file as the
// floor. The outputs are removed before each run; those of each program's
// last run are kept in OUT/batch/PROGRAM/ for comparing (morvane-cli -j 1:
// OUT/batch/morvane-cli-j1/).
//
//   morvane-bench --rerun DIR [--rerun-vs CLI] [options]
//
// times a rerun over a folder rolled back before: every X.json of DIR
// beside its X37.json, and morvane-cli given the folder again (it reads each
// X37.json to tell it is ours, skips it and replaces it). The outputs are
// made once, untimed, and stay between runs. With --rerun-vs a second
// morvane-cli (an older build) takes turns with the first, for figures side
// by side: a plan that compares every name with every other grows with the
// square of the folder's size.
//
// This program itself stays small (it never holds a file's bytes): a child's
// ru_maxrss starts from what the parent had resident when it forked.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/skeleton_files.h"
#include "json/json_layout.h"
#include "json/json_parse.h"
#include "json/json_sink.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "stages/to37/to37.h"

#ifndef MORVANE_BENCH_CLI
#define MORVANE_BENCH_CLI "morvane-cli"
#endif
#ifndef MORVANE_BENCH_PEERS
#define MORVANE_BENCH_PEERS "bench/peers"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// ------------------------------------------------------------ options

struct Options {
  std::string cli = MORVANE_BENCH_CLI;
  std::string node = "node";
  std::string python = "python3";
  std::string cat = "cat";
  std::string peers = MORVANE_BENCH_PEERS;
  std::string outDir = "bench-out";
  std::string dataFile;
  std::string plotFile;
  int runs = 0;  // 0: by file size
  bool stages = true;
  std::string batchDir;
  std::string rerunDir;
  std::string rerunVs;
  std::vector<std::string> files;
};

void Usage() {
  std::fprintf(stderr,
               "usage: morvane-bench [options] FILE...\n"
               "  --cli PATH        morvane-cli to time (default: the one built beside this)\n"
               "  --node PATH       Node.js for the peer script, or 'none' (default: node)\n"
               "  --python PATH     Python 3 for the peer script, or 'none' (default: python3)\n"
               "  --cat PATH        cat, the floor, or 'none' (default: cat)\n"
               "  --peers DIR       folder of rollback.js and rollback.py\n"
               "  --runs N          runs of each program per file (default: 3 at 50 MB and\n"
               "                    more, 5 at 5 MB and more, 10 below)\n"
               "  --out DIR         where the outputs go (default: bench-out)\n"
               "  --data FILE       write every measurement as tab-separated values\n"
               "  --plot-data FILE  write throughput against size for the chart\n"
               "  --no-stages       skip the in-process stage timings\n"
               "  --batch DIR       time the rollback of every .json in DIR instead (default\n"
               "                    runs: 5); no FILE then\n"
               "  --rerun DIR       time a rerun over DIR beside its outputs instead (default\n"
               "                    runs: 5); no FILE then\n"
               "  --rerun-vs CLI    with --rerun: a second morvane-cli, taking turns\n"
               "A FILE named KIND-LABEL.json (ordinary-10MB.json) is shown as KIND-LABEL;\n"
               "the goals read KIND ordinary, deep and string.\n");
}

// The full path of a program, found on PATH if given as a bare name; empty
// when there is none.
std::string FindProgram(const std::string& name) {
  if (name.empty() || name == "none") return {};
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// ------------------------------------------------------------ processes

struct RunResult {
  bool ok = false;
  double seconds = 0;
  long peakKiB = 0;
  std::string error;
};

std::string Tail(const std::string& path, std::size_t max) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n);
    if (text.size() > 4 * max) text.erase(0, text.size() - max);
  }
  std::fclose(f);
  if (text.size() > max) text.erase(0, text.size() - max);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Runs argv with stdin from /dev/null, stdout to /dev/null and stderr to
// errFile; times it from fork to reaping and reads its peak resident size.
RunResult RunProcess(const std::vector<std::string>& argv, const std::string& errFile) {
  RunResult r;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    r.error = std::strerror(errno);
    return r;
  }
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    execv(args[0], args.data());
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      r.error = std::strerror(errno);
      return r;
    }
  }
  r.seconds = Seconds(start, Clock::now());
  r.peakKiB = usage.ru_maxrss;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    r.ok = true;
  } else {
    r.error = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status));
    std::string tail = Tail(errFile, 200);
    if (!tail.empty()) r.error += ": " + tail;
  }
  return r;
}

// ------------------------------------------------------------ stages

enum Stage { kRead, kParse, kEdits, kWrite, kFree, kTotal, kStageCount };
const char* const kStageNames[kStageCount] = {
    "read+decode", "parse+keyframes", "skins+paths", "write", "free", "in-process"};

struct StageReport {
  double best[kStageCount];
  double median[kStageCount];
  double arenaBytes;
  int runs;
  char error[512];
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// In the child: the engine's stages, runs times, each one timed alone.
StageReport MeasureStages(const std::string& input, const std::string& output, int runs) {
  using namespace morvane;
  StageReport rep{};
  std::vector<double> times[kStageCount];
  try {
    for (int i = 0; i < runs; ++i) {
      Clock::time_point t0 = Clock::now();
      SkeletonSource source = ReadSkeletonSource(input);
      Clock::time_point t1 = Clock::now();
      // As morvane-cli does it: keyframes are rolled back while the text is
      // parsed, the skins and path timelines afterwards.
      SkeletonReader reader;
      TJSONDocumentPtr doc = reader.Read(std::move(source));
      Clock::time_point t2 = Clock::now();
      if (!doc) {
        std::snprintf(rep.error, sizeof rep.error, "the text does not parse");
        return rep;
      }
      TJSONObject* root = &reader.Finish(*doc);
      Clock::time_point t3 = Clock::now();
      SaveSkeletonLine(output, [&](JsonSink& sink) { root->WriteJSON(sink); });
      Clock::time_point t4 = Clock::now();
      rep.arenaBytes = static_cast<double>(JsonLayout::ArenaBytes(*doc));
      doc.reset();
      Clock::time_point t5 = Clock::now();
      times[kRead].push_back(Seconds(t0, t1));
      times[kParse].push_back(Seconds(t1, t2));
      times[kEdits].push_back(Seconds(t2, t3));
      times[kWrite].push_back(Seconds(t3, t4));
      times[kFree].push_back(Seconds(t4, t5));
      times[kTotal].push_back(Seconds(t0, t5));
    }
  } catch (const std::exception& e) {
    std::snprintf(rep.error, sizeof rep.error, "%s", e.what());
    return rep;
  }
  for (int s = 0; s < kStageCount; ++s) {
    rep.best[s] = *std::min_element(times[s].begin(), times[s].end());
    rep.median[s] = Median(times[s]);
  }
  rep.runs = runs;
  return rep;
}

// Measures the stages in a child; peakKiB is the child's peak.
bool RunStages(const std::string& input, const std::string& output, int runs, StageReport& rep,
               long& peakKiB) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    StageReport r = MeasureStages(input, output, runs);
    const char* p = reinterpret_cast<const char*>(&r);
    std::size_t left = sizeof r;
    while (left > 0) {
      ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::memset(&rep, 0, sizeof rep);
  char* p = reinterpret_cast<char*>(&rep);
  std::size_t got = 0;
  while (got < sizeof rep) {
    ssize_t n = read(fds[0], p + got, sizeof rep - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  peakKiB = usage.ru_maxrss;
  if (got != sizeof rep) {
    std::snprintf(rep.error, sizeof rep.error, "the measuring child died (%s)",
                  WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "no report");
    return false;
  }
  return rep.error[0] == 0;
}

// The peak of a child forked from here that does nothing: what a measuring
// child has resident before it starts.
long EmptyChildPeakKiB() {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  if (pid < 0) return 0;
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  return usage.ru_maxrss;
}

// ------------------------------------------------------------ results

struct Program {
  std::string name;  // morvane-cli, node, python, cat
  std::string path;
  std::string note;  // why it is skipped
};

struct Measure {
  std::vector<double> seconds;
  long peakKiB = 0;
  std::string error;
  bool Ok() const { return error.empty() && !seconds.empty(); }
  double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double Med() const { return Median(seconds); }
};

struct FileResult {
  std::string path, label, kind;
  double bytes = 0;
  int runs = 0;
  std::map<std::string, Measure> programs;
  bool stagesOk = false;
  std::string stagesError;
  StageReport stages{};
  long stagesPeakKiB = 0;  // above what the measuring child started with
};

double MBps(double bytes, double seconds) { return seconds > 0 ? bytes / 1e6 / seconds : 0; }

std::string Fmt(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string Rate(double mbps) {
  if (mbps <= 0) return "-";
  return Fmt(mbps, mbps >= 100 ? 0 : (mbps >= 10 ? 1 : 2));
}

std::string Label(const std::string& path, std::string* kind) {
  std::string base =
      path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (base.size() > 5 && base.compare(base.size() - 5, 5, ".json") == 0)
    base.resize(base.size() - 5);
  *kind = base.substr(0, base.find('-'));
  return base;
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

// The columns of the data file; files is how many files a row's input holds.
const char* const kDataHeader =
    "file\tkind\tbytes\tmeasure\truns\tbest_s\tmedian_s\tbest_MBps\tpeak_rss_bytes\trss_x\terror\tfiles";

// ------------------------------------------------------------ batch

struct BatchFile {
  std::string input, output, name;  // name: the output's file name
  double bytes;
};

bool EndsWithJson(const std::string& name, std::size_t* stemLength) {
  if (name.size() <= 5) return false;
  std::size_t at = name.size() - 5;
  for (std::size_t i = 0; i < 5; ++i)
    if (std::tolower(static_cast<unsigned char>(name[at + i])) != ".json"[i]) return false;
  *stemLength = at;
  return true;
}

// Every .json directly in dir, sorted, but an X37.json beside its X.json;
// each with the output beside it, "37" before the extension.
std::vector<BatchFile> ListBatch(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      std::size_t stem = 0;
      struct stat st {};
      if (EndsWithJson(name, &stem) && stat((dir + "/" + name).c_str(), &st) == 0 &&
          S_ISREG(st.st_mode))
        names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<BatchFile> files;
  for (const std::string& name : names) {
    std::size_t stem = 0;
    EndsWithJson(name, &stem);
    std::string ext = name.substr(stem);
    if (stem >= 2 && name.compare(stem - 2, 2, "37") == 0 &&
        std::binary_search(names.begin(), names.end(), name.substr(0, stem - 2) + ext))
      continue;
    BatchFile f;
    f.input = dir + "/" + name;
    f.name = name.substr(0, stem) + "37" + ext;
    f.output = dir + "/" + f.name;
    struct stat st {};
    stat(f.input.c_str(), &st);
    f.bytes = static_cast<double>(st.st_size);
    files.push_back(f);
  }
  return files;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  std::FILE* out = std::fopen(to.c_str(), "wb");
  bool ok = out != nullptr;
  char buf[65536];
  std::size_t n;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
  std::fclose(in);
  if (out && std::fclose(out) != 0) ok = false;
  return ok;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Whether cli rolls back the file given by args (with probe at their end)
// into probeOutput.
bool CliTakes(std::vector<std::string> args, const std::string& probeOutput,
              const std::string& errLog) {
  unlink(probeOutput.c_str());
  bool ok = RunProcess(args, errLog).ok && Exists(probeOutput);
  unlink(probeOutput.c_str());
  return ok;
}

struct BatchProgram {
  std::string name;     // as in the data file
  std::string command;  // as shown, DIR standing for the folder
  std::vector<std::string> args;
  bool writes = true;
  Measure m;
};

// The folder being timed and what every run of it shares.
struct Batch {
  std::string dir;
  std::vector<BatchFile> files;
  double total = 0;           // bytes
  std::vector<double> sizes;  // sorted
  int runs = 0;
  std::string keep;  // where each program's last outputs stay
  std::string errLog;

  double Count() const { return static_cast<double>(files.size()); }
  void RemoveOutputs() const {
    for (const BatchFile& f : files) unlink(f.output.c_str());
  }
};

// Lists the folder, makes the output folders and clears old outputs; empty
// when the folder holds no .json.
std::optional<Batch> OpenBatch(const Options& opt) {
  Batch b;
  b.dir = opt.batchDir;
  while (b.dir.size() > 1 && b.dir.back() == '/') b.dir.pop_back();
  b.files = ListBatch(b.dir);
  if (b.files.empty()) {
    std::fprintf(stderr, "%s: no .json files\n", b.dir.c_str());
    return std::nullopt;
  }
  for (const BatchFile& f : b.files) {
    b.total += f.bytes;
    b.sizes.push_back(f.bytes);
  }
  std::sort(b.sizes.begin(), b.sizes.end());
  b.runs = opt.runs > 0 ? opt.runs : 5;
  mkdir(opt.outDir.c_str(), 0755);
  b.keep = opt.outDir + "/batch";
  mkdir(b.keep.c_str(), 0755);
  b.errLog = opt.outDir + "/stderr.txt";
  b.RemoveOutputs();
  std::fprintf(stderr, "%s: %zu files, %.1f MB, %d runs each\n", b.dir.c_str(), b.files.size(),
               b.total / 1e6, b.runs);
  return b;
}

// What this morvane-cli takes, tried on a copy of the smallest file.
void ProbeCli(const std::string& cli, const Options& opt, const Batch& b, bool& folders,
              bool& jobs) {
  std::string probeDir = opt.outDir + "/batch-probe";
  mkdir(probeDir.c_str(), 0755);
  auto smallest =
      std::min_element(b.files.begin(), b.files.end(),
                       [](const BatchFile& x, const BatchFile& y) { return x.bytes < y.bytes; });
  std::string probe = probeDir + "/probe.json", probeOut = probeDir + "/probe37.json";
  if (CopyFile(smallest->input, probe)) {
    folders = CliTakes({cli, probeDir}, probeOut, b.errLog);
    jobs = CliTakes({cli, "-j", "1", probe}, probeOut, b.errLog);
  }
  unlink(probe.c_str());
  rmdir(probeDir.c_str());
  std::fprintf(stderr, "morvane-cli: %s, %s\n",
               folders ? "takes folders" : "takes no folders (given the files)",
               jobs ? "has -j" : "has no -j");
}

// args followed by the folder, or by every file in it.
std::vector<std::string> WithInputs(const Batch& b, std::vector<std::string> args, bool folder) {
  if (folder) {
    args.push_back(b.dir);
  } else {
    for (const BatchFile& f : b.files) args.push_back(f.input);
  }
  return args;
}

// The programs to time on the folder, in the order their runs take turns;
// notes tells why any is missing.
std::vector<BatchProgram> BatchPrograms(const Options& opt, const Batch& b,
                                        std::vector<std::string>& notes) {
  std::string cli = FindProgram(opt.cli);
  bool folders = false, jobs = false;
  if (!cli.empty()) ProbeCli(cli, opt, b, folders, jobs);

  std::vector<BatchProgram> programs;
  if (!cli.empty()) {
    std::string shown = folders ? "DIR" : "DIR/*.json";
    programs.push_back(
        {"morvane-cli", "morvane-cli " + shown, WithInputs(b, {cli}, folders), true, {}});
    if (jobs)
      programs.push_back({"morvane-cli -j 1",
                          "morvane-cli -j 1 " + shown,
                          WithInputs(b, {cli, "-j", "1"}, folders),
                          true,
                          {}});
    else
      notes.push_back("morvane-cli -j 1: this morvane-cli has no -j");
  } else {
    notes.push_back("morvane-cli: not found: " + opt.cli);
  }
  std::string node = FindProgram(opt.node), script = opt.peers + "/rollback-batch.js";
  if (node.empty())
    notes.push_back("node: " +
                    std::string(opt.node == "none" ? "skipped" : "not found: " + opt.node));
  else if (access(script.c_str(), R_OK) != 0)
    notes.push_back("node: no script " + script);
  else
    programs.push_back({"node", "node rollback-batch.js DIR", {node, script, b.dir}, true, {}});
  if (std::string cat = FindProgram(opt.cat); !cat.empty())
    programs.push_back({"cat", "cat DIR/*.json", WithInputs(b, {cat}, false), false, {}});
  for (const std::string& n : notes) std::fprintf(stderr, "%s\n", n.c_str());
  return programs;
}

// One timed run of p over the folder; false when it failed.
bool TimeBatchRun(BatchProgram& p, const Batch& b) {
  b.RemoveOutputs();
  RunResult r = RunProcess(p.args, b.errLog);
  std::size_t missing = 0;
  if (p.writes)
    for (const BatchFile& f : b.files) missing += Exists(f.output) ? 0 : 1;
  if (!r.ok || missing > 0) {
    p.m.error = !r.ok ? (r.error.empty() ? "failed" : r.error)
                      : std::to_string(missing) + " of " + std::to_string(b.files.size()) +
                            " outputs missing";
    std::fprintf(stderr, "  %-16s failed: %s\n", p.name.c_str(), p.m.error.c_str());
    return false;
  }
  p.m.seconds.push_back(r.seconds);
  p.m.peakKiB = std::max(p.m.peakKiB, r.peakKiB);
  std::fprintf(stderr, "  %-16s %8.3f s %8.1f MB/s %8.0f files/s  peak %7.1f MB\n", p.name.c_str(),
               r.seconds, MBps(b.total, r.seconds), b.Count() / r.seconds,
               static_cast<double>(r.peakKiB) / 1024.0);
  if (p.writes) {
    // Kept for comparing; the next run starts without them.
    std::string slug = p.name;  // morvane-cli -j 1: morvane-cli-j1
    slug.erase(std::remove(slug.begin(), slug.end(), ' '), slug.end());
    std::string to = b.keep + "/" + slug;
    mkdir(to.c_str(), 0755);
    for (const BatchFile& f : b.files) rename(f.output.c_str(), (to + "/" + f.name).c_str());
  }
  return true;
}

// Times the programs taking turns; true when any morvane-cli failed.
bool TimeBatch(std::vector<BatchProgram>& programs, const Batch& b) {
  // Bring the files into the page cache before anything is timed.
  if (std::string catPath = FindProgram("cat"); !catPath.empty())
    RunProcess(WithInputs(b, {catPath}, false), b.errLog);

  bool anyFailure = false;
  for (int run = 0; run < b.runs; ++run) {
    for (BatchProgram& p : programs) {
      if (!p.m.error.empty()) continue;  // failed once: not tried again
      if (!TimeBatchRun(p, b) && p.name.rfind("morvane-cli", 0) == 0) anyFailure = true;
    }
  }
  b.RemoveOutputs();
  return anyFailure;
}

// ------------------------------------------------------------ batch table

const Measure* FindBatchMeasure(const std::vector<BatchProgram>& programs,
                                const std::string& name) {
  for (const BatchProgram& p : programs)
    if (p.name == name && p.m.Ok()) return &p.m;
  return nullptr;
}

void PrintBatchTable(const Batch& b, const std::vector<BatchProgram>& programs,
                     const std::vector<std::string>& notes) {
  const Measure* nodeM = FindBatchMeasure(programs, "node");
  std::printf(
      "%zu files, %s MB in all (%s KB to %s MB, median %s KB); best of %d run%s, the programs taking turns, "
      "the outputs removed before each run. MB/s is the input's MB over the wall time; the last column is "
      "the Node.js peer's time over the program's, in the same run.\n\n",
      b.files.size(), Fmt(b.total / 1e6, 1).c_str(), Fmt(b.sizes.front() / 1e3, 0).c_str(),
      Fmt(b.sizes.back() / 1e6, 2).c_str(), Fmt(Median(b.sizes) / 1e3, 0).c_str(), b.runs,
      b.runs == 1 ? "" : "s");
  std::printf(
      "| program | command | best s | median s | MB/s | files/s | peak RSS MB | / node |\n");
  std::printf("|---|---|--:|--:|--:|--:|--:|--:|\n");
  for (const BatchProgram& p : programs) {
    if (!p.m.Ok()) {
      std::printf("| %s | `%s` | failed: %s ||||||\n", p.name.c_str(), p.command.c_str(),
                  p.m.error.c_str());
      continue;
    }
    std::string ratio = nodeM && p.writes ? Fmt(nodeM->Best() / p.m.Best(), 1) + "x" : "-";
    std::printf("| %s | `%s` | %s | %s | %s | %s | %s | %s |\n", p.name.c_str(), p.command.c_str(),
                Fmt(p.m.Best(), 3).c_str(), Fmt(p.m.Med(), 3).c_str(),
                Rate(MBps(b.total, p.m.Best())).c_str(), Fmt(b.Count() / p.m.Best(), 0).c_str(),
                Fmt(static_cast<double>(p.m.peakKiB) / 1024.0, 1).c_str(), ratio.c_str());
  }
  for (const std::string& n : notes) std::printf("\n%s.\n", n.c_str());
}

void PrintBatchGoals(const Batch& b, const std::vector<BatchProgram>& programs) {
  std::printf("\nGoals for the folder:\n\n");
  const Measure* ours = FindBatchMeasure(programs, "morvane-cli");
  if (!ours) {
    std::printf("- morvane-cli did not run\n");
    return;
  }
  double mbps = MBps(b.total, ours->Best());
  std::printf("- morvane-cli end to end: %s MB/s (goal: at least 150): %s\n", Rate(mbps).c_str(),
              Verdict(mbps >= 150));
  if (const Measure* nodeM = FindBatchMeasure(programs, "node")) {
    double x = nodeM->Best() / ours->Best();
    std::printf("- against the Node.js peer in one process: %sx (goal: at least 10x): %s\n",
                Fmt(x, 1).c_str(), Verdict(x >= 10));
  } else {
    std::printf("- against the Node.js peer in one process: not measured\n");
  }
}

// ------------------------------------------------------------ batch data file

void WriteBatchData(const std::string& dataFile, const Batch& b,
                    const std::vector<BatchProgram>& programs) {
  std::FILE* f = std::fopen(dataFile.c_str(), "w");
  if (!f) return;
  std::fprintf(f, "%s\n", kDataHeader);
  std::string label = "batch-" + std::to_string(b.files.size());
  for (const BatchProgram& p : programs) {
    double best = p.m.Ok() ? p.m.Best() : 0, med = p.m.Ok() ? p.m.Med() : 0;
    std::fprintf(f, "%s\tbatch\t%.0f\t%s\t%zu\t%.6f\t%.6f\t%.2f\t%ld\t%.3f\t%s\t%zu\n",
                 label.c_str(), b.total, p.name.c_str(), p.m.seconds.size(), best, med,
                 MBps(b.total, best), p.m.peakKiB * 1024L,
                 static_cast<double>(p.m.peakKiB) * 1024.0 / b.total, p.m.error.c_str(),
                 b.files.size());
  }
  std::fclose(f);
}

int RunBatch(const Options& opt) {
  std::optional<Batch> batch = OpenBatch(opt);
  if (!batch) return 1;
  std::vector<std::string> notes;
  std::vector<BatchProgram> programs = BatchPrograms(opt, *batch, notes);
  bool anyFailure = TimeBatch(programs, *batch);
  PrintBatchTable(*batch, programs, notes);
  PrintBatchGoals(*batch, programs);
  if (!opt.dataFile.empty()) WriteBatchData(opt.dataFile, *batch, programs);
  return anyFailure ? 1 : 0;
}

// ------------------------------------------------------------ rerun

// One rerun of p over the folder, its outputs in place; false when it failed
// or an output went missing.
bool TimeRerun(BatchProgram& p, const Batch& b) {
  RunResult r = RunProcess(p.args, b.errLog);
  std::size_t missing = 0;
  for (const BatchFile& f : b.files) missing += Exists(f.output) ? 0 : 1;
  if (!r.ok || missing > 0) {
    p.m.error = !r.ok ? (r.error.empty() ? "failed" : r.error)
                      : std::to_string(missing) + " of " + std::to_string(b.files.size()) +
                            " outputs missing";
    std::fprintf(stderr, "  %-24s failed: %s\n", p.name.c_str(), p.m.error.c_str());
    return false;
  }
  p.m.seconds.push_back(r.seconds);
  p.m.peakKiB = std::max(p.m.peakKiB, r.peakKiB);
  std::fprintf(stderr, "  %-24s %8.3f s %8.0f files/s  peak %7.1f MB\n", p.name.c_str(), r.seconds,
               2 * b.Count() / r.seconds, static_cast<double>(r.peakKiB) / 1024.0);
  return true;
}

int RunRerun(Options opt) {
  opt.batchDir = opt.rerunDir;
  std::optional<Batch> batch = OpenBatch(opt);
  if (!batch) return 1;
  const Batch& b = *batch;
  std::vector<BatchProgram> programs;
  for (const std::string& given : {opt.cli, opt.rerunVs}) {
    if (given.empty()) continue;
    std::string cli = FindProgram(given);
    if (cli.empty()) {
      std::fprintf(stderr, "morvane-cli: not found: %s\n", given.c_str());
      return 1;
    }
    std::string name = programs.empty() ? "morvane-cli" : "morvane-cli (" + given + ")";
    programs.push_back({name, "morvane-cli -q DIR", {cli, "-q", b.dir}, true, {}});
  }
  // The first run makes the outputs the reruns find beside their inputs.
  RunResult first = RunProcess(programs[0].args, b.errLog);
  if (!first.ok) {
    std::fprintf(stderr, "the first run failed: %s\n", first.error.c_str());
    return 1;
  }
  bool anyFailure = false;
  for (int run = 0; run < b.runs; ++run) {
    for (BatchProgram& p : programs) {
      if (p.m.error.empty() && !TimeRerun(p, b)) anyFailure = true;
    }
  }
  b.RemoveOutputs();

  std::printf(
      "%zu skeletons beside their %zu outputs (%s MB of inputs); best of %d run%s, the programs "
      "taking turns, the outputs left in place. Files/s counts inputs and outputs.\n\n",
      b.files.size(), b.files.size(), Fmt(b.total / 1e6, 1).c_str(), b.runs,
      b.runs == 1 ? "" : "s");
  std::printf(
      "| program | command | files in the folder | best s | median s | files/s | peak RSS MB |\n");
  std::printf("|---|---|--:|--:|--:|--:|--:|\n");
  for (const BatchProgram& p : programs) {
    if (!p.m.Ok()) {
      std::printf("| %s | `%s` | %zu | failed: %s ||||\n", p.name.c_str(), p.command.c_str(),
                  2 * b.files.size(), p.m.error.c_str());
      continue;
    }
    std::printf("| %s | `%s` | %zu | %s | %s | %s | %s |\n", p.name.c_str(), p.command.c_str(),
                2 * b.files.size(), Fmt(p.m.Best(), 3).c_str(), Fmt(p.m.Med(), 3).c_str(),
                Fmt(2 * b.Count() / p.m.Best(), 0).c_str(),
                Fmt(static_cast<double>(p.m.peakKiB) / 1024.0, 1).c_str());
  }
  if (!opt.dataFile.empty()) {
    if (std::FILE* f = std::fopen(opt.dataFile.c_str(), "w")) {
      std::fprintf(f, "%s\n", kDataHeader);
      std::string label = "rerun-" + std::to_string(b.files.size());
      for (const BatchProgram& p : programs) {
        double best = p.m.Ok() ? p.m.Best() : 0, med = p.m.Ok() ? p.m.Med() : 0;
        std::fprintf(f, "%s\trerun\t%.0f\t%s\t%zu\t%.6f\t%.6f\t%.2f\t%ld\t%.3f\t%s\t%zu\n",
                     label.c_str(), b.total, p.name.c_str(), p.m.seconds.size(), best, med,
                     MBps(b.total, best), p.m.peakKiB * 1024L,
                     static_cast<double>(p.m.peakKiB) * 1024.0 / b.total, p.m.error.c_str(),
                     2 * b.files.size());
      }
      std::fclose(f);
    }
  }
  return anyFailure ? 1 : 0;
}

// ------------------------------------------------------------ command line

// Reads the options into opt; an exit status when the program is to stop
// here (help, or a usage error).
std::optional<int> ParseOptions(int argc, char** argv, Options& opt) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--rerun" || a == "--rerun-vs") {
      (a == "--rerun" ? opt.rerunDir : opt.rerunVs) = next();
      continue;
    }
    if (a == "--cli")
      opt.cli = next();
    else if (a == "--node")
      opt.node = next();
    else if (a == "--python")
      opt.python = next();
    else if (a == "--cat")
      opt.cat = next();
    else if (a == "--peers")
      opt.peers = next();
    else if (a == "--runs")
      opt.runs = std::atoi(next().c_str());
    else if (a == "--out")
      opt.outDir = next();
    else if (a == "--data")
      opt.dataFile = next();
    else if (a == "--plot-data")
      opt.plotFile = next();
    else if (a == "--no-stages")
      opt.stages = false;
    else if (a == "--batch")
      opt.batchDir = next();
    else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      Usage();
      return 2;
    } else {
      opt.files.push_back(a);
    }
  }
  return std::nullopt;
}

// ------------------------------------------------------------ single files

// The programs, in the order their runs take turns; a program that cannot
// run has a note instead of a path.
std::vector<Program> FindPrograms(const Options& opt) {
  std::vector<Program> programs;
  auto add = [&](const std::string& name, const std::string& given, const std::string& script) {
    Program p{name, FindProgram(given), ""};
    if (p.path.empty()) p.note = given == "none" ? "skipped" : "not found: " + given;
    if (!script.empty() && access(script.c_str(), R_OK) != 0) {
      p.path.clear();
      p.note = "no script " + script;
    }
    programs.push_back(p);
  };
  add("morvane-cli", opt.cli, "");
  add("node", opt.node, opt.peers + "/rollback.js");
  add("python", opt.python, opt.peers + "/rollback.py");
  add("cat", opt.cat, "");
  for (const Program& p : programs)
    if (!p.note.empty()) std::fprintf(stderr, "%s: %s\n", p.name.c_str(), p.note.c_str());
  return programs;
}

// One repetition of the stages in a fresh child, as the CLI starts afresh: a
// reused heap would spare later repetitions their page faults. False when it
// failed (fr.stagesError tells why).
bool TimeStagesOnce(const std::string& file, const std::string& out, long baseKiB, FileResult& fr,
                    std::vector<double> (&stageTimes)[kStageCount]) {
  StageReport one{};
  long peak = 0;
  if (!RunStages(file, out + ".stages.json", 1, one, peak)) {
    fr.stagesError = one.error;
    std::fprintf(stderr, "  stages failed: %s\n", fr.stagesError.c_str());
    return false;
  }
  for (int s = 0; s < kStageCount; ++s) stageTimes[s].push_back(one.best[s]);
  fr.stages.arenaBytes = one.arenaBytes;
  fr.stagesPeakKiB = std::max(fr.stagesPeakKiB, std::max(0L, peak - baseKiB));
  std::fprintf(stderr, "  %-12s %8.3f s %8.1f MB/s  peak %7.1f MB\n", "in-process",
               one.best[kTotal], MBps(fr.bytes, one.best[kTotal]),
               static_cast<double>(peak) / 1024.0);
  return true;
}

// One timed run of program p on the file; false when it failed.
bool TimeProgramOnce(const Program& p, const Options& opt, const std::string& file,
                     const std::string& out, const std::string& errLog, FileResult& fr) {
  Measure& m = fr.programs[p.name];
  std::vector<std::string> args;
  std::string target = out + "." + p.name + ".json";
  if (p.name == "morvane-cli")
    args = {p.path, file, "-o", target};
  else if (p.name == "node")
    args = {p.path, opt.peers + "/rollback.js", file, target};
  else if (p.name == "python")
    args = {p.path, opt.peers + "/rollback.py", file, target};
  else
    args = {p.path, file};
  unlink(target.c_str());
  RunResult r = RunProcess(args, errLog);
  if (!r.ok) {
    m.error = r.error.empty() ? "failed" : r.error;
    std::fprintf(stderr, "  %-12s failed: %s\n", p.name.c_str(), m.error.c_str());
    return false;
  }
  m.seconds.push_back(r.seconds);
  m.peakKiB = std::max(m.peakKiB, r.peakKiB);
  std::fprintf(stderr, "  %-12s %8.3f s %8.1f MB/s  peak %7.1f MB\n", p.name.c_str(), r.seconds,
               MBps(fr.bytes, r.seconds), static_cast<double>(r.peakKiB) / 1024.0);
  return true;
}

// Times the stages and the programs on one file, taking turns; empty when
// the file cannot be looked at. anyFailure is set when the stages or
// morvane-cli failed.
std::optional<FileResult> MeasureFile(const Options& opt, const std::vector<Program>& programs,
                                      const std::string& file, long baseKiB, bool& anyFailure) {
  FileResult fr;
  fr.path = file;
  fr.label = Label(file, &fr.kind);
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  fr.bytes = static_cast<double>(st.st_size);
  fr.runs = opt.runs > 0 ? opt.runs : (fr.bytes >= 50e6 ? 3 : fr.bytes >= 5e6 ? 5 : 10);
  std::string out = opt.outDir + "/" + fr.label;
  std::string errLog = opt.outDir + "/stderr.txt";
  std::fprintf(stderr, "%s: %.1f MB, %d runs each\n", fr.label.c_str(), fr.bytes / 1e6, fr.runs);

  // Bring the file into the page cache before anything is timed.
  if (std::string catPath = FindProgram("cat"); !catPath.empty())
    RunProcess({catPath, file}, errLog);

  std::vector<double> stageTimes[kStageCount];
  bool stagesFailed = false;
  for (int run = 0; run < fr.runs; ++run) {
    if (opt.stages && !stagesFailed && !TimeStagesOnce(file, out, baseKiB, fr, stageTimes)) {
      stagesFailed = true;
      anyFailure = true;
    }
    for (const Program& p : programs) {
      if (p.path.empty()) continue;
      if (!fr.programs[p.name].error.empty()) continue;  // failed once: not tried again
      if (!TimeProgramOnce(p, opt, file, out, errLog, fr) && p.name == "morvane-cli")
        anyFailure = true;
    }
  }
  if (opt.stages && !stagesFailed) {
    fr.stagesOk = true;
    fr.stages.runs = fr.runs;
    for (int s = 0; s < kStageCount; ++s) {
      fr.stages.best[s] = *std::min_element(stageTimes[s].begin(), stageTimes[s].end());
      fr.stages.median[s] = Median(stageTimes[s]);
    }
  }
  return fr;
}

// ------------------------------------------------------------ tables

double RssRatio(long kib, double bytes) { return static_cast<double>(kib) * 1024.0 / bytes; }

// A program's MB/s on a file, or its peak RSS as a multiple of the file.
std::string Cell(const FileResult& fr, const std::string& name, bool rss) {
  auto it = fr.programs.find(name);
  if (it == fr.programs.end()) return "-";
  const Measure& m = it->second;
  if (!m.Ok()) return "failed";
  return rss ? Fmt(RssRatio(m.peakKiB, fr.bytes), 2) : Rate(MBps(fr.bytes, m.Best()));
}

void PrintProcessTable(const std::vector<FileResult>& results,
                       const std::vector<Program>& programs) {
  std::printf(
      "### Whole processes: MB of input per second (best of N) and peak RSS as a multiple of the input\n\n");
  std::printf(
      "| file | MB | runs | morvane-cli MB/s | morvane-cli RSS x | node MB/s | node RSS x | python MB/s "
      "| python RSS x | cat MB/s | morvane-cli / node |\n");
  std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  for (const FileResult& fr : results) {
    std::string ratio = "-";
    auto a = fr.programs.find("morvane-cli"), b = fr.programs.find("node");
    if (a != fr.programs.end() && b != fr.programs.end() && a->second.Ok() && b->second.Ok())
      ratio = Fmt(b->second.Best() / a->second.Best(), 1) + "x";
    std::printf("| %s | %s | %d | %s | %s | %s | %s | %s | %s | %s | %s |\n", fr.label.c_str(),
                Fmt(fr.bytes / 1e6, 1).c_str(), fr.runs, Cell(fr, "morvane-cli", false).c_str(),
                Cell(fr, "morvane-cli", true).c_str(), Cell(fr, "node", false).c_str(),
                Cell(fr, "node", true).c_str(), Cell(fr, "python", false).c_str(),
                Cell(fr, "python", true).c_str(), Cell(fr, "cat", false).c_str(), ratio.c_str());
  }
  for (const Program& p : programs)
    if (!p.note.empty()) std::printf("\n%s: %s.\n", p.name.c_str(), p.note.c_str());
}

void PrintStageTable(const std::vector<FileResult>& results, long baseKiB) {
  std::printf("\n### Engine stages in-process: MB of input per second (best of N)\n\n");
  std::printf(
      "Peak RSS counts what the stages added to the measuring process (%.1f MB before they "
      "ran); arena is the tree's memory. Both as multiples of the input.\n\n",
      static_cast<double>(baseKiB) / 1024.0);
  std::printf(
      "| file | MB | read+decode | parse with keyframe edits | skins and paths | write | free | "
      "in-process total | peak RSS x | arena x |\n");
  std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  for (const FileResult& fr : results) {
    if (!fr.stagesOk) {
      std::printf("| %s | %s | failed: %s |||||||| \n", fr.label.c_str(),
                  Fmt(fr.bytes / 1e6, 1).c_str(), fr.stagesError.c_str());
      continue;
    }
    std::printf("| %s | %s", fr.label.c_str(), Fmt(fr.bytes / 1e6, 1).c_str());
    for (int s = 0; s < kStageCount; ++s)
      std::printf(" | %s", Rate(MBps(fr.bytes, fr.stages.best[s])).c_str());
    std::printf(" | %s | %s |\n", Fmt(RssRatio(fr.stagesPeakKiB, fr.bytes), 2).c_str(),
                Fmt(fr.stages.arenaBytes / fr.bytes, 2).c_str());
  }
}

// ------------------------------------------------------------ goals

// The ordinary files, smallest first.
std::vector<const FileResult*> OrdinaryBySize(const std::vector<FileResult>& results) {
  std::vector<const FileResult*> ordinary;
  for (const FileResult& fr : results)
    if (fr.kind == "ordinary") ordinary.push_back(&fr);
  std::sort(ordinary.begin(), ordinary.end(),
            [](const FileResult* a, const FileResult* b) { return a->bytes < b->bytes; });
  return ordinary;
}

std::optional<double> CliBest(const FileResult& fr) {
  auto it = fr.programs.find("morvane-cli");
  if (it == fr.programs.end() || !it->second.Ok()) return std::nullopt;
  return it->second.Best();
}

// Speed, the Node.js ratio and memory on the largest ordinary file.
void PrintLargestGoals(const FileResult& big) {
  std::printf(
      "On the largest ordinary file (%s, %s MB)%s:\n\n", big.label.c_str(),
      Fmt(big.bytes / 1e6, 1).c_str(),
      big.bytes < 50e6 ? "; the goals are set for 100 MB, so these verdicts only indicate" : "");
  std::optional<double> t = CliBest(big);
  if (!t) {
    std::printf("- morvane-cli did not run\n");
    return;
  }
  double mbps = MBps(big.bytes, *t);
  std::printf("- morvane-cli end to end: %s MB/s (goal: at least 300): %s\n", Rate(mbps).c_str(),
              Verdict(mbps >= 300));
  auto node = big.programs.find("node");
  if (node != big.programs.end() && node->second.Ok()) {
    double x = node->second.Best() / *t;
    std::printf("- against the Node.js peer: %sx (goal: at least 15x): %s\n", Fmt(x, 1).c_str(),
                Verdict(x >= 15));
  } else {
    std::printf("- against the Node.js peer: not measured\n");
  }
  double rss = RssRatio(big.programs.at("morvane-cli").peakKiB, big.bytes);
  std::printf("- peak RSS: %sx the input (goal: at most 2.5x): %s\n", Fmt(rss, 2).c_str(),
              Verdict(rss <= 2.5));
}

// One line through the ordinary files' points: t = a + b * MB.
void PrintLinearCost(const std::vector<const FileResult*>& ordinary) {
  std::vector<std::pair<double, double>> pts;
  for (const FileResult* fr : ordinary)
    if (auto t = CliBest(*fr)) pts.push_back({fr->bytes / 1e6, *t});
  if (pts.size() < 2) return;
  double n = static_cast<double>(pts.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (auto [x, y] : pts) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  double a = (sy - b * sx) / n;
  double worst = 0;
  std::string perMB;
  for (auto [x, y] : pts) {
    worst = std::max(worst, std::fabs(y - (a + b * x)) / y);
    perMB += (perMB.empty() ? "" : ", ") + Fmt(x, 0) + " MB: " + Fmt(y / x * 1e3, 2) + " ms/MB";
  }
  std::printf(
      "- linear cost: t = %s ms + %s ms/MB; points lie within %s%% of the line "
      "(goal: one line; met when within 10%%): %s\n",
      Fmt(a * 1e3, 2).c_str(), Fmt(b * 1e3, 3).c_str(), Fmt(worst * 100, 1).c_str(),
      Verdict(worst <= 0.10));
  std::printf("  (time per MB: %s)\n", perMB.c_str());
}

// Deep nesting and the long string against ordinary data of the same size.
void PrintKindGoals(const std::vector<FileResult>& results,
                    const std::vector<const FileResult*>& ordinary) {
  for (const FileResult& fr : results) {
    if (fr.kind == "ordinary") continue;
    const FileResult* peer = nullptr;
    for (const FileResult* o : ordinary)
      if (!peer ||
          std::fabs(std::log(o->bytes / fr.bytes)) < std::fabs(std::log(peer->bytes / fr.bytes)))
        peer = o;
    auto t = CliBest(fr);
    if (!peer || !t || !CliBest(*peer)) continue;
    double ours = MBps(fr.bytes, *t), base = MBps(peer->bytes, *CliBest(*peer));
    std::string line = "- " + fr.label + ": morvane-cli " + Rate(ours) + " MB/s against " +
                       Rate(base) + " MB/s on " + peer->label;
    if (fr.stagesOk && peer->stagesOk)
      line += "; in-process " + Rate(MBps(fr.bytes, fr.stages.best[kTotal])) + " against " +
              Rate(MBps(peer->bytes, peer->stages.best[kTotal])) + " MB/s";
    std::printf("%s (goal: no more cost per byte; met within 10%%): %s\n", line.c_str(),
                Verdict(ours >= base * 0.9));
  }
}

void PrintGoals(const std::vector<FileResult>& results,
                const std::vector<const FileResult*>& ordinary) {
  std::printf("\n### Goals\n\n");
  if (!ordinary.empty()) {
    PrintLargestGoals(*ordinary.back());
    PrintLinearCost(ordinary);
  }
  PrintKindGoals(results, ordinary);
}

// ------------------------------------------------------------ data files

void WriteDataFile(const std::string& path, const std::vector<FileResult>& results) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  std::fprintf(f, "%s\n", kDataHeader);
  for (const FileResult& fr : results) {
    for (const auto& [name, m] : fr.programs) {
      double best = m.Ok() ? m.Best() : 0, med = m.Ok() ? m.Med() : 0;
      std::fprintf(f, "%s\t%s\t%.0f\t%s\t%zu\t%.6f\t%.6f\t%.2f\t%ld\t%.3f\t%s\t1\n",
                   fr.label.c_str(), fr.kind.c_str(), fr.bytes, name.c_str(), m.seconds.size(),
                   best, med, MBps(fr.bytes, best), m.peakKiB * 1024L,
                   RssRatio(m.peakKiB, fr.bytes), m.error.c_str());
    }
    if (!fr.stagesOk) continue;
    for (int s = 0; s < kStageCount; ++s) {
      bool total = s == kTotal;
      std::fprintf(f, "%s\t%s\t%.0f\tstage:%s\t%d\t%.6f\t%.6f\t%.2f\t%ld\t%.3f\t\t1\n",
                   fr.label.c_str(), fr.kind.c_str(), fr.bytes, kStageNames[s], fr.stages.runs,
                   fr.stages.best[s], fr.stages.median[s], MBps(fr.bytes, fr.stages.best[s]),
                   total ? fr.stagesPeakKiB * 1024L : 0L,
                   total ? RssRatio(fr.stagesPeakKiB, fr.bytes) : 0.0);
    }
  }
  std::fclose(f);
}

// Throughput against size for the chart: the ordinary files, smallest first.
void WritePlotFile(const std::string& path, const std::vector<const FileResult*>& ordinary) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  std::fprintf(f, "# MB\tmorvane-cli\tnode\tpython\tcat\tin-process\n");
  for (const FileResult* fr : ordinary) {
    std::fprintf(f, "%.3f", fr->bytes / 1e6);
    for (const char* name : {"morvane-cli", "node", "python", "cat"}) {
      auto it = fr->programs.find(name);
      if (it != fr->programs.end() && it->second.Ok())
        std::fprintf(f, "\t%.2f", MBps(fr->bytes, it->second.Best()));
      else
        std::fprintf(f, "\tNaN");
    }
    if (fr->stagesOk)
      std::fprintf(f, "\t%.2f\n", MBps(fr->bytes, fr->stages.best[kTotal]));
    else
      std::fprintf(f, "\tNaN\n");
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (std::optional<int> status = ParseOptions(argc, argv, opt)) return *status;
  if (!opt.rerunDir.empty()) {
    if (!opt.files.empty() || !opt.batchDir.empty()) {
      Usage();
      return 2;
    }
    return RunRerun(opt);
  }
  if (!opt.batchDir.empty()) {
    if (!opt.files.empty()) {
      Usage();
      return 2;
    }
    return RunBatch(opt);
  }
  if (opt.files.empty()) {
    Usage();
    return 2;
  }
  mkdir(opt.outDir.c_str(), 0755);
  const std::vector<Program> programs = FindPrograms(opt);

  const long baseKiB = EmptyChildPeakKiB();
  std::vector<FileResult> results;
  bool anyFailure = false;
  for (const std::string& file : opt.files) {
    std::optional<FileResult> fr = MeasureFile(opt, programs, file, baseKiB, anyFailure);
    if (!fr) return 1;
    results.push_back(std::move(*fr));
  }

  PrintProcessTable(results, programs);
  if (opt.stages) PrintStageTable(results, baseKiB);
  const std::vector<const FileResult*> ordinary = OrdinaryBySize(results);
  PrintGoals(results, ordinary);
  if (!opt.dataFile.empty()) WriteDataFile(opt.dataFile, results);
  if (!opt.plotFile.empty()) WritePlotFile(opt.plotFile, ordinary);
  return anyFailure ? 1 : 0;
}
