#include "test_support.h"

#include <algorithm>
#include <random>
#include <system_error>

namespace morvane::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("morvane-test-" + std::to_string(rng()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder");
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Give back write bits first so that nothing the test made read-only stays.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string FixturePath(std::string_view name) {
  return (fs::path(MORVANE_FIXTURES) / name).string();
}

std::string ReadFixture(std::string_view name) { return ReadFileBytes(FixturePath(name)); }

TJSONDocumentPtr MustParse(std::string text) {
  std::string shown = text;
  auto doc = ParseJSONValue(std::move(text));
  if (!doc) ADD_FAILURE() << "refused: " << shown;
  return doc;
}

std::string Reformat(std::string text) {
  auto doc = ParseJSONValue(std::move(text));
  return doc ? doc->Root()->ToJSON() : "<refused>";
}

std::string RollSkeleton(std::string text) {
  auto doc = MustParse(std::move(text));
  if (!doc) return "<refused>";
  TJSONObject* root = AsObject(doc->Root());
  RollbackSkeleton(*root);
  return root->ToJSON();
}

std::string RollKeyframe(std::string keyframe, std::string_view timeline) {
  auto doc = MustParse(std::move(keyframe));
  if (!doc) return "<refused>";
  TJSONObject* object = AsObject(doc->Root());
  RollbackKeyframe(*object, timeline);
  return object->ToJSON();
}

}  // namespace morvane::testing
