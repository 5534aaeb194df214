// morvane-cli: what a run prints (see report.h).
#include "report.h"

#include <charconv>
#include <cstdio>

#include "morvane/json_string.h"

namespace morvane::cli {

namespace {

using command::Status;

// Failed leaves the switch for the final return, so a value outside the three enumerators also
// reads as "failed".
const char* StatusWord(Status status) {
  switch (status) {
    case Status::Written: return "written";
    case Status::Skipped: return "skipped";
    case Status::Failed: break;
  }
  return "failed";
}

std::string Number(double value) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  return ec == std::errc() ? std::string(buffer, end) : "0";
}

// The end of the progress line's text: the tail of the path, whole
// characters only, so that the line fits a narrow terminal.
std::string_view Tail(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text;
  // The cut may land inside a character; the loop below then moves forward past its continuation
  // bytes, so the result can be shorter than most but not longer. With 61 bytes that begin with a
  // two-byte character and most 60, from goes from 1 to 2 and 59 bytes remain.
  std::size_t from = text.size() - most;
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  return text.substr(from);
}

// text as a JSON string of the line: UTF-8 as it is, so that names and
// messages read as they are.
std::string JsonString(std::string_view text) { return JsonQuoted(text, JsonQuoting::Utf8); }

}  // namespace

std::vector<std::pair<Stream, std::string>> TextLines(const FileOutcome& outcome,
                                                      bool showSkipped) {
  const Job& job = *outcome.job;
  const command::Report& report = outcome.report;
  std::vector<std::pair<Stream, std::string>> lines;
  switch (report.status) {
    case Status::Written:
      // With -o - standard output holds the file itself.
      // A .skel the target has no binary form for says it became JSON.
      if (!job.toStandardOutput)
        lines.emplace_back(Stream::Out, job.input + " -> " + job.output +
                                            (report.outcome == command::Outcome::WrittenAsJson
                                                 ? " (" + report.gloss + ")"
                                                 : std::string()) +
                                            "\n");
      break;
    case Status::Skipped:
      // With -o - standard output is the file's alone.
      if (showSkipped)
        lines.emplace_back(
            job.toStandardOutput ? Stream::Err : Stream::Out,
            job.input + ": skipped: " + report.message + " (" + report.gloss + ")\n");
      break;
    case Status::Failed:
      lines.emplace_back(Stream::Err,
                         job.input + ": " + report.message + " (" + report.gloss + ")\n");
      break;
  }
  for (const std::string& warning : report.warningsEnglish)
    lines.emplace_back(Stream::Err, job.input + ": warning: " + warning + "\n");
  return lines;
}

std::string JsonLine(const FileOutcome& outcome) {
  const Job& job = *outcome.job;
  const command::Report& report = outcome.report;
  std::string line = "{\"input\":" + JsonString(job.input);
  line += ",\"output\":" + JsonString(job.output);
  line += ",\"status\":\"";
  line += StatusWord(report.status);
  line += "\",\"code\":" + JsonString(report.code);
  line += ",\"message\":" + JsonString(report.message);
  line += ",\"warnings\":[";
  for (std::size_t i = 0; i < report.warningsEnglish.size(); ++i) {
    if (i > 0) line += ',';
    line += JsonString(report.warningsEnglish[i]);
  }
  line += "],\"bytes\":" + std::to_string(outcome.bytes);
  if (outcome.written) line += ",\"written\":" + std::to_string(*outcome.written);
  line += ",\"ms\":" + Number(outcome.ms);
  line += "}\n";
  return line;
}

void Reporter::Progress(std::size_t done, std::size_t total, std::string_view input) {
  if (!progress_ || total < 2) return;
  std::string line = "[";
  line += std::to_string(done);
  line += '/';
  line += std::to_string(total);
  line += "] ";
  line += Tail(input, 60);
  ClearProgress();
  Write(Stream::Err, line);
  // Set only after ClearProgress, which empties it; the text has no line break, so the next clear
  // can still overwrite it.
  shown_ = std::move(line);
}

void Reporter::ClearProgress() {
  if (shown_.empty()) return;
  // Spaces over the old line rather than a terminal's escape sequence, so
  // that any console clears it.
  std::string blank(shown_.size() + 2, ' ');
  // The two extra characters are carriage returns: the first goes back to the line's start, the
  // second returns there after the spaces. For the 13 bytes of "[3/12] a.json" that is 13 spaces
  // between them.
  blank.front() = '\r';
  blank.back() = '\r';
  Write(Stream::Err, blank);
  shown_.clear();
}

std::string SummaryLine(std::size_t written, std::size_t skipped, std::size_t failed) {
  return "morvane-cli: " + std::to_string(written) + " written, " + std::to_string(skipped) +
         " skipped, " + std::to_string(failed) + " failed\n";
}

void Reporter::PrintSummary() {
  ClearProgress();
  Write(Stream::Err, SummaryLine(written_, skipped_, failed_));
}

void Reporter::Print(const FileOutcome& outcome) {
  switch (outcome.report.status) {
    case Status::Written: ++written_; break;
    case Status::Skipped: ++skipped_; break;
    case Status::Failed: ++failed_; break;
  }
  // Copied before ClearProgress empties it, so that the progress line can be put back below the
  // printed result.
  const std::string progress = shown_;
  ClearProgress();
  // With JSON every outcome gets its line, skipped ones too; showSkipped_ affects only the text
  // form.
  if (json_) {
    Write(Stream::Out, JsonLine(outcome));
  } else {
    for (const auto& [stream, text] : TextLines(outcome, showSkipped_)) Write(stream, text);
  }
  if (!progress.empty()) {
    Write(Stream::Err, progress);
    shown_ = progress;
  }
}

}  // namespace morvane::cli
