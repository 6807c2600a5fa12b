// Where the user manual is found: Help opens the copy shipped with the
// program, never an address on the web.
#pragma once

#include <optional>
#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

class IFileSystem;

inline constexpr char16_t kManualFileName[] = u"manual.html";

struct TManualLookup {
  std::optional<WideString> file; // the first place that holds it as a readable file
  std::vector<WideString> places; // every place looked at, in order
};

// The places, in order: beside the executable (a build tree or a copied
// installation), the documentation folder of the installation the executable
// lies in (<prefix>/bin/../share/doc/tunbrix), and the one the build installs
// into; each once.
std::vector<WideString> ManualPlaces(const WideString &exeDir, const WideString &installedDocDir);

TManualLookup FindManual(IFileSystem &fs, const WideString &exeDir,
                         const WideString &installedDocDir);

// The message for a manual that is nowhere: every place looked at, one a line.
WideString ManualMissingText(const std::vector<WideString> &places);
// The message for a manual that the desktop could not show.
WideString ManualNotOpenedText(const WideString &file);

} // namespace tunbrix
