#include "filelist/uri_list.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tunbrix {
namespace {

using test::W;

TEST(UriList, LocalPathsInOrder) {
  struct TCase {
    const char *text;
    std::vector<WideString> paths;
  };
  const WideString latin1Name = Utf8ToWide(std::string("/m/caf\xE9.mp3"));
  const TCase cases[] = {
      {"file:///home/a.mp3\r\nfile:///home/b.flac\r\n", {u"/home/a.mp3", u"/home/b.flac"}},
      // no line break after the last line, LF only, comments and empty lines
      {"# from a file manager\nfile:///x/1.mp3\n\nfile:///x/2.mp3", {u"/x/1.mp3", u"/x/2.mp3"}},
      {"file:///My%20Music/a%20b.mp3", {u"/My Music/a b.mp3"}},
      {"file:///Music/a b.mp3", {u"/Music/a b.mp3"}},
      {"file:///M/%C3%A9t%C3%A9.ogg", {W("/M/été.ogg")}},
      {"FILE://localhost/srv/x.wav", {u"/srv/x.wav"}},
      {"file:/tmp/short.mp3", {u"/tmp/short.mp3"}},
      // a "%" without two hex digits stays, "%25" is a percent sign
      {"file:///a/100%.mp3\nfile:///a/%zz.mp3\nfile:///a/50%25.mp3",
       {u"/a/100%.mp3", u"/a/%zz.mp3", u"/a/50%.mp3"}},
      {"file:///a/track%20%231.mp3", {u"/a/track #1.mp3"}},
      // other URLs, other hosts, relative names and a NUL are passed over
      {"http://example.com/a.mp3\r\nfile://server/share/a.mp3\r\nsmb://x/y.mp3\r\n"
       "file:relative.mp3\r\nfile:///a%00b.mp3\r\nfile:///ok.mp3\r\n",
       {u"/ok.mp3"}},
      {"", {}},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(LocalPathsOfUriList(c.text), c.paths) << c.text;
  // A name that is not UTF-8 keeps its bytes, so the file can be opened.
  EXPECT_EQ(LocalPathsOfUriList("file:///m/caf%E9.mp3"), std::vector<WideString>{latin1Name});
}

} // namespace
} // namespace tunbrix
