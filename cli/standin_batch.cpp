// Temporary: SaveBatch and StageRollback until the engine's are merged into
// this branch. Removed then.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"

namespace morvane {

// Writes each output in full to a temporary file beside its target, and renames the staged files
// into place only when the batch is committed. StageRollback reads and parses an input, then hands
// its JSON writer to Stage, whose ticket ties the later outcome to that input. One mutex guards
// the ticket counter and the list of staged files.
struct SaveBatch::Impl {
  std::mutex mutex;
  std::size_t next = 0;
  std::vector<std::tuple<std::size_t, std::string, std::string>> staged;  // ticket, temp, path
};

SaveBatch::SaveBatch() : impl_(std::make_unique<Impl>()) {}

SaveBatch::~SaveBatch() {
  // Commit empties the list, so only outputs never committed are left here. Their temporary files
  // are deleted, and errors are dropped because a destructor must not throw.
  for (const auto& [ticket, temp, path] : impl_->staged) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
  }
}

std::size_t SaveBatch::Stage(const std::string& path, const std::function<void(JsonSink&)>& fill) {
  std::size_t ticket;
  {
    // The lock is released before the file is written, so threads can write at once. Unique
    // tickets keep names apart: ticket 3 for a.json gives a.json.staged-3.
    std::lock_guard lock(impl_->mutex);
    ticket = impl_->next++;
  }
  const std::string temp = path + ".staged-" + std::to_string(ticket);
  // If this raises, the entry is never listed and Commit will not rename a partial file.
  SaveSkeletonLine(temp, fill);
  std::lock_guard lock(impl_->mutex);
  impl_->staged.emplace_back(ticket, temp, path);
  return ticket;
}

std::vector<std::pair<std::size_t, std::exception_ptr>> SaveBatch::Commit() {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::pair<std::size_t, std::exception_ptr>> outcomes;
  for (const auto& [ticket, temp, path] : impl_->staged) {
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    std::exception_ptr error;
    if (ec) {
      std::filesystem::remove(temp, ec);
      error = std::make_exception_ptr(
          EFCreateError(messages::CannotCreateFile(AbsolutePath(path), "rename failed")));
    }
    // A null error means the file is in place. A failed rename is recorded and the loop goes on to
    // the next entry.
    outcomes.emplace_back(ticket, error);
  }
  impl_->staged.clear();
  return outcomes;
}

std::size_t SaveBatch::Pending() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->staged.size();
}

RollbackResult StageRollback(const std::string& input, const std::string& output, SaveBatch& batch) {
  RollbackResult result;
  if (!SkeletonFileExists(input)) return result;
  SkeletonSource source = ReadSkeletonSource(input);
  // Taken before the source is moved into the reader.
  result.bytesRead = source.bytes.size();
  SkeletonReader reader;
  TJSONDocumentPtr doc = reader.Read(std::move(source));
  if (!doc) {
    result.outcome = RollbackOutcome::NotParsed;
    result.errorMsg = texts::kParseFailed;
    return result;
  }
  TJSONObject& root = reader.Finish(*doc);
  result.ticket = batch.Stage(output, [&root](JsonSink& sink) { root.WriteJSON(sink); });
  // Written here means staged: the output path changes only at the batch's Commit.
  result.outcome = RollbackOutcome::Written;
  return result;
}

}  // namespace morvane
