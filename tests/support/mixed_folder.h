// A folder tree as users add it: real files of every stream format the
// analysis knows, copies of them, and files that only look like audio.
// Several tests compare the parallel analysis with the one-thread one on it.
#pragma once

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_io.h"
#include "foundation/ordered_workers.h"
#include "support/test_support.h"
#include "support/tones.h"

namespace tunbrix::test {

// The extensions of the real files in the tree.
const std::vector<std::string> &MixedFolderFormats();

// Skips the running test when an encoder of the tree is missing.
#define TB_REQUIRE_MIXED_FOLDER()                                                                  \
  do {                                                                                             \
    for (const std::string &mixed_ext : ::tunbrix::test::MixedFolderFormats())                     \
      TB_REQUIRE_TONE("x" + mixed_ext);                                                            \
  } while (0)

// Makes the tree under dir/folder: one tone per format, `copies` copies of
// each (some in sub-folders), and junk: an empty file, noise, a cut MP3 and
// text, all with audio extensions. The paths of every file, in no order.
std::vector<std::filesystem::path> MakeMixedFolder(const TempDir &dir, const std::string &folder,
                                                   int copies);

// n workers over the real file system (1: none).
inline TWorkerPlan Workers(unsigned n) {
  return {n, [] { return std::make_unique<RealFileSystem>(); }};
}

// The real file system, except that opening one of the `slow` files takes
// `delay` and opening one of the `failing` ones fails.
class CSlowFileSystem final : public ForwardingFileSystem {
public:
  CSlowFileSystem(std::set<WideString> slow, std::chrono::milliseconds delay,
                  std::set<WideString> failing = {})
      : ForwardingFileSystem(real_), slow_(std::move(slow)), failing_(std::move(failing)),
        delay_(delay) {}
  std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) override {
    if (failing_.count(path)) return nullptr;
    if (slow_.count(path)) std::this_thread::sleep_for(delay_);
    return real_.Open(path, mode);
  }

private:
  RealFileSystem real_;
  std::set<WideString> slow_, failing_;
  std::chrono::milliseconds delay_;
};

} // namespace tunbrix::test
