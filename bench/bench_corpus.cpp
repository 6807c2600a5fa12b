/*
 * Builds the benchmark corpora by running external encoders on one WAV source that sox makes, then
 * copying the encoder outputs into many numbered files, each with its own tag written by CTAG.
 * CorpusFormats holds one command template per encoder setting; MakeCorpus fills in "%in" and
 * "%out" through Expand, runs every template through Run, then copies the outputs in turn and tags
 * each copy through TagCopy. MakeTaggedCorpus makes the source first and splits a file count over
 * the non-WAV formats. FillTypicalEntry and MakeTempDirectory supply synthetic list entries and
 * fresh working folders.
 */
#include "bench_corpus.h"

#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "filelist/tunbrix_types.h"
#include "foundation/file_io.h"
#include "tags/taglib.h"

namespace tunbrix::bench {
namespace stdfs = std::filesystem;
namespace {

// Only arguments that are exactly "%in" or "%out" are replaced; for example, "ARTIST=Artist"
// passes through unchanged. argv is taken by value, so the templates stay untouched.
std::vector<std::string> Expand(std::vector<std::string> argv, const stdfs::path &in,
                                const stdfs::path &out) {
  for (auto &a : argv)
    a = a == "%in" ? in.string() : a == "%out" ? out.string() : a;
  return argv;
}

// A tag of its own for copy number i, of a different size for each.
bool TagCopy(IFileSystem &fs, const WideString &path, uint8_t formats, int i) {
  // With no tag formats, the copy is left exactly as the encoder made it.
  if (formats == 0) return true;
  CTAG tag;
  tag.SetItem("Title", FromNativePath("Copy " + std::to_string(i)));
  // The artist's length cycles through 40 sizes: i = 43 gives "aaa Artist".
  tag.SetItem("Artist", FromNativePath(std::string(size_t(i % 40), 'a') + " Artist"));
  // The album changes every ten copies (i = 0..9 give "Album 0"), and the track runs from 1 to 20.
  tag.SetItem("Album", FromNativePath("Album " + std::to_string(i / 10)));
  tag.SetItem("Track", FromNativePath(std::to_string(i % 20 + 1)));
  return tag.WriteTags(fs, path, formats) == kTagDone;
}

} // namespace

std::vector<TCorpusFormat> CorpusFormats() {
  const std::vector<std::string> lame = {"lame", "--silent"};
  // lame takes its input and its output as the last two positional arguments, after the options.
  auto withLame = [&](std::vector<std::string> args) {
    args.insert(args.begin(), lame.begin(), lame.end());
    args.push_back("%in");
    args.push_back("%out");
    return args;
  };
  // The number of encodings sets how many distinct sources MakeCorpus cycles through: ten for MPEG
  // and one for Musepack.
  return {
      {"MPEG audio",
       ".mp3",
       {withLame({"-b", "128"}), withLame({"-b", "320"}), withLame({"-V", "0"}),
        withLame({"-V", "5"}), withLame({"--abr", "96"}), withLame({"-t", "-b", "128"}),
        withLame({"-m", "m", "-b", "64"}), withLame({"--resample", "22.05", "-b", "64"}),
        withLame({"--resample", "8", "-b", "8"}),
        withLame({"-b", "192", "--add-id3v2", "--tt", "Title", "--ta", "Artist"})},
       kTagID3v1 | kTagID3v2},
      {"FLAC",
       ".flac",
       {{"flac", "--silent", "-5", "-o", "%out", "%in"},
        {"flac", "--silent", "-8", "-T", "ARTIST=Artist", "-T", "TITLE=Title", "-o", "%out",
         "%in"}},
       kTagVorbis},
      {"Ogg Vorbis",
       ".ogg",
       {{"oggenc", "--quiet", "-q", "3", "-o", "%out", "%in"},
        {"oggenc", "--quiet", "-q", "6", "-c", "ARTIST=Artist", "-o", "%out", "%in"},
        {"oggenc", "--quiet", "-q", "4", "-c", "ARTIST=Artist", "-c", "TITLE=Title", "-c",
         "ALBUM=Album", "-c", "TRACKNUMBER=3", "-o", "%out", "%in"}},
       0},
      {"Ogg Opus",
       ".opus",
       {{"opusenc", "--quiet", "--bitrate", "96", "%in", "%out"},
        {"opusenc", "--quiet", "--bitrate", "160", "--artist", "Artist", "--title", "Title", "%in",
         "%out"}},
       kTagVorbis},
      {"WavPack",
       ".wv",
       {{"wavpack", "-q", "-y", "%in", "-o", "%out"},
        {"wavpack", "-q", "-y", "-h", "%in", "-o", "%out"}},
       kTagAPE},
      {"Musepack", ".mpc", {{"mpcenc", "--silent", "--overwrite", "%in", "%out"}}, kTagAPE},
      {"RIFF WAVE", ".wav", {{"sox", "%in", "-b", "24", "%out"}, {"sox", "%in", "%out"}}, 0},
  };
}

bool MakeSourceWave(const stdfs::path &wav) {
  // -n uses no input file; synth makes 2 s of pink noise at volume 0.3, and -R asks sox for
  // repeatable output.
  return Run({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "2",
              "pinknoise", "vol", "0.3"});
}

std::vector<WideString> MakeCorpus(const TCorpusFormat &format, const stdfs::path &dir,
                                   const stdfs::path &wav, int count) {
  std::vector<stdfs::path> sources;
  for (const auto &encoding : format.encodings) {
    // The sources are named by their index: src0, src1 and so on.
    const auto out = dir / ("src" + std::to_string(sources.size()) + format.extension);
    if (!Run(Expand(encoding, wav, out))) {
      // The first encoder that fails ends the whole corpus with an empty result.
      std::fprintf(stderr, "bench: %s failed\n", encoding.front().c_str());
      return {};
    }
    sources.push_back(out);
  }
  std::vector<WideString> files;
  RealFileSystem fs;
  for (int i = 0; i < count; ++i) {
    char name[32];
    // The zero padding to five digits keeps the names in numeric order: i = 7 gives "f00007.mp3".
    std::snprintf(name, sizeof name, "f%05d%s", i, format.extension);
    const auto path = dir / name;
    std::error_code ec;
    // Copy i comes from source i mod the number of sources, so with two FLAC sources the even
    // copies come from src0 and the odd ones from src1. Because the options are the defaults, an
    // existing target is an error.
    if (!stdfs::copy_file(sources[size_t(i) % sources.size()], path, ec)) return {};
    files.push_back(FromNativePath(path.string()));
    if (!TagCopy(fs, files.back(), format.copyTags, i)) {
      std::fprintf(stderr, "bench: could not tag %s\n", path.c_str());
      return {};
    }
  }
  return files;
}

std::vector<std::string> MakeTaggedCorpus(const stdfs::path &dir, int count) {
  const auto wav = dir / "source.wav";
  if (!MakeSourceWave(wav)) {
    std::fprintf(stderr, "bench: sox could not make the source (is sox installed?)\n");
    return {};
  }
  std::vector<TCorpusFormat> formats = CorpusFormats();
  // WAV is dropped because its copies get no tag of their own (copyTags 0).
  std::erase_if(formats, [](const auto &f) { return std::string(f.extension) == ".wav"; });
  std::vector<std::string> paths;
  for (size_t i = 0; i < formats.size(); ++i) {
    // This splits count as evenly as possible, and the shares always add up to count: 10000 over
    // six formats gives 1666, 1667, 1667, 1666, 1667, 1667.
    const int n =
        int((i + 1) * size_t(count) / formats.size() - i * size_t(count) / formats.size());
    // Skipping the leading dot turns ".mp3" into the folder name "mp3".
    const auto formatDir = dir / (formats[i].extension + 1);
    stdfs::create_directory(formatDir);
    const auto files = MakeCorpus(formats[i], formatDir, wav, n);
    // Any one format that fails empties the whole result.
    if (files.empty()) return {};
    for (const auto &f : files)
      paths.push_back(ToNativePath(f));
  }
  return paths;
}

void FillTypicalEntry(CFileListItem &e, size_t i) {
  const std::string n = std::to_string(i);
  e.Status = kStatusOK;
  // The processing times spread over 2000 to 2999 ms.
  e.ProcessTimeMs = 2000 + int64_t(i % 1000);
  e.SpeedFactor = 95.5;
  CFileListItemInfo &s = e.Source;
  // The paths spread over 300 artist folders and 30 album names, so the names differ from entry to
  // entry.
  s.FileName =
      FromNativePath("/home/user/Music/Artist " + std::to_string(i % 300) + "/Album " +
                     std::to_string(i % 30) + "/" + n + " - Track title number " + n + ".flac");
  s.FileSize = 30000000 + int64_t(i);
  s.Attributes = 0x20;
  s.LastWriteTime = 133000000000000000ull + i;
  s.FormatText = u"FLAC";
  s.Encoder = u"reference libFLAC 1.4.2 20221022";
  s.TrackGain = u"-7.32 dB";
  s.AlbumGain = u"-6.90 dB";
  s.TagSummary = u"Vorbis";
  s.LengthMs = 245000;
  s.SampleRate = 44100;
  s.Channels = 2;
  s.BitsPerSample = 16;
  s.Bitrate = 980000;
  s.TagItems = {{"TITLE", FromNativePath("Track title number " + n)},
                {"ARTIST", FromNativePath("Artist " + std::to_string(i % 300))},
                {"ALBUM", FromNativePath("Album " + std::to_string(i % 30))},
                {"TRACKNUMBER", FromNativePath(std::to_string(i % 20 + 1))},
                {"DATE", u"2019"},
                {"GENRE", u"Rock"}};
  // The output starts as a copy of the source facts and tags, and only the fields below are
  // changed.
  e.Output = s;
  e.Output.FileName =
      FromNativePath("/home/user/Converted/" + n + " - Track title number " + n + ".mp3");
  e.Output.FormatText = u"MPEG 1.0 Layer 3";
  e.Output.Encoder = u"LAME3.100";
  e.Output.TagSummary = u"ID3v1.1, v2.3.0";
  e.Output.FileSize = 5000000;
  e.Output.Bitrate = 192000;
}

stdfs::path MakeTempDirectory(const std::string &name) {
  // mkdtemp replaces the trailing XXXXXX in the buffer itself and creates the folder, so the
  // changed pattern is the path returned.
  std::string pattern = (stdfs::temp_directory_path() / (name + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

} // namespace tunbrix::bench
