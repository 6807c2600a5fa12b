// What a replaced file keeps besides its links. Apart from the other tests of
// the module, since these skip where the machine does not allow them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "foundation/file_replace.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

// Writes exactly the three bytes "new" as the replacement and passes on whether the write
// succeeded, so a false return makes ReplaceFileContents fail.
bool WriteNew(IFile &out) { return out.Write("new", 3); }

TEST(FileReplaceMetadata, KeepsOwnerGroupAndMode) {
  // Giving a file to uid 12345 and gid 23456 needs root, so without it the test cannot set up the
  // owner and group it checks.
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  test::TempDir dir;
  const auto native = dir.Path() / "a.mp3";
  test::WriteFileBytes(native, "old");
  ASSERT_EQ(::chown(native.c_str(), 12345, 23456), 0);
  // 02640 carries the set-group-id bit as well as rw-r-----, and the 07777 mask at the end keeps
  // it while dropping the file type bits.
  ASSERT_EQ(::chmod(native.c_str(), 02640), 0);
  RealFileSystem fs;
  ASSERT_TRUE(ReplaceFileContents(fs, dir.File("a.mp3"), u"t", WriteNew));
  EXPECT_EQ(test::ReadFileBytes(native), "new");
  struct stat st {};
  ASSERT_EQ(::stat(native.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
}

TEST(FileReplaceMetadata, KeepsExtendedAttributes) {
  test::TempDir dir;
  const auto native = dir.Path() / "a.mp3";
  test::WriteFileBytes(native, "old");
  const std::string value = "seeded from elsewhere";
  if (::setxattr(native.c_str(), "user.tunbrix.origin", value.data(), value.size(), 0) != 0)
    GTEST_SKIP() << "the file system takes no user attributes";
  RealFileSystem fs;
  ASSERT_TRUE(ReplaceFileContents(fs, dir.File("a.mp3"), u"t", WriteNew));
  EXPECT_EQ(test::ReadFileBytes(native), "new");
  // The 64-byte buffer has room for the value; getxattr returns the stored length, which trims the
  // buffer before the compare.
  std::string read(64, '\0');
  const ssize_t got = ::getxattr(native.c_str(), "user.tunbrix.origin", read.data(), read.size());
  ASSERT_GE(got, 0);
  read.resize(static_cast<size_t>(got));
  EXPECT_EQ(read, value);
}

} // namespace
} // namespace tunbrix
