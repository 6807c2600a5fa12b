/*
 * Builds the ordered list of places where the manual may be, and tries to open each one through
 * the file system, keeping the first that opens. The full list is returned either way, so the
 * message for a missing manual can name every place.
 */
#include "app/manual_file.h"

#include <algorithm>

#include "foundation/file_io.h"
#include "foundation/text_types.h"

namespace tunbrix {

namespace {

// The folder that holds folder ("/a/b/" -> "/a/"); "" for the root or a bare name.
WideString ParentFolder(const WideString &folder) {
  WideString path = folder;
  // Trailing slashes are removed first, so ExtractFilePathW gives the folder above rather than the
  // folder itself.
  while (path.size() > 1 && path.back() == u'/')
    path.pop_back();
  // The root has no parent, so no installation prefix is derived from it.
  if (path == u"/") return {};
  return ExtractFilePathW(path);
}

} // namespace

std::vector<WideString> ManualPlaces(const WideString &exeDir, const WideString &installedDocDir) {
  std::vector<WideString> places;
  // Empty folders are skipped, and a place equal to one already listed, such as an exeDir that is
  // also the installed doc folder, is kept only once.
  const auto add = [&](const WideString &folder) {
    if (folder.empty()) return;
    const WideString place = IncludeTrailingBackslashW(folder) + kManualFileName;
    if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
  };
  add(exeDir);
  const WideString prefix = ParentFolder(exeDir);
  // For example, exeDir "/usr/bin/" gives prefix "/usr/" and the place
  // "/usr/share/doc/tunbrix/manual.html".
  if (!prefix.empty()) add(prefix + u"share/doc/tunbrix/");
  add(installedDocDir);
  return places;
}

TManualLookup FindManual(IFileSystem &fs, const WideString &exeDir,
                         const WideString &installedDocDir) {
  TManualLookup lookup;
  lookup.places = ManualPlaces(exeDir, installedDocDir);
  for (const WideString &place : lookup.places) {
    // Only whether Open succeeds matters; the opened result is not used any further.
    if (fs.Open(place, FileMode::Read)) {
      lookup.file = place;
      break;
    }
  }
  return lookup;
}

WideString ManualMissingText(const std::vector<WideString> &places) {
  WideString text = u"The manual could not be found. It was looked for as:";
  for (const WideString &place : places)
    text += u"\n" + place;
  return text;
}

WideString ManualNotOpenedText(const WideString &file) {
  return u"The manual " + file + u" could not be opened: the desktop has no program for web pages.";
}

} // namespace tunbrix
