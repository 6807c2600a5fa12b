/*
 * Keeps the box's text and placeholder flag in step: entering clears the placeholder, and leaving
 * restores it when the text is empty. PrepareDestination passes empty text while the placeholder
 * shows, so the placeholder never becomes a folder.
 */
#include "engine/destination_box.h"

#include "engine/output_naming.h"
#include "foundation/text_types.h"
#include "settings/recent_entries.h"

namespace tunbrix {

CDestinationBox::CDestinationBox(WideString placeholder, std::vector<WideString> history)
    : placeholder_(std::move(placeholder)), history_(std::move(history)) {
  // text_ is still empty here, so the box starts out showing the placeholder.
  Exit();
}

void CDestinationBox::SetText(const WideString &text) {
  text_ = text;
  showsPlaceholder_ = false;
}

void CDestinationBox::Exit() {
  // Text equal to the placeholder stays a placeholder only if it already was one; the same words
  // typed through SetText count as a folder.
  showsPlaceholder_ = text_.empty() || (showsPlaceholder_ && text_ == placeholder_);
  if (showsPlaceholder_) text_ = placeholder_;
}

void CDestinationBox::Enter() {
  if (!showsPlaceholder_) return;
  text_.clear();
  showsPlaceholder_ = false;
}

WideString CDestinationBox::BrowseStart(const std::optional<WideString> &firstSource) const {
  if (showsPlaceholder_ && firstSource) return ExtractFilePathW(*firstSource);
  return text_;
}

void CDestinationBox::Browsed(const WideString &folder) {
  SetText(IncludeTrailingBackslashW(folder));
  AddRecentEntry(text_, history_);
}

WideString CDestinationBox::PrepareDestination(IFileSystem &fs) {
  const WideString destination =
      tunbrix::PrepareDestination(fs, showsPlaceholder_ ? WideString() : text_);
  // An empty result leaves the text and the history untouched.
  if (destination.empty()) return {};
  text_ = destination;
  AddRecentEntry(destination, history_);
  return destination;
}

} // namespace tunbrix
