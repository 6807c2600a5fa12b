// The main window's destination box as data: its text, the placeholder shown
// while no folder is chosen, and its history. The window shows this state
// and forwards the box's events; the batch reads the destination from it.
#pragma once

#include <optional>
#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

class IFileSystem;

enum class BoxColour { Window, ButtonFace };

class CDestinationBox {
public:
  // placeholder: the language text shown while the box means "beside the
  // source"; history: the remembered folders, most recent first.
  CDestinationBox(WideString placeholder, std::vector<WideString> history);

  // What the box shows, and in which colour.
  const WideString &Text() const { return text_; }
  BoxColour Colour() const { return showsPlaceholder_ ? BoxColour::ButtonFace : BoxColour::Window; }
  bool ShowsPlaceholder() const { return showsPlaceholder_; }
  const std::vector<WideString> &History() const { return history_; }

  // The user typed or picked text in the box.
  void SetText(const WideString &text);
  // Leaving the box (also at start-up and after the settings load): empty
  // text shows the placeholder.
  void Exit();
  // Entering the box while it shows the placeholder empties it.
  void Enter();
  // Where the folder chooser starts: the box's folder, or while the
  // placeholder shows, the folder of the list's first source (the box text
  // when the list is empty, nullopt).
  WideString BrowseStart(const std::optional<WideString> &firstSource) const;
  // A folder chosen with the browse button: it gets a trailing "/", becomes
  // the text and enters the history.
  void Browsed(const WideString &folder);

  // The batch's destination D (see PrepareDestination): the box then shows
  // D and D enters the history. "" while the placeholder shows or the box is
  // empty.
  WideString PrepareDestination(IFileSystem &fs);

private:
  WideString placeholder_;
  WideString text_;
  bool showsPlaceholder_ = false;
  std::vector<WideString> history_;
};

} // namespace tunbrix
