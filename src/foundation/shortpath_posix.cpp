/*
 * Compares paths by what they resolve to and keeps a private temporary folder of symbolic links
 * for CShortPathAliases. EnsureFolder makes that folder once under parent_, MakeLink places a link
 * to a target's absolute path, and the destructor removes every link in aliases_ before the folder
 * itself.
 */
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "foundation/file_io.h"
#include "foundation/shortpath.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"

namespace tunbrix {
namespace {

bool RealPath(const std::string &path, std::string &resolved) {
  // realpath with a null buffer allocates its result with malloc, so the unique_ptr frees it with
  // std::free on every return.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return false;
  resolved = real.get();
  return true;
}

// The real path of path, or of its folder followed by its name when only the
// folder exists, or path as written.
std::string ResolvedPath(const WideString &path) {
  const std::string native = ToNativePath(path);
  std::string resolved;
  if (RealPath(native, resolved)) return resolved;
  const WideString name = ExtractFileNameW(path);
  // Without a name part there is nothing to join to a resolved folder.
  if (name.empty()) return native;
  const WideString written = ExtractFilePathW(path);
  // A bare name lies in the current folder, so "." is resolved in its place.
  const WideString folder = written.empty() ? WideString(1, u'.') : written;
  // A folder resolving to "/" is dropped before the join, giving "/name" rather than "//name".
  if (RealPath(ToNativePath(folder), resolved))
    return (resolved == "/" ? "" : resolved) + "/" + ToNativePath(name);
  return native;
}

} // namespace

CShortPathAliases::~CShortPathAliases() {
  for (const auto &[path, alias] : aliases_) {
    std::string link = ToNativePath(alias);
    // A trailing slash would make the path name the link's target folder instead of the link.
    if (!link.empty() && link.back() == '/') link.pop_back();
    ::unlink(link.c_str());
  }
  // rmdir only removes an empty folder, which is why the links are unlinked first.
  if (!folder_.empty()) ::rmdir(ToNativePath(folder_).c_str());
}

bool CShortPathAliases::EnsureFolder() {
  if (!folder_.empty()) return true;
  // parent_ is joined without a separator, so it must already end in one; mkdtemp rewrites the
  // XXXXXX in place.
  std::string pattern = ToNativePath(parent_) + "tunbrix-alias-XXXXXX";
  if (!::mkdtemp(pattern.data())) return false;
  folder_ = FromNativePath(pattern) + u'/';
  return true;
}

bool CShortPathAliases::MakeLink(const WideString &target, const WideString &alias) {
  // An absolute target keeps the link from being resolved relative to the alias folder.
  return ::symlink(ToNativePath(AbsolutePathOf(target)).c_str(), ToNativePath(alias).c_str()) == 0;
}

bool IsSameFileW(const WideString &a, const WideString &b) {
  return a == b || ResolvedPath(a) == ResolvedPath(b);
}

} // namespace tunbrix
