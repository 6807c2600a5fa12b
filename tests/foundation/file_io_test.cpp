#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>

#include "foundation/file_io.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

// The same operations behave alike on a real and an in-memory file system.
void ExerciseFileSystem(IFileSystem &fs, const WideString &dir) {
  const WideString a = dir + u"a.bin", b = dir + u"b.bin";
  EXPECT_EQ(fs.Open(a, FileMode::Read), nullptr);
  {
    auto f = fs.Open(a, FileMode::CreateNew);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Write("hello world", 11));
    EXPECT_EQ(f->Size(), 11);
    EXPECT_TRUE(WriteAt(*f, 20, "!", 1)); // past the end: the gap reads as zeros
    EXPECT_EQ(f->Size(), 21);
    EXPECT_TRUE(f->Truncate(5));
    EXPECT_EQ(f->Size(), 5);
  }
  EXPECT_EQ(fs.Open(a, FileMode::CreateNew), nullptr);
  {
    auto f = fs.Open(a, FileMode::Read);
    ASSERT_NE(f, nullptr);
    auto all = ReadAll(*f);
    ASSERT_TRUE(all);
    EXPECT_EQ(std::string(all->begin(), all->end()), "hello");
    auto tail = ReadUpTo(*f, 3, 100);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->size(), 2u);
    char buf[10];
    EXPECT_FALSE(ReadAt(*f, 2, buf, 10)); // short read is a failure
    EXPECT_EQ(f->ReadFrom(1, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "ell");
    EXPECT_EQ(f->ReadFrom(5, buf, 3), 0);
  }
  {
    // The size known from opening must not outlive a change.
    auto f = fs.Open(a, FileMode::ReadWrite);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Truncate(3));
    EXPECT_EQ(f->Size(), 3);
  }
  EXPECT_TRUE(fs.Rename(a, b));
  EXPECT_FALSE(fs.Exists(a));
  EXPECT_TRUE(fs.Exists(b));
  const WideString temp = fs.MakeTempFile(dir, u"id3");
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(fs.Exists(temp));
  EXPECT_EQ(temp.substr(0, dir.size() + 3), dir + u"id3");
  EXPECT_TRUE(fs.Remove(temp));

  // Folders, and moves that never replace.
  const WideString sub = dir + u"sub", deep = dir + u"sub/deeper";
  EXPECT_FALSE(fs.FolderExists(sub));
  EXPECT_FALSE(fs.CreateFolder(deep)); // its parent is missing
  EXPECT_TRUE(fs.CreateFolder(sub + u"/"));
  EXPECT_FALSE(fs.CreateFolder(sub));
  EXPECT_TRUE(fs.CreateFolder(deep));
  EXPECT_TRUE(fs.FolderExists(deep + u"/"));
  EXPECT_FALSE(fs.FolderExists(b));
  EXPECT_FALSE(fs.CreateFolder(b));
  EXPECT_NE(fs.Open(a, FileMode::CreateNew), nullptr);
  EXPECT_FALSE(fs.Move(a, b)); // b is there
  EXPECT_TRUE(fs.Exists(a));
  EXPECT_TRUE(fs.Move(a, deep + u"/a.bin"));
  EXPECT_FALSE(fs.Exists(a));
  EXPECT_TRUE(fs.Remove(deep + u"/a.bin"));
  EXPECT_FALSE(fs.Move(a, dir + u"c.bin")); // a is gone

  EXPECT_TRUE(fs.Remove(b));
  EXPECT_FALSE(fs.Remove(b));
}

TEST(FileIo, RealFileSystem) {
  test::TempDir dir;
  RealFileSystem fs;
  ExerciseFileSystem(fs, dir.Wide());
}

TEST(FileIo, MemoryFileSystem) {
  MemoryFileSystem fs;
  ExerciseFileSystem(fs, u"/mem/");
}

TEST(FileIo, RealFileSystemOpensOnlyRegularFiles) {
  test::TempDir dir;
  RealFileSystem fs;
  EXPECT_EQ(fs.Open(dir.Wide(), FileMode::Read), nullptr);
  // A FIFO without a writer would block a plain open for ever.
  ASSERT_EQ(::mkfifo((dir.Path() / "pipe.mp3").c_str(), 0600), 0);
  EXPECT_EQ(fs.Open(dir.File("pipe.mp3"), FileMode::Read), nullptr);
  EXPECT_EQ(fs.Open(dir.File("pipe.mp3"), FileMode::ReadWrite), nullptr);
}

// The cause of the last failed call is kept until cleared, also for a call
// of an open file, and a fault-injecting wrapper passes it on or injects its
// own.
TEST(FileIo, TheLastFailureKeepsItsCause) {
  test::TempDir dir;
  RealFileSystem real;
  ASSERT_EQ(::mkfifo((dir.Path() / "pipe").c_str(), 0600), 0);
  real.Open(dir.File("f"), FileMode::CreateNew);
  std::unique_ptr<IFile> readOnly = real.Open(dir.File("f"), FileMode::Read);
  ASSERT_NE(readOnly, nullptr);
  MemoryFileSystem memory;
  struct Case {
    const char *what;
    std::function<void()> call;
    IFileSystem &fs;
    int error;
  } cases[] = {
      {"missing", [&] { real.Open(dir.File("none"), FileMode::Read); }, real, ENOENT},
      {"folder", [&] { real.Open(dir.Wide(), FileMode::Read); }, real, EISDIR},
      {"FIFO", [&] { real.Open(dir.File("pipe"), FileMode::Read); }, real, ENXIO},
      {"exists", [&] { real.Open(dir.File("f"), FileMode::CreateNew); }, real, EEXIST},
      {"read-only file", [&] { readOnly->Write("x", 1); }, real, EBADF},
      {"a query", [&] { real.Exists(dir.File("none")); }, real, 0},
      {"memory", [&] { memory.Open(u"/none", FileMode::ReadWrite); }, memory, ENOENT},
  };
  for (const auto &c : cases) {
    c.fs.ClearLastError();
    c.call();
    EXPECT_EQ(c.fs.LastError(), c.error) << c.what;
  }
  real.ClearLastError();
  EXPECT_EQ(real.LastError(), 0);

  FaultInjector faults;
  FaultInjectingFileSystem wrapped(real, faults);
  wrapped.Open(dir.File("none"), FileMode::Read);
  EXPECT_EQ(wrapped.LastError(), ENOENT);
  faults.FailAt(faults.stats.calls + 2, ENOSPC);
  std::unique_ptr<IFile> file = wrapped.Open(dir.File("f"), FileMode::ReadWrite);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->Write("x", 1));
  EXPECT_EQ(wrapped.LastError(), ENOSPC);
}

TEST(FileIo, CopyMetadataKeepsTheModeOfTheReplacedFile) {
  test::TempDir dir;
  RealFileSystem fs;
  const WideString original = dir.File("song.mp3");
  { auto f = fs.Open(original, FileMode::CreateNew); }
  ASSERT_EQ(::chmod(ToNativePath(original).c_str(), 0640), 0);
  const WideString temp = fs.MakeTempFile(dir.Wide(), u"id3");
  const auto ModeOf = [](const WideString &path) {
    struct stat st {};
    EXPECT_EQ(::stat(ToNativePath(path).c_str(), &st), 0);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(ModeOf(temp), 0600u);
  ASSERT_TRUE(fs.CopyMetadata(original, temp));
  EXPECT_EQ(ModeOf(temp), 0640u);
  // In place of a file not there yet: the mode of any new file.
  const mode_t mask = ::umask(027);
  EXPECT_TRUE(fs.CopyMetadata(dir.File("missing"), temp));
  ::umask(mask);
  EXPECT_EQ(ModeOf(temp), 0640u & ~027u);
}

TEST(FileIo, LinksAndFoldersOnDisk) {
  test::TempDir dir;
  RealFileSystem fs;
  const auto &d = dir.Path();
  test::WriteFileBytes(d / "a.mp3", "x");
  std::filesystem::create_directories(d / "sub");
  std::filesystem::create_symlink("../a.mp3", d / "sub" / "one");
  std::filesystem::create_symlink("sub/one", d / "two");
  std::filesystem::create_symlink("nowhere", d / "dangling");
  std::filesystem::create_symlink("loop", d / "loop");
  EXPECT_EQ(fs.ResolvePath(dir.File("a.mp3")), dir.File("a.mp3"));
  EXPECT_EQ(fs.ResolvePath(dir.File("two")), dir.File("sub/../a.mp3"));
  EXPECT_EQ(fs.ResolvePath(dir.File("dangling")), dir.File("nowhere"));
  EXPECT_EQ(fs.ResolvePath(dir.File("missing")), dir.File("missing"));
  EXPECT_EQ(fs.ResolvePath(dir.File("loop")), u"");

  EXPECT_EQ(fs.LinkCount(dir.File("a.mp3")), 1);
  std::filesystem::create_hard_link(d / "a.mp3", d / "b.mp3");
  EXPECT_EQ(fs.LinkCount(dir.File("a.mp3")), 2);
  EXPECT_EQ(fs.LinkCount(dir.File("missing")), 0);

  EXPECT_TRUE(fs.CanCreateFilesIn(dir.Wide()));
  EXPECT_FALSE(fs.CanCreateFilesIn(dir.File("no such folder/")));
}

TEST(FileIo, MemoryFilesHaveOneNameAndNoLinks) {
  MemoryFileSystem fs;
  fs.SetFile(u"/a", Bytes{1});
  EXPECT_EQ(fs.ResolvePath(u"/a"), u"/a");
  EXPECT_EQ(fs.LinkCount(u"/a"), 1);
  EXPECT_EQ(fs.LinkCount(u"/b"), 0);
  EXPECT_TRUE(fs.CanCreateFilesIn(u"/"));
}

TEST(FileIo, InjectedFaultFailsExactlyTheChosenCall) {
  MemoryFileSystem mem;
  mem.SetFile(u"/x", Bytes{1, 2, 3});
  // Calls: Open(1) Size(2) Seek(3) Read(4)
  for (int failAt = 1; failAt <= 4; ++failAt) {
    FaultInjector faults;
    faults.FailAt(failAt);
    FaultInjectingFileSystem fs(mem, faults);
    auto f = fs.Open(u"/x", FileMode::Read);
    std::optional<Bytes> all;
    if (f) all = ReadAll(*f);
    EXPECT_FALSE(all.has_value()) << failAt;
    EXPECT_TRUE(faults.Failed());
  }
  FaultInjector none;
  FaultInjectingFileSystem fs(mem, none);
  auto f = fs.Open(u"/x", FileMode::Read);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(*f), (Bytes{1, 2, 3}));
  EXPECT_EQ(none.stats.calls, 4);
  EXPECT_EQ(none.stats.bytesRead, 3);
}

} // namespace
} // namespace tunbrix
