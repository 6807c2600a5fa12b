/*
 * Implements the wide file-system, process and desktop-program calls on POSIX: wide names become
 * native byte paths, the system calls run, and the results become Windows-style attributes and
 * file times. A directory search reads and sorts all matching names when it starts, then describes
 * each entry on demand through PosixFind, which keeps the folder open. A move tries an atomic
 * no-replace rename first and, across file systems, copies through a hidden temporary file beside
 * the target. Desktop programs are found on PATH and started detached through an intermediate
 * child, so no zombie is left.
 */
#include "foundation/unicode_winapi.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "foundation/WinExc32.h"
#include "foundation/file_io.h"

extern char **environ;

namespace tunbrix {
namespace {

// ---- descriptors and errors

class UniqueFd {
public:
  // Owns one descriptor and closes it on destruction unless Close already did; -1 marks none.
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // A failed close can mean lost data (NFS), so writers check it.
  bool Close() {
    // fd_ is cleared before closing so the destructor never closes the same number again, even
    // when close fails.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

// Undoes a step after a failure without hiding the error that caused it.
template <class F> void KeepingErrno(F undo) {
  // errno is saved before undo, whose own system calls may overwrite it, and restored afterwards
  // so the caller reports the first failure.
  const int error = errno;
  undo();
  errno = error;
}

// ---- directory entries

struct TStatInfo {
  mode_t mode = 0;
  uint64_t size = 0;
  FileTime creation = 0;
  FileTime access = 0;
  FileTime write = 0;
};

// follow chooses between the link itself and its target. With statx, a file system that gives no
// birth time falls back to the change time, which is what plain stat always reports.
std::optional<TStatInfo> StatAt(int dirFd, const char *name, bool follow) {
  TStatInfo info;
#ifdef STATX_BTIME
  // statx is the only call that knows the birth time.
  struct statx sx;
  if (::statx(dirFd, name, follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &sx) == 0) {
    const auto &born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
    info.mode = sx.stx_mode;
    info.size = sx.stx_size;
    info.creation = UnixToFileTime(born.tv_sec, born.tv_nsec);
    info.access = UnixToFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    info.write = UnixToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    return info;
  }
  // Kernels or sandboxes without statx: plain stat below.
#endif
  struct stat st;
  if (::fstatat(dirFd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  info.mode = st.st_mode;
  info.size = static_cast<uint64_t>(st.st_size);
  info.creation = UnixToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  info.access = UnixToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  info.write = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return info;
}

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// The name a path ends in, trailing "/" ignored; "" for the root.
std::string_view LastComponent(std::string_view path) {
  // Trailing slashes are dropped first, so "a/b/" gives "b"; "/" keeps its one character and gives
  // "".
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

uint32_t AttributesOf(const TStatInfo &info, std::string_view name, bool link) {
  uint32_t attributes = 0;
  // Read-only means the owner's write bit is clear; group and other bits are not looked at.
  if (!(info.mode & S_IWUSR)) attributes |= kAttrReadOnly;
  // Names starting with '.' are hidden, but "." and ".." themselves are not.
  if (!name.empty() && name[0] == '.' && !IsDotOrDotDot(name)) attributes |= kAttrHidden;
  if (S_ISDIR(info.mode)) attributes |= kAttrDirectory;
  if (S_ISREG(info.mode)) attributes |= kAttrArchive;
  if (link) attributes |= kAttrReparse;
  return attributes;
}

// Fills data for path (relative to dirFd) whose entry is called leaf; false
// when it does not exist.
bool DescribeEntry(int dirFd, const char *path, std::string_view leaf, TWin32FindDataW &data) {
  // The link itself is examined first so that a link is recognised; its target's facts replace it
  // only when the link resolves.
  const std::optional<TStatInfo> own = StatAt(dirFd, path, false);
  if (!own) return false;
  const bool link = S_ISLNK(own->mode);
  TStatInfo info = *own;
  // A link to a song should list as that song; a dangling one keeps its own facts.
  if (link) {
    if (const std::optional<TStatInfo> target = StatAt(dirFd, path, true)) info = *target;
  }
  data = TWin32FindDataW{};
  data.dwFileAttributes = AttributesOf(info, leaf, link);
  data.ftCreationTime = info.creation;
  data.ftLastAccessTime = info.access;
  data.ftLastWriteTime = info.write;
  // Only regular files report a size: a folder, or a dangling link that keeps the link's own mode,
  // reports 0.
  data.nFileSize = S_ISREG(info.mode) ? info.size : 0;
  data.cFileName = FromNativePath(leaf);
  return true;
}

// ---- wildcard matching

// One element per character: a surrogate pair is one character, and ASCII
// letters are folded to lower case.
std::u32string MatchCharacters(const WideString &text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A valid high-low pair becomes one code point: 0xD83D followed by 0xDE00 gives 0x1F600; a
      // lone surrogate stays as it is.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      c += 'a' - 'A';
    }
    out.push_back(c);
  }
  return out;
}

// "*" and "?" matching; after a mismatch only the latest "*" needs to take
// one more character, which keeps this linear in practice.
bool Glob(std::u32string_view mask, std::u32string_view name) {
  // starMask remembers the latest '*' and starName the name position it began at; npos means no
  // star yet, and a mismatch then fails at once.
  size_t m = 0, n = 0;
  size_t starMask = std::u32string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == U'*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (starMask != std::u32string_view::npos) {
      // The latest star takes one more name character and matching restarts just after it: "*b"
      // against "abb" retries from positions 1 and then 2.
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  // Trailing stars match an empty rest, so "a*" matches "a".
  while (m < mask.size() && mask[m] == U'*')
    ++m;
  return m == mask.size();
}

bool MatchesMask(const std::u32string &mask, const WideString &name) {
  const std::u32string chars = MatchCharacters(name);
  if (Glob(mask, chars)) return true;
  // A final ".*" also stands for "no extension at all".
  const std::u32string_view view(mask);
  return view.size() >= 2 && view.substr(view.size() - 2) == U".*" &&
         Glob(view.substr(0, view.size() - 2), chars);
}

bool HasWildcards(const WideString &mask) { return mask.find_first_of(u"*?") != WideString::npos; }

// Folders list in a stable, readable order whatever the file system's own.
bool NameBefore(const std::string &a, const std::string &b) {
  // Names compare with ASCII letters folded first; only names equal under folding are ordered by
  // raw bytes, so "B" sorts after "a" and "A" before "a".
  const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                 [&](char x, char y) { return fold(x) < fold(y); });
  if (less) return true;
  const bool greater = std::lexicographical_compare(
      b.begin(), b.end(), a.begin(), a.end(), [&](char x, char y) { return fold(x) < fold(y); });
  return !greater && a < b;
}

struct DirCloser {
  void operator()(DIR *dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

class PosixFind final : public TFindHandle {
public:
  // Holds the open folder so entries are described relative to its descriptor, even if the working
  // directory changes between calls; the default-constructed one, returned for an exact name, has
  // no names and ends at once.
  PosixFind() = default;
  PosixFind(DirPtr dir, std::vector<std::string> names)
      : dir_(std::move(dir)), names_(std::move(names)) {}

  bool Next(TWin32FindDataW &data) {
    while (next_ < names_.size()) {
      const std::string &name = names_[next_++];
      // An entry removed since the folder was read is skipped.
      if (DescribeEntry(::dirfd(dir_.get()), name.c_str(), name, data)) return true;
    }
    return false;
  }

private:
  DirPtr dir_;
  std::vector<std::string> names_;
  size_t next_ = 0;
};

std::optional<std::vector<std::string>> ReadMatchingNames(DIR *dir, const WideString &mask) {
  const std::u32string maskChars = MatchCharacters(mask);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on error, so errno is cleared before each call and
    // tells them apart afterwards.
    errno = 0;
    const dirent *entry = ::readdir(dir);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (IsDotOrDotDot(name)) continue;
    if (MatchesMask(maskChars, FromNativePath(name))) names.emplace_back(name);
  }
  if (errno != 0) return std::nullopt;
  std::sort(names.begin(), names.end(), NameBefore);
  return names;
}

// ---- moving

bool RenameNoReplace(const char *from, const char *to) {
#ifdef RENAME_NOREPLACE
  // renameat2 with RENAME_NOREPLACE refuses an existing target atomically; only the errors saying
  // the kernel or file system lacks it fall through to the other ways.
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
#endif
  // Without it, a hard link claims the new name atomically...
  if (::link(from, to) == 0) {
    // The hard link now holds both names; if the source cannot be unlinked the new name is
    // removed, leaving things as they were.
    if (::unlink(from) == 0) return true;
    KeepingErrno([&] { ::unlink(to); });
    return false;
  }
  // These errors are final: the target exists, the source is on another file system (left for the
  // copy), or the source is missing.
  if (errno == EEXIST || errno == EXDEV || errno == ENOENT) return false;
  // ... and where there are none (folders, some file systems) we look first.
  struct stat st;
  // lstat so that a dangling link at the target also counts as existing.
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  // The folder keeps its trailing "/" so a name can be appended; a bare name gives "", and the
  // temporary file then goes in the working directory.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool WriteAll(int fd, const char *p, size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(fd, p, count);
    // An interrupted write is retried; a 0-byte write counts as failure, so the loop cannot spin.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

bool CopyContents(int in, int out) {
  // Reads into a 256 KiB buffer and writes each chunk out in full; a read of 0 bytes marks the
  // end.
  std::vector<char> buffer(1 << 18);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) return false;
  }
}

std::optional<std::string> ReadLink(const char *path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink(path, target.data(), target.size());
    if (got < 0) return std::nullopt;
    // A result that fills the buffer may be cut off, so the buffer doubles and readlink runs
    // again; readlink adds no NUL, hence the resize to its count.
    if (static_cast<size_t>(got) < target.size()) {
      target.resize(static_cast<size_t>(got));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

bool MoveLinkAcross(const char *from, const char *to) {
  const std::optional<std::string> target = ReadLink(from);
  // The link is recreated with the same target text, not a copy of the file it points to, and the
  // old link goes only once the new one exists.
  if (!target || ::symlink(target->c_str(), to) != 0) return false;
  if (::unlink(from) == 0) return true;
  KeepingErrno([&] { ::unlink(to); });
  return false;
}

// Copies into a hidden file beside the target and gives it the target's name
// only when complete, so the target never appears half written and the
// source goes only once the copy is in place.
bool MoveFileAcross(const std::string &from, const std::string &to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return MoveLinkAcross(from.c_str(), to.c_str());
  // Folders and special files are not copied across; EXDEV keeps the error the failed rename gave.
  if (!S_ISREG(st.st_mode)) {
    errno = EXDEV;
    return false;
  }
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.Valid()) return false;
  // mkostemp replaces the six X's with a unique suffix and creates the file exclusively in the
  // target's folder, so the final rename stays on one file system.
  std::string temp = FolderOf(to) + ".tunbrix-move-XXXXXX";
  UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (!out.Valid()) return false;
  bool ok = CopyContents(in.Get(), out.Get());
  if (ok) {
    // Keeping the owner is best effort; only root may give a file away.
    [[maybe_unused]] const int owned = ::fchown(out.Get(), st.st_uid, st.st_gid);
    // The mode including its top three bits, then access and write times, then fsync, so the data
    // is on disk before the name appears.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ::fchmod(out.Get(), st.st_mode & 07777) == 0 && ::futimens(out.Get(), times) == 0 &&
         ::fsync(out.Get()) == 0;
  }
  // Close runs first, even after a failure, and its result joins ok.
  ok = out.Close() && ok;
  // RenameNoReplace keeps the no-overwrite rule: a target that appeared meanwhile makes the move
  // fail and the temporary file go.
  if (ok) ok = RenameNoReplace(temp.c_str(), to.c_str());
  if (!ok) {
    KeepingErrno([&] { ::unlink(temp.c_str()); });
    return false;
  }
  if (::unlink(from.c_str()) == 0) return true;
  // Two copies would make a "move" that did not happen: keep only the source.
  KeepingErrno([&] { ::unlink(to.c_str()); });
  return false;
}

// ---- command line

std::optional<std::string> ReadSmallFile(const char *path) {
  // Reads to the end in 4 KiB chunks, retrying interrupted reads.
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

bool NeedsQuotes(const WideString &argument) {
  // An empty argument needs quotes so it survives as "" rather than vanishing; so do blanks,
  // control characters and quotes.
  return argument.empty() || std::any_of(argument.begin(), argument.end(),
                                         [](WideChar c) { return c <= u' ' || c == u'"'; });
}

// Arguments are quoted only where they need it, so plain ones read as typed.
WideString QuoteIfNeeded(const WideString &argument) {
  return NeedsQuotes(argument) ? QuoteArgument(argument) : argument;
}

// The program name is read up to the closing quote with no escapes at all.
WideString QuoteProgramName(const WideString &name) {
  if (!NeedsQuotes(name)) return name;
  // A name holding a quote falls back to QuoteArgument.
  if (name.find(u'"') != WideString::npos) return QuoteArgument(name);
  // Otherwise plain quotes go around it, with no escaping of backslashes: my player becomes "my
  // player".
  return u"\"" + name + u"\"";
}

// ---- starting desktop programs

std::string FindInPath(const std::string &program) {
  const char *env = std::getenv("PATH");
  // An unset or empty PATH falls back to a fixed list of standard folders.
  const std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
    // An empty entry, as in "a::b" or a leading ':', means the working directory.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    struct stat st;
    // Only a regular file the user may execute counts; a folder of that name is passed over.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// A name starting with "-" would be read as an option.
std::string AsOperand(const std::string &name) { return name[0] == '-' ? "./" + name : name; }

// Starts argv[0] (a full path) in its own session with quiet standard input
// and output.
bool StartDetached(const std::vector<std::string> &argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input and output go to /dev/null; standard error stays shared with this process.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // glibc 2.34 and later also close every descriptor from 3 up in the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  // The mask is set while signals is still empty, so the child blocks nothing; only afterwards are
  // the six signals added to have their default action restored.
  posix_spawnattr_setsigmask(&attributes, &signals);
  for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD})
    sigaddset(&signals, sig);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
  // Where supported, the child gets its own session, away from this terminal's signals.
  flags |= POSIX_SPAWN_SETSID;
#endif
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<char *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  // The program is started from a short-lived intermediate child, so it is
  // adopted by init and never waits for us as a zombie; the program itself
  // starts no threads for this.
  int report[2];
  bool started = false;
  // O_CLOEXEC keeps both pipe ends out of the spawned program.
  if (::pipe2(report, O_CLOEXEC) == 0) {
    const pid_t middle = ::fork();
    // The intermediate child spawns, reports one byte for success or failure and leaves with
    // _exit, so no atexit handlers or stdio buffers of this process run twice.
    if (middle == 0) {
      pid_t pid = 0;
      const int rc = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
      const char ok = rc == 0 ? 1 : 0;
      (void)!::write(report[1], &ok, 1);
      ::_exit(0);
    }
    ::close(report[1]);
    // The write end is closed first, so once the child is gone the read returns instead of
    // waiting; a failed fork (-1) leaves started false.
    if (middle > 0) {
      char ok = 0;
      // A 0-byte read, when the child ended before writing, leaves ok at 0 and started false.
      while (::read(report[0], &ok, 1) < 0 && errno == EINTR) {
      }
      started = ok == 1;
      int status = 0;
      // The intermediate child is reaped here, retrying on interruption.
      while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ::close(report[0]);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

bool StartFromPath(std::vector<std::string> argv) {
  // argv[0] must be a bare program name; it is replaced by the full path found, since posix_spawn
  // does not search PATH.
  const std::string program = FindInPath(argv[0]);
  if (program.empty()) return false;
  argv[0] = program;
  return StartDetached(argv);
}

} // namespace

// ---- directory search

std::unique_ptr<TFindHandle> FindFirstFileW(const WideString &pattern, TWin32FindDataW &data) {
  const size_t slash = pattern.rfind(u'/');
  // Only the last component is a mask; the folder part before the last "/" is opened as it stands.
  const WideString mask = slash == WideString::npos ? pattern : pattern.substr(slash + 1);
  const std::string nativeMask = ToNativePath(mask);
  // An empty mask, from a pattern ending in "/", and the names "." and ".." find nothing.
  if (mask.empty() || IsDotOrDotDot(nativeMask)) return nullptr;
  if (!HasWildcards(mask)) {
    const std::string path = ToNativePath(pattern);
    // Without wildcards the one entry is described directly and no folder is read; the returned
    // handle holds no names, so FindNextFileW then reports false.
    if (!DescribeEntry(AT_FDCWD, path.c_str(), nativeMask, data)) return nullptr;
    return std::make_unique<PosixFind>();
  }
  const std::string folder =
      slash == WideString::npos ? std::string(".") : ToNativePath(pattern.substr(0, slash + 1));
  DirPtr dir(::opendir(folder.c_str()));
  if (!dir) return nullptr;
  std::optional<std::vector<std::string>> names = ReadMatchingNames(dir.get(), mask);
  if (!names) return nullptr;
  auto search = std::make_unique<PosixFind>(std::move(dir), std::move(*names));
  // When every matching name has vanished since the folder was read, nullptr is returned as for no
  // match.
  if (!search->Next(data)) return nullptr;
  return search;
}

bool FindNextFileW(TFindHandle &search, TWin32FindDataW &data) {
  // dynamic_cast gives null for any other TFindHandle type, which then reports the end.
  auto *posix = dynamic_cast<PosixFind *>(&search);
  return posix && posix->Next(data);
}

// ---- files and folders

bool MoveFileW(const WideString &from, const WideString &to) {
  const std::string source = ToNativePath(from), target = ToNativePath(to);
  // An empty source or target fails at once.
  if (source.empty() || target.empty()) return false;
  if (RenameNoReplace(source.c_str(), target.c_str())) return true;
  // Only a cross-device failure is retried as a copy; for other failures, such as an existing
  // target, errno from the rename is kept.
  return errno == EXDEV && MoveFileAcross(source, target);
}

bool DeleteFileW(const WideString &path) { return ::unlink(ToNativePath(path).c_str()) == 0; }

bool CreateDirectoryW(const WideString &path) {
  // Mode 0777 is narrowed by the process umask, as mkdir does.
  return ::mkdir(ToNativePath(path).c_str(), 0777) == 0;
}

bool DirectoryExistsW(const WideString &path) {
  struct stat st;
  return ::stat(ToNativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExistsW(const WideString &path) {
  struct stat st;
  // Devices and sockets count as files; a dangling link fails stat and counts as missing.
  return ::stat(ToNativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<uint32_t> GetFileAttributesW(const WideString &path) {
  const std::string native = ToNativePath(path);
  TWin32FindDataW data;
  // LastComponent gives the name the hidden bit is judged by, so "a/.b/" is hidden.
  if (native.empty() || !DescribeEntry(AT_FDCWD, native.c_str(), LastComponent(native), data))
    return std::nullopt;
  return data.dwFileAttributes;
}

bool GetFileTimesW(const WideString &path, FileTime &lastAccess, FileTime &lastWrite) {
  const std::string native = ToNativePath(path);
  const std::optional<TStatInfo> info =
      native.empty() ? std::nullopt : StatAt(AT_FDCWD, native.c_str(), true);
  if (!info) return false;
  lastAccess = info->access;
  lastWrite = info->write;
  return true;
}

bool SetFileTimesW(const WideString &path, FileTime lastAccess, FileTime lastWrite) {
  timespec times[2];
  const FileTime wanted[2] = {lastAccess, lastWrite};
  for (int k = 0; k < 2; ++k) {
    int64_t seconds = 0, nanoseconds = 0;
    FileTimeToUnix(wanted[k], seconds, nanoseconds);
    times[k].tv_sec = static_cast<time_t>(seconds);
    // UTIME_OMIT in tv_nsec tells utimensat to leave that time alone, which is how 0 keeps a time;
    // its seconds then do not matter.
    times[k].tv_nsec = wanted[k] == 0 ? UTIME_OMIT : static_cast<long>(nanoseconds);
  }
  return ::utimensat(AT_FDCWD, ToNativePath(path).c_str(), times, 0) == 0;
}

// ---- process facts

WideString GetCommandLineW() {
  // /proc/self/cmdline ends each argument with NUL; each piece runs to the next NUL, and a missing
  // final NUL still ends the last piece.
  const std::optional<std::string> raw = ReadSmallFile("/proc/self/cmdline");
  if (!raw) return {};
  WideString line;
  size_t start = 0;
  for (bool first = true; start < raw->size(); first = false) {
    size_t end = raw->find('\0', start);
    if (end == std::string::npos) end = raw->size();
    const WideString argument = FromNativePath(std::string_view(*raw).substr(start, end - start));
    if (!first) line += u' ';
    line += first ? QuoteProgramName(argument) : QuoteIfNeeded(argument);
    start = end + 1;
  }
  return line;
}

WideString GetExecutablePathW() {
  const std::optional<std::string> path = ReadLink("/proc/self/exe");
  return path ? FromNativePath(*path) : WideString();
}

WideString GetTempDirectoryW() {
  std::string dir = "/tmp";
  const char *env = std::getenv("TMPDIR");
  struct stat st;
  // TMPDIR counts only when it names an existing folder; otherwise /tmp is used.
  if (env && *env && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) dir = env;
  if (dir.back() != '/') dir += '/';
  return FromNativePath(dir);
}

std::optional<TFolderIdentity> FolderIdentity(const WideString &path) {
  struct stat st {};
  if (::stat(ToNativePath(path).c_str(), &st) != 0) return std::nullopt;
  return TFolderIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

WideString GetCurrentDirectoryW() {
  std::string dir(256, '\0');
  // getcwd fails with ERANGE while the buffer is too small; the buffer doubles from 256 bytes, and
  // "/" is returned on any other error or once a buffer over 1 MiB has failed.
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE || dir.size() > (1u << 20)) return u"/";
    dir.resize(dir.size() * 2);
  }
  // The string is cut back to the NUL that getcwd wrote.
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  if (dir.back() != '/') dir += '/';
  return FromNativePath(dir);
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// ---- desktop programs

bool SystemPlaySound(const WideString &file) {
  const std::string native = ToNativePath(file);
  if (native.empty()) return false;
  // The players are tried in order and the first that starts wins; only starting is checked, not
  // whether the sound plays.
  for (const char *player : {"pw-play", "paplay", "aplay"}) {
    const std::string program = FindInPath(player);
    if (!program.empty() && StartDetached({program, AsOperand(native)})) return true;
  }
  return false;
}

bool SystemOpen(const WideString &fileOrAddress) {
  const std::string native = ToNativePath(fileOrAddress);
  return !native.empty() && StartFromPath({"xdg-open", AsOperand(native)});
}

std::vector<std::string> EndSessionCommand(EndSessionAction action, const std::string &sessionId) {
  switch (action) {
  case EndSessionAction::Logoff: return {"loginctl", "terminate-session", sessionId};
  case EndSessionAction::Reboot: return {"systemctl", "reboot"};
  case EndSessionAction::Hibernate: return {"systemctl", "hibernate"};
  case EndSessionAction::Shutdown: return {"systemctl", "poweroff"};
  }
  // Reached only for a value outside the four enumerators; the empty command then makes
  // SystemEndSession fail.
  return {};
}

bool SystemEndSession(EndSessionAction action) {
  const char *env = std::getenv("XDG_SESSION_ID");
  // An id that looks like an option would change what loginctl does.
  const std::string session = env && *env && *env != '-' ? env : "self";
  std::vector<std::string> command = EndSessionCommand(action, session);
  return !command.empty() && StartFromPath(std::move(command));
}

} // namespace tunbrix
