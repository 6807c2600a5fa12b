// The main window's status-bar totals: how many files, how large and how
// long the list is, the average bitrate that would fit the list into a given
// size, and how long the current script would take for all of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/codepages.h"

namespace tunbrix {

class CFileList;

struct TListTotals {
  size_t files = 0;
  int64_t bytes = 0;    // sources' sizes
  int64_t lengthMs = 0; // sources' play lengths; 0 for entries not analysed
};

TListTotals SumListTotals(const CFileList &list);

// The "Fit to space (MB):" box: its text read as megabytes ("," counts as
// "."; anything that is not a number is 0).
double FitToSpaceMegabytes(const std::string &text);

struct TTotalsPanels {
  WideString panel1;
  // nullopt: panel 3 keeps what it shows (an estimate too long to show).
  std::optional<WideString> panel3;
  // The box's text rewritten in its plain form; nullopt: left as it is.
  std::optional<std::string> fitToSpace;
};

// UpdateTotals for a selected script whose measured speed is scriptSpeed
// (bytes per second). With showHintABR and a known length the ABR hint is
// added, computed from fitToSpace.
TTotalsPanels TotalsPanels(const TListTotals &totals, int64_t scriptSpeed, bool showHintABR,
                           const std::string &fitToSpace);

} // namespace tunbrix
