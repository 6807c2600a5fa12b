// The history drop-downs: the most recent entry first, its latest spelling,
// and at most one entry beyond the limit.
#include <gtest/gtest.h>

#include "settings/recent_entries.h"
#include "support/test_support.h"

namespace tunbrix {
namespace {

// Makes count distinct entries: "/e0/", "/e1/" and so on.
std::vector<WideString> Numbered(int count) {
  std::vector<WideString> entries;
  for (int i = 0; i < count; ++i)
    entries.push_back(u"/e" + AsciiToWide(std::to_string(i)) + u"/");
  return entries;
}

TEST(AddRecentEntry, MovesToTheTopWithTheSpellingUsedAndKeepsTheLimit) {
  const struct {
    const char *what;
    std::vector<WideString> before;
    WideString text;
    std::vector<WideString> after;
  } cases[] = {
      {"empty text", {u"/a/"}, u"", {u"/a/"}},
      {"new", {u"/a/"}, u"/b/", {u"/b/", u"/a/"}},
      {"known in another case",
       {u"/x/", u"/Music/", u"/y/"},
       u"/music/",
       {u"/music/", u"/x/", u"/y/"}},
      {"ten grow to eleven", Numbered(10), u"/new/",
       [] {
         // Ten entries plus a new one give eleven, with the new one first.
         auto e = Numbered(10);
         e.insert(e.begin(), u"/new/");
         return e;
       }()},
      {"eleven stay eleven", Numbered(11), u"/new/",
       [] {
         // Starting from eleven, the new entry goes first and the last old entry, /e10/, is
         // dropped.
         auto e = Numbered(10);
         e.insert(e.begin(), u"/new/");
         return e;
       }()},
      {"eleven lose the last even when one moves", Numbered(11), u"/E3/",
       [] {
         // /E3/ matches /e3/ regardless of case. It leaves position 3 and goes first with the new
         // spelling, and /e10/ is still dropped, leaving ten entries.
         auto e = Numbered(11);
         e.erase(e.begin() + 3);
         e.insert(e.begin(), u"/E3/");
         e.pop_back();
         return e;
       }()},
  };
  for (const auto &c : cases) {
    std::vector<WideString> entries = c.before;
    // AddRecentEntry changes the vector in place.
    AddRecentEntry(c.text, entries);
    EXPECT_EQ(entries, c.after) << c.what;
  }
}

} // namespace
} // namespace tunbrix
