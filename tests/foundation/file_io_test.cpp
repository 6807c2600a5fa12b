/*
 * Tests the file layer. One shared routine runs the same operations on RealFileSystem and
 * MemoryFileSystem, so both must agree on open modes, sizes, truncation, renames, temp files,
 * folders and moves that never replace. Further tests cover behaviour of the real file system:
 * refusing folders and FIFOs, keeping errno causes in LastError, copying file modes, resolving
 * symlinks, counting hard links and keeping sparse holes in CopyRange. FaultInjectingFileSystem
 * wraps either one and fails the call a FaultInjector picks by number. The lock tests check that
 * LockExclusive counts nested holds per object and that a rename over a locked file carries the
 * lock to the new file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

#include "foundation/file_io.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

// The same operations behave alike on a real and an in-memory file system.
void ExerciseFileSystem(IFileSystem &fs, const WideString &dir) {
  const WideString a = dir + u"a.bin", b = dir + u"b.bin";
  // The file does not exist yet, so opening it for reading yields a null pointer until CreateNew
  // makes it.
  EXPECT_EQ(fs.Open(a, FileMode::Read), nullptr);
  {
    auto f = fs.Open(a, FileMode::CreateNew);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Write("hello world", 11));
    EXPECT_EQ(f->Size(), 11);
    EXPECT_TRUE(WriteAt(*f, 20, "!", 1)); // past the end: the gap reads as zeros
    EXPECT_EQ(f->Size(), 21);
    // Truncating to 5 cuts the content back to "hello", which the read block below relies on.
    EXPECT_TRUE(f->Truncate(5));
    EXPECT_EQ(f->Size(), 5);
  }
  // CreateNew refuses an existing file, here the one just closed.
  EXPECT_EQ(fs.Open(a, FileMode::CreateNew), nullptr);
  {
    auto f = fs.Open(a, FileMode::Read);
    ASSERT_NE(f, nullptr);
    auto all = ReadAll(*f);
    ASSERT_TRUE(all);
    EXPECT_EQ(std::string(all->begin(), all->end()), "hello");
    // The tail from offset 3 of a five-byte file is two bytes, even with room for 100.
    auto tail = ReadUpTo(*f, 3, 100);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->size(), 2u);
    char buf[10];
    EXPECT_FALSE(ReadAt(*f, 2, buf, 10)); // short read is a failure
    EXPECT_EQ(f->ReadFrom(1, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "ell");
    // At the end of the file ReadFrom returns a count of zero rather than failing.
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
  // MakeTempFile creates the file at once, named with the given prefix inside dir, so it exists
  // and must be removed.
  const WideString temp = fs.MakeTempFile(dir, u"id3");
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(fs.Exists(temp));
  EXPECT_EQ(temp.substr(0, dir.size() + 3), dir + u"id3");
  EXPECT_TRUE(fs.Remove(temp));

  // Folders, and moves that never replace.
  const WideString sub = dir + u"sub", deep = dir + u"sub/deeper";
  EXPECT_FALSE(fs.FolderExists(sub));
  EXPECT_FALSE(fs.CreateFolder(deep)); // its parent is missing
  // A trailing slash is accepted here, and FolderExists below accepts one too.
  EXPECT_TRUE(fs.CreateFolder(sub + u"/"));
  // Creating a folder that is already there is a failure, not a no-op.
  EXPECT_FALSE(fs.CreateFolder(sub));
  EXPECT_TRUE(fs.CreateFolder(deep));
  EXPECT_TRUE(fs.FolderExists(deep + u"/"));
  EXPECT_FALSE(fs.FolderExists(b));
  // b is a file, so it is not a folder, and a folder cannot be made under its name.
  EXPECT_FALSE(fs.CreateFolder(b));
  // This recreates a for the moves below; the returned handle is a temporary and closes at once.
  EXPECT_NE(fs.Open(a, FileMode::CreateNew), nullptr);
  EXPECT_FALSE(fs.Move(a, b)); // b is there
  EXPECT_TRUE(fs.Exists(a));
  EXPECT_TRUE(fs.Move(a, deep + u"/a.bin"));
  EXPECT_FALSE(fs.Exists(a));
  EXPECT_TRUE(fs.Remove(deep + u"/a.bin"));
  EXPECT_FALSE(fs.Move(a, dir + u"c.bin")); // a is gone

  EXPECT_TRUE(fs.Remove(b));
  // A second remove of the same path fails.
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
  // Opening a folder yields no file.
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
  // A handle opened read-only, so a write through it fails with EBADF, and the file system that
  // opened it keeps that cause.
  std::unique_ptr<IFile> readOnly = real.Open(dir.File("f"), FileMode::Read);
  ASSERT_NE(readOnly, nullptr);
  MemoryFileSystem memory;
  // Each case names the file system whose LastError should hold the cause. A query for a missing
  // file is not a failure, so it leaves 0.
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
    // Clearing first ensures that a cause left by an earlier case cannot pass for this one's.
    c.fs.ClearLastError();
    c.call();
    EXPECT_EQ(c.fs.LastError(), c.error) << c.what;
  }
  real.ClearLastError();
  EXPECT_EQ(real.LastError(), 0);

  FaultInjector faults;
  FaultInjectingFileSystem wrapped(real, faults);
  // With no fault set, the wrapper passes on the cause reported by the file system it wraps.
  wrapped.Open(dir.File("none"), FileMode::Read);
  EXPECT_EQ(wrapped.LastError(), ENOENT);
  // The next call, the Open, is number calls + 1. So calls + 2 lets the Open succeed and fails the
  // Write after it with ENOSPC.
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
  // A new temp file is 0600, narrower than the original's 0640, so CopyMetadata must widen it.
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
  // two points to sub/one, which points up to a.mp3, a chain of two links; dangling points nowhere
  // and loop points at itself.
  std::filesystem::create_symlink("../a.mp3", d / "sub" / "one");
  std::filesystem::create_symlink("sub/one", d / "two");
  std::filesystem::create_symlink("nowhere", d / "dangling");
  std::filesystem::create_symlink("loop", d / "loop");
  EXPECT_EQ(fs.ResolvePath(dir.File("a.mp3")), dir.File("a.mp3"));
  // Each relative target is joined to its link's folder and left unnormalised, hence sub/../a.mp3.
  EXPECT_EQ(fs.ResolvePath(dir.File("two")), dir.File("sub/../a.mp3"));
  // A dangling link resolves to its target, a missing file to itself, and a link loop to an empty
  // string.
  EXPECT_EQ(fs.ResolvePath(dir.File("dangling")), dir.File("nowhere"));
  EXPECT_EQ(fs.ResolvePath(dir.File("missing")), dir.File("missing"));
  EXPECT_EQ(fs.ResolvePath(dir.File("loop")), u"");

  EXPECT_EQ(fs.LinkCount(dir.File("a.mp3")), 1);
  std::filesystem::create_hard_link(d / "a.mp3", d / "b.mp3");
  // Adding the hard link b.mp3 raises the count of the shared file, seen through either name.
  EXPECT_EQ(fs.LinkCount(dir.File("a.mp3")), 2);
  EXPECT_EQ(fs.LinkCount(dir.File("missing")), 0);

  EXPECT_TRUE(fs.CanCreateFilesIn(dir.Wide()));
  // A folder that does not exist cannot take new files.
  EXPECT_FALSE(fs.CanCreateFilesIn(dir.File("no such folder/")));
}

TEST(FileIo, MemoryFilesHaveOneNameAndNoLinks) {
  MemoryFileSystem fs;
  // Memory files have no links: each path resolves to itself and counts one link.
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
    // Whichever one of the four calls fails, ReadAll yields nothing, whether Open returns null or
    // a later call fails.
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
  // With no fault set, the same read takes exactly four calls and three bytes, which confirms the
  // numbering the loop uses.
  EXPECT_EQ(none.stats.calls, 4);
  EXPECT_EQ(none.stats.bytesRead, 3);
}

} // namespace
} // namespace tunbrix

namespace tunbrix {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

// Two file-system objects stand for two processes: flock locks of two
// descriptors conflict within one process as well.
TEST(FileLocks, OneHolderAtATimeAndNestedHoldsAreCounted) {
  test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "a.wv", "audio");
  // The symlink gives a second name for the same file, so holds must be matched by file rather
  // than by path.
  stdfs::create_symlink("a.wv", dir.Path() / "link.wv");
  RealFileSystem mine, other;
  {
    TFileLock outer = mine.LockExclusive(dir.File("a.wv"), 0ms);
    ASSERT_TRUE(outer.Held());
    // Again through the same object, also under another name: counted.
    TFileLock inner = mine.LockExclusive(dir.File("link.wv"), 0ms);
    ASSERT_TRUE(inner.Held());
    // Even after waiting 50 ms, other still finds the file locked.
    EXPECT_EQ(other.LockExclusive(dir.File("a.wv"), 50ms).status, LockStatus::Locked);
    // Dropping the inner hold only lowers the count; the outer hold keeps the file locked against
    // other.
    inner = {};
    EXPECT_EQ(other.LockExclusive(dir.File("link.wv"), 0ms).status, LockStatus::Locked)
        << "the outer hold went with the inner one";
  }
  // Leaving the scope released the outer hold too, so other gets the lock at once.
  EXPECT_TRUE(other.LockExclusive(dir.File("a.wv"), 0ms).Held());
  // A missing file or a folder gives Failed, which differs from Locked by another holder.
  EXPECT_EQ(mine.LockExclusive(dir.File("missing.wv"), 0ms).status, LockStatus::Failed);
  EXPECT_EQ(mine.LockExclusive(dir.Wide(), 0ms).status, LockStatus::Failed);

  MemoryFileSystem memory;
  memory.SetFile(u"/a", {});
  EXPECT_TRUE(memory.LockExclusive(u"/a", 0ms).Held());
  EXPECT_EQ(memory.LockExclusive(u"/b", 0ms).status, LockStatus::Failed);
  FaultInjector faults;
  // Failing the first call makes the lock Failed through the wrapper, even on a file that can be
  // locked.
  faults.FailAt(1);
  FaultInjectingFileSystem failing(memory, faults);
  EXPECT_EQ(failing.LockExclusive(u"/a", 0ms).status, LockStatus::Failed);
}

// A file renamed over a locked one is locked before anyone reaches it, and
// whoever waited for the old file gets the new one.
TEST(FileLocks, ARenameOverALockedFileCarriesTheLock) {
  test::TempDir dir;
  const WideString path = dir.File("a.mpc");
  test::WriteFileBytes(dir.Path() / "a.mpc", "old");
  RealFileSystem writer, waiter, third;
  // writer holds the old file, and the thread below makes waiter wait up to five seconds for it.
  TFileLock held = writer.LockExclusive(path, 0ms);
  ASSERT_TRUE(held.Held());

  TFileLock waited;
  std::string seen;
  std::thread waiting([&] {
    waited = waiter.LockExclusive(path, 5000ms);
    seen = test::ReadFileBytes(dir.Path() / "a.mpc");
  });
  // The sleep lets the waiting thread begin its wait on the old file before the rename.
  std::this_thread::sleep_for(100ms);
  test::WriteFileBytes(dir.Path() / "new.tmp", "new");
  // Renaming through the holder puts its lock on the new file at once, so third finds the path
  // Locked.
  ASSERT_TRUE(writer.Rename(dir.File("new.tmp"), path));
  EXPECT_EQ(third.LockExclusive(path, 0ms).status, LockStatus::Locked) << "the new file is free";
  std::this_thread::sleep_for(100ms);
  // Releasing writer's hold lets waiter through, and what it then reads is the new content.
  held = {};
  waiting.join();
  ASSERT_TRUE(waited.Held());
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(third.LockExclusive(path, 0ms).status, LockStatus::Locked)
      << "the waiter holds the old file, not the one at the path";
}

} // namespace
} // namespace tunbrix

namespace tunbrix {
namespace {

// A sparse file: data, a hole of 16 MiB, data.
constexpr int64_t kPart = 64 * 1024, kHole = 16 << 20;

// Writes kPart bytes, grows the file to kPart + kHole without writing, then writes kPart more at
// the end. This leaves a 16 MiB gap between the two parts, a hole where the file system supports
// them.
void MakeSparse(const std::filesystem::path &path) {
  const std::string part(size_t(kPart), 'd');
  {
    std::ofstream out(path, std::ios::binary);
    out << part;
  }
  std::filesystem::resize_file(path, kPart + kHole);
  std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::ate);
  out << part;
}

// st_blocks counts 512-byte units, so this gives the space the file takes on disk, or -1 when stat
// fails.
int64_t AllocatedBytes(const std::filesystem::path &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

TEST(FileIo, CopiesKeepTheHolesOfASparseFile) {
  test::TempDir dir;
  const auto source = dir.Path() / "sparse.wv";
  MakeSparse(source);
  // The two data parts take about 2 * kPart. More than 4 * kPart means the hole was filled, so the
  // test could tell nothing.
  if (AllocatedBytes(source) > 4 * kPart) GTEST_SKIP() << "this file system makes no holes";
  const std::string original = test::ReadFileBytes(source);
  RealFileSystem fs;
  auto from = fs.Open(dir.File("sparse.wv"), FileMode::Read);
  ASSERT_TRUE(from);
  // Into a new file behind a head of another length, and over a file that
  // already holds more bytes than the first data: those must become zeros.
  const struct {
    const char *name;
    std::string before, head;
  } cases[] = {{"new.wv", "", "APE head"}, {"old.wv", std::string(3 * kPart, 'x'), ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(dir.Path() / c.name, c.before);
    auto to = fs.Open(dir.File(c.name), FileMode::ReadWrite);
    ASSERT_TRUE(to && to->Write(c.head.data(), c.head.size()));
    // The source is copied after the head already written at the start of to.
    ASSERT_TRUE(CopyRange(*from, 0, int64_t(original.size()), *to));
    // Resetting closes the destination before its bytes are read back from disk.
    to.reset();
    EXPECT_TRUE(test::ReadFileBytes(dir.Path() / c.name) == c.head + original);
    // The bound leaves room for both parts and the head, far below the 16 MiB a filled hole would
    // take.
    EXPECT_LT(AllocatedBytes(dir.Path() / c.name), 8 * kPart) << "the hole was filled";
  }
  // Ending in a hole, the copy still has the whole length.
  auto to = fs.Open(dir.File("end.wv"), FileMode::CreateNew);
  ASSERT_TRUE(to && CopyRange(*from, 0, kPart + kHole, *to));
  EXPECT_EQ(to->Size(), kPart + kHole);
}

} // namespace
} // namespace tunbrix
