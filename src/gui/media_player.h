// "Enqueue in Winamp": hands files to a running media player. On the Linux
// desktop the player is found on the session bus through MPRIS.
#pragma once

#include <optional>
#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

class IMediaPlayer {
public:
  virtual ~IMediaPlayer() = default;
  // Appends the files to the player's play list; the player's name, or
  // nullopt when no player runs.
  virtual std::optional<WideString> Enqueue(const std::vector<WideString> &files) = 0;
};

// The first MPRIS player on the session bus: TrackList.AddTrack for every
// file, or Player.OpenUri for the first when it keeps no track list.
class CMprisPlayer final : public IMediaPlayer {
public:
  std::optional<WideString> Enqueue(const std::vector<WideString> &files) override;
};

// "Enqueued in <player>".
WideString EnqueuedText(const WideString &player);

} // namespace tunbrix
