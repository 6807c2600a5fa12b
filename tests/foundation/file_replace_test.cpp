#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/file_replace.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"
#include "support/fault_loop.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

namespace stdfs = std::filesystem;

// The file system as it is when one folder takes no new files and loses
// none: for runs as root, whom folder permissions do not bind.
class ClosedFolderFileSystem final : public ForwardingFileSystem {
public:
  ClosedFolderFileSystem(IFileSystem &inner, WideString folder)
      : ForwardingFileSystem(inner), folder_(std::move(folder)) {}
  std::unique_ptr<IFile> Open(const WideString &path, FileMode mode) override {
    const bool creates = mode != FileMode::Read && mode != FileMode::ReadWrite;
    if (creates && Inside(path) && !inner_.Exists(path)) return nullptr;
    return inner_.Open(path, mode);
  }
  bool Rename(const WideString &from, const WideString &to) override {
    return !Inside(from) && !Inside(to) && inner_.Rename(from, to);
  }
  bool Remove(const WideString &path) override { return !Inside(path) && inner_.Remove(path); }
  WideString MakeTempFile(const WideString &directory, const WideString &prefix) override {
    return directory == folder_ ? WideString() : inner_.MakeTempFile(directory, prefix);
  }
  bool CanCreateFilesIn(const WideString &folder) override {
    return folder != folder_ && inner_.CanCreateFilesIn(folder);
  }

private:
  bool Inside(const WideString &path) const { return ExtractFilePathW(path) == folder_; }
  WideString folder_;
};

// Closes a real folder to new files for the life of the object.
class ClosedFolder {
public:
  explicit ClosedFolder(stdfs::path folder) : folder_(std::move(folder)) {
    ::chmod(folder_.c_str(), 0555);
  }
  ~ClosedFolder() { ::chmod(folder_.c_str(), 0755); }
  ClosedFolder(const ClosedFolder &) = delete;
  ClosedFolder &operator=(const ClosedFolder &) = delete;

private:
  stdfs::path folder_;
};

// What a folder tree holds: each name with its link target or its bytes.
std::map<std::string, std::string> Snapshot(const stdfs::path &dir) {
  std::map<std::string, std::string> entries;
  for (const auto &entry : stdfs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    if (entry.is_symlink()) {
      entries[name] = "link to " + stdfs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = test::ReadFileBytes(entry.path());
    } else {
      entries[name] = "folder";
    }
  }
  return entries;
}

ino_t Inode(const stdfs::path &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// The names in the system's temporary folder that begin with prefix.
std::vector<std::string> StrayTempFiles(const std::string &prefix) {
  std::vector<std::string> found;
  for (const auto &entry : stdfs::directory_iterator(ToNativePath(GetTempDirectoryW()))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

std::string Repeat(const std::string &text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

const std::string kOld = Repeat("old audio, old tags. ", 20);

// As a tag writer does: the new version is made from the old file, read
// while it is written.
bool WriteNewVersion(IFileSystem &fs, const WideString &path, IFile &out) {
  const auto old = ReadWholeFile(fs, path);
  return old && out.Write("NEW:", 4) && out.Write(old->data(), old->size());
}

struct Layout {
  const char *what;
  // Makes the files in the folder.
  std::function<void(const stdfs::path &dir)> make;
  const char *writtenThrough;
  // Every name that must show the new contents afterwards.
  std::vector<const char *> changed;
  // A folder (relative, with a trailing "/") that takes no new files, or "".
  const char *closedFolder = "";
  // Whether the file must stay the same inode.
  bool keepsInode = false;
};

void MakeFile(const stdfs::path &path) {
  stdfs::create_directories(path.parent_path());
  test::WriteFileBytes(path, kOld);
}

// Rewrites the layout with a failure at call 1, 2, ... in turn, over real
// files. Each run either fails with everything as it was or succeeds with
// every name of the file showing the new contents; links stay links, and no
// temporary file is left anywhere. Outside a closed folder every failure must
// be reported.
void ExpectEveryFailureKeepsTheLayout(const Layout &layout) {
  SCOPED_TRACE(layout.what);
  const std::string prefix = "tbxrepl" + std::to_string(::getpid()) + "-";
  const bool closed = *layout.closedFolder != '\0';
  for (int failAt = 1;; ++failAt) {
    test::TempDir dir;
    layout.make(dir.Path());
    const auto before = Snapshot(dir.Path());
    const stdfs::path firstChanged = dir.Path() / layout.changed.front();
    const ino_t inode = Inode(firstChanged);
    auto after = before;
    for (const char *name : layout.changed)
      after[name] = "NEW:" + kOld;

    RealFileSystem real;
    const WideString closedFolder = dir.File(layout.closedFolder);
    ClosedFolderFileSystem simulated(real, closedFolder);
    // Root may create files in any folder: then only the simulation closes it.
    const bool asRoot = ::geteuid() == 0;
    IFileSystem &base = closed && asRoot ? static_cast<IFileSystem &>(simulated) : real;
    FaultInjector faults;
    faults.FailAt(failAt);
    FaultInjectingFileSystem fs(base, faults);
    const WideString path = dir.File(layout.writtenThrough);
    bool ok = false;
    {
      std::unique_ptr<ClosedFolder> closing;
      if (closed && !asRoot)
        closing = std::make_unique<ClosedFolder>(dir.Path() / layout.closedFolder);
      ok = ReplaceFileContents(fs, path, Utf8ToWide(prefix),
                               [&](IFile &out) { return WriteNewVersion(fs, path, out); });
    }
    EXPECT_TRUE(StrayTempFiles(prefix).empty()) << "call " << failAt;
    if (!faults.Failed()) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(Snapshot(dir.Path()), after) << "the run without a failure";
      if (layout.keepsInode) {
        EXPECT_EQ(Inode(firstChanged), inode);
      }
      return;
    }
    if (!closed) {
      EXPECT_FALSE(ok) << "call " << failAt;
    }
    EXPECT_EQ(Snapshot(dir.Path()), ok ? after : before) << "call " << failAt;
    if (layout.keepsInode) {
      EXPECT_EQ(Inode(firstChanged), inode) << "call " << failAt;
    }
  }
}

TEST(FileReplace, EveryFailureKeepsTheFileAndItsLinks) {
  const Layout layouts[] = {
      {"one name", [](const stdfs::path &d) { MakeFile(d / "a.mp3"); }, "a.mp3", {"a.mp3"}},
      {"a chain of symbolic links",
       [](const stdfs::path &d) {
         MakeFile(d / "music" / "real.mp3");
         stdfs::create_directories(d / "links");
         stdfs::create_symlink("../music/real.mp3", d / "links" / "first");
         stdfs::create_symlink("links/first", d / "second.mp3");
       },
       "second.mp3",
       {"music/real.mp3"}},
      {"hard links",
       [](const stdfs::path &d) {
         MakeFile(d / "a.mp3");
         stdfs::create_directories(d / "seed");
         stdfs::create_hard_link(d / "a.mp3", d / "seed" / "b.mp3");
       },
       "a.mp3",
       {"a.mp3", "seed/b.mp3"},
       "",
       true},
      {"a folder that takes no new files",
       [](const stdfs::path &d) { MakeFile(d / "ro" / "a.mp3"); },
       "ro/a.mp3",
       {"ro/a.mp3"},
       "ro/",
       true},
      {"a link to a hard-linked file in a closed folder",
       [](const stdfs::path &d) {
         MakeFile(d / "ro" / "a.mp3");
         stdfs::create_hard_link(d / "ro" / "a.mp3", d / "b.mp3");
         stdfs::create_symlink("ro/a.mp3", d / "link.mp3");
       },
       "link.mp3",
       {"ro/a.mp3", "b.mp3"},
       "ro/",
       true},
  };
  for (const auto &layout : layouts)
    ExpectEveryFailureKeepsTheLayout(layout);
}

TEST(FileReplace, LinksThatLoopOrDangle) {
  test::TempDir dir;
  RealFileSystem fs;
  const auto write = [](IFile &out) { return out.Write("new", 3); };
  stdfs::create_symlink("y", dir.Path() / "x");
  stdfs::create_symlink("x", dir.Path() / "y");
  EXPECT_FALSE(ReplaceFileContents(fs, dir.File("x"), u"t", write));
  EXPECT_TRUE(stdfs::is_symlink(dir.Path() / "x"));
  EXPECT_TRUE(stdfs::is_symlink(dir.Path() / "y"));

  // A link to a file not made yet makes the file, as a write through it does.
  stdfs::create_symlink("later.ini", dir.Path() / "now.ini");
  ASSERT_TRUE(ReplaceFileContents(fs, dir.File("now.ini"), u"t", write));
  EXPECT_TRUE(stdfs::is_symlink(dir.Path() / "now.ini"));
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "later.ini"), "new");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.Path()), {}), 4);
}

TEST(FileReplace, ClosedFolderWithoutAFileFailsCleanly) {
  // Nothing can be made where no file is, so the write must fail quietly.
  MemoryFileSystem mem;
  ClosedFolderFileSystem fs(mem, u"/ro/");
  EXPECT_FALSE(ReplaceFileContents(fs, u"/ro/new.ini", u"t", [](IFile &) { return true; }));
  EXPECT_TRUE(mem.FileNames().empty());
}

TEST(FileReplace, InMemoryEveryFailureLeavesTheFile) {
  const Bytes before(100, 1), after(250, 2);
  test::ExpectEveryFailureLeavesTheFile(
      before, after,
      [&](IFileSystem &fs) -> int {
        return ReplaceFileContents(fs, u"/f", u"t",
                                   [&](IFile &t) { return t.Write(after.data(), after.size()); });
      },
      true);
}

} // namespace
} // namespace tunbrix
