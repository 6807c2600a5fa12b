/*
 * Checks the file patch helpers: ReplaceTail, OverwriteRange and RewriteThroughTempFile. Each edit
 * goes through ExpectEveryFailureLeavesTheFile, given the bytes before and after and an operation
 * that returns int. The last argument, true, is the result taken as success. Further cases on the
 * real file system check that a rewrite keeps the permission bits, leaves no extra file behind,
 * and changes the file behind symbolic and hard links.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <sys/stat.h>

#include "support/fault_loop.h"
#include "support/test_support.h"
#include "tags/file_patch.h"

namespace tunbrix {
namespace {

Bytes Sequence(size_t n, uint8_t first) {
  // The values are uint8_t, so they wrap past 255: 300 bytes from 0 repeat 0..43 at the end.
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

TEST(FilePatch, ReplaceTailShorterAndLonger) {
  const Bytes before = Sequence(300, 0);
  // The first 200 bytes are kept and a tail of 0, 10, 100 or 500 bytes follows. The 300-byte file
  // thus shrinks to 200 bytes or grows to 700.
  for (size_t newTail : {0u, 10u, 100u, 500u}) {
    Bytes after(before.begin(), before.begin() + 200);
    const Bytes tail = Sequence(newTail, 77);
    after.insert(after.end(), tail.begin(), tail.end());
    test::ExpectEveryFailureLeavesTheFile(
        before, after,
        [&](IFileSystem &fs) -> int {
          auto f = fs.Open(u"/f", FileMode::ReadWrite);
          // A failed Open makes the operation report false, without a call on a null file.
          return f && ReplaceTail(*f, 200, tail);
        },
        true);
  }
}

TEST(FilePatch, OverwriteRange) {
  const Bytes before = Sequence(64, 0);
  Bytes after = before;
  for (int i = 10; i < 20; ++i)
    after[i] = 0xEE;
  test::ExpectEveryFailureLeavesTheFile(
      before, after,
      [&](IFileSystem &fs) -> int {
        auto f = fs.Open(u"/f", FileMode::ReadWrite);
        return f && OverwriteRange(*f, 10, Bytes(10, 0xEE));
      },
      true);
  MemoryFile f(Bytes(8, 0));
  // Offset 4 plus 5 bytes reaches byte 9 of an 8-byte file. The write is refused as a whole, and
  // the data check below shows that nothing was partly written.
  EXPECT_FALSE(OverwriteRange(f, 4, Bytes(5, 1))); // past the end
  EXPECT_EQ(f.Data(), Bytes(8, 0));
}

TEST(FilePatch, RewriteThroughTempFile) {
  const Bytes before = Sequence(50, 0), after = Sequence(80, 9);
  test::ExpectEveryFailureLeavesTheFile(
      before, after,
      [&](IFileSystem &fs) -> int {
        return RewriteThroughTempFile(
            fs, u"/f", u"id3", [&](IFile &t) { return t.Write(after.data(), after.size()); });
      },
      true);
  // A writer that reports failure leaves the original and no temporary file.
  MemoryFileSystem mem;
  mem.SetFile(u"/f", before);
  EXPECT_FALSE(RewriteThroughTempFile(mem, u"/f", u"id3", [](IFile &) { return false; }));
  EXPECT_EQ(mem.GetFile(u"/f"), before);
  // Exactly one name, so no temporary file was left behind.
  EXPECT_EQ(mem.FileNames().size(), 1u);
}

TEST(FilePatch, RewriteKeepsPermissionsOnDisk) {
  test::TempDir dir;
  RealFileSystem fs;
  const WideString path = dir.File("a.mp3");
  test::WriteFileBytes(dir.Path() / "a.mp3", "old");
  ASSERT_EQ(::chmod((dir.Path() / "a.mp3").c_str(), 0664), 0);
  ASSERT_TRUE(RewriteThroughTempFile(fs, path, u"id3", [](IFile &t) { return t.Write("new", 3); }));
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "a.mp3"), "new");
  struct stat st;
  ASSERT_EQ(::stat((dir.Path() / "a.mp3").c_str(), &st), 0);
  // The 0664 mode set before the rewrite must survive it.
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  // A single entry proves that no temporary file was left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(FilePatch, RewriteThroughLinksChangesTheFileBehindThem) {
  test::TempDir dir;
  RealFileSystem fs;
  test::WriteFileBytes(dir.Path() / "a.mp3", "old");
  std::filesystem::create_hard_link(dir.Path() / "a.mp3", dir.Path() / "seed.mp3");
  std::filesystem::create_symlink("a.mp3", dir.Path() / "link.mp3");
  ASSERT_TRUE(RewriteThroughTempFile(fs, dir.File("link.mp3"), u"id3",
                                     [](IFile &t) { return t.Write("new", 3); }));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.mp3"));
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "a.mp3"), "new");
  // seed.mp3 reading "new" shows that the shared file contents changed. Renaming a fresh file over
  // a.mp3 would leave the hard link on "old".
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "seed.mp3"), "new");
  // Three entries (a.mp3, seed.mp3 and link.mp3) means that nothing else is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);
}

} // namespace
} // namespace tunbrix
