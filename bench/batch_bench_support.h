// The batch benchmarks' window and source files.
#pragma once

#include <cstdint>
#include <string>

#include "engine/batch_window.h"

namespace tunbrix::bench {

// A window that shows nothing.
class CQuietWindow final : public IBatchWindow {
public:
  void RefreshRow(size_t, const CFileListItem &) override {}
  void MakeRowVisible(size_t) override {}
  void SetCaption(const WideString &) override {}
  void SetApplicationTitle(const WideString &) override {}
  void SetTray(const WideString &, int) override {}
  void SetProgressBar(int) override {}
  void SetStatusPanel(const WideString &) override {}
  void SetBusyCursor(bool) override {}
  void EnableControl(TBatchControl, bool) override {}
  void CloseEditingWindows() override {}
  void CloseMainWindow() override {}
  void StartProgressTimer(std::function<void()>) override {}
  void StopProgressTimer() override {}
  CAbortMode &Abort() override { return abort_; }
  int AbortMode() override { return abort_.Mode(); }
  bool ApplicationTerminating() override { return false; }
  void ProcessPendingEvents() override {}

private:
  CAbortMode abort_;
};

// frames of a quiet stereo tone, 16 bits at 44.1 kHz.
inline std::string WavBytes(uint32_t frames) {
  const uint32_t dataSize = frames * 4;
  std::string out = "RIFF";
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&out](uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
  };
  u32(36 + dataSize);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  out += "data";
  u32(dataSize);
  for (uint32_t i = 0; i < frames * 2; ++i)
    u16(static_cast<uint16_t>((i * 37) % 2000));
  return out;
}

} // namespace tunbrix::bench
