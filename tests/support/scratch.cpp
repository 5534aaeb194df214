/*
 * Gives each test a folder of its own that goes away with its owner, and reads and writes whole
 * files as raw bytes. The constructor and the byte helpers throw std::runtime_error on failure;
 * the destructor drops errors instead, since an exception leaving it would end the program.
 */
#include "scratch.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace morvane::testsupport {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const fs::path& prefix) {
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = prefix;
    name += std::to_string(rng());
    const fs::path candidate = fs::temp_directory_path() / name;
    std::error_code ec;
    // create_directory gives false for a name already taken, so only a folder made by this very
    // call is adopted; any other result costs one of the 100 attempts.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder");
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Give folders their owner's rights back first, so that nothing a test
  // made read-only stays behind.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // is_directory follows links; without the second test the rights of a link's target, perhaps
    // outside the folder, would change.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace morvane::testsupport
