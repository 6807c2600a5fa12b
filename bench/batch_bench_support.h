// The batch benchmarks' window and source files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/batch_window.h"
#include "filelist/tunbrix_types.h"
#include "foundation/file_io.h"
#include "foundation/unicode_winapi.h"
#include "scripts/parselib.h"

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
  // The window keeps its own CAbortMode, so the batch can read and change the abort state even
  // though nothing is shown.
  CAbortMode &Abort() override { return abort_; }
  int AbortMode() override { return abort_.Mode(); }
  // Always false, so the batch never stops because the application is closing.
  bool ApplicationTerminating() override { return false; }
  void ProcessPendingEvents() override {}

private:
  CAbortMode abort_;
};

// frames of a quiet stereo tone, 16 bits at 44.1 kHz.
inline std::string WavBytes(uint32_t frames) {
  // Each frame holds two 16-bit samples, which is 4 bytes; for example, 4410 frames give 17640
  // data bytes.
  const uint32_t dataSize = frames * 4;
  std::string out = "RIFF";
  // Both helpers write the lowest byte first, the little-endian order that RIFF uses.
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&out](uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
  };
  // The RIFF size counts everything after its own 8-byte header: "WAVE" (4), the fmt chunk (8 +
  // 16) and the data header (8) make 36, so 17640 data bytes give 17676.
  u32(36 + dataSize);
  out += "WAVEfmt ";
  u32(16);
  // PCM format 1, 2 channels, 44100 frames/s, 44100 × 4 bytes/s, 4-byte blocks, 16 bits.
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  out += "data";
  u32(dataSize);
  // The values stay below 2000 and wrap around: i = 54 gives 1998, and i = 55 gives 2035 % 2000 =
  // 35.
  for (uint32_t i = 0; i < frames * 2; ++i)
    u16(static_cast<uint16_t>((i * 37) % 2000));
  return out;
}

// The list of the files "tone 0.wav" ... in folder.
inline void ListTones(IFileSystem &disk, CFileList &list, const std::filesystem::path &folder,
                      int count) {
  for (int i = 0; i < count; ++i) {
    const WideString name =
        FromNativePath((folder / ("tone " + std::to_string(i) + ".wav")).string());
    TWin32FindDataW found;
    // The result of the attribute lookup is not checked; found is passed on as it was filled.
    GetFileAttrSize(name, found);
    // The rows are added in file-number order, tone 0 first.
    SetEntryFile(disk, list.AddRow(), name, found);
  }
}

// A script of one step that turns WAV files into outExt files with commandLine.
inline TScript WavScript(const char16_t *outExt, const std::string &commandLine) {
  TScript script;
  TAction step;
  // Written with a trailing space, like the space-separated extension lists used for acceptance.
  step.inExt = u".wav ";
  step.outExt = outExt;
  step.cmd = {commandLine};
  script.steps.push_back(step);
  return script;
}

// How many entries ended OK.
inline size_t CountOk(const CFileList &list) {
  size_t ok = 0;
  for (size_t row = 0; row < list.Count(); ++row)
    ok += list.Item(row).Status == kStatusOK;
  return ok;
}

} // namespace tunbrix::bench
