/*
 * Decodes and encodes the parts of ID3v2 frames. Two sorted tables are searched with lower_bound,
 * so both must stay in ascending byte order: the 2.3/2.4 frame identifiers with their version
 * marks, and the 2.2-to-2.3 identifier map. MakeFrame fills a frame record from its identifier via
 * the table index, the known item name and FrameLayout. DecodeFrame then walks the frame data with
 * one position that each Take helper moves past what it read. The flag helpers map bits per
 * version, and the unsynchronisation pair adds or drops the 0x00 after 0xFF.
 */
#include "tags/id3v2frames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/byte_order.h"
#include "tags/item_names.h"

namespace tunbrix {
namespace {

// Kept sorted by identifier; FrameTableIndex finds entries by binary search.
constexpr TID3FrameTableEntry kFrames[] = {
    {"AENC", kBothVersions}, {"APIC", kBothVersions}, {"ASPI", kOnlyVersion4},
    {"COMM", kBothVersions}, {"COMR", kBothVersions}, {"ENCR", kBothVersions},
    {"EQU2", kOnlyVersion4}, {"EQUA", kOnlyVersion3}, {"ETCO", kBothVersions},
    {"GEOB", kBothVersions}, {"GRID", kBothVersions}, {"IPLS", kOnlyVersion3},
    {"LINK", kBothVersions}, {"MCDI", kBothVersions}, {"MLLT", kBothVersions},
    {"OWNE", kBothVersions}, {"PCNT", kBothVersions}, {"POPM", kBothVersions},
    {"POSS", kBothVersions}, {"PRIV", kBothVersions}, {"RBUF", kBothVersions},
    {"RVA2", kOnlyVersion4}, {"RVAD", kOnlyVersion3}, {"RVRB", kBothVersions},
    {"SEEK", kOnlyVersion4}, {"SIGN", kOnlyVersion4}, {"SYLT", kBothVersions},
    {"SYTC", kBothVersions}, {"TALB", kBothVersions}, {"TBPM", kBothVersions},
    {"TCOM", kBothVersions}, {"TCON", kBothVersions}, {"TCOP", kBothVersions},
    {"TDAT", kOnlyVersion3}, {"TDEN", kOnlyVersion4}, {"TDLY", kBothVersions},
    {"TDOR", kOnlyVersion4}, {"TDRC", kOnlyVersion4}, {"TDRL", kOnlyVersion4},
    {"TDTG", kOnlyVersion4}, {"TENC", kBothVersions}, {"TEXT", kBothVersions},
    {"TFLT", kBothVersions}, {"TIME", kOnlyVersion3}, {"TIPL", kOnlyVersion4},
    {"TIT1", kBothVersions}, {"TIT2", kBothVersions}, {"TIT3", kBothVersions},
    {"TKEY", kBothVersions}, {"TLAN", kBothVersions}, {"TLEN", kBothVersions},
    {"TMCL", kOnlyVersion4}, {"TMED", kBothVersions}, {"TMOO", kOnlyVersion4},
    {"TOAL", kBothVersions}, {"TOFN", kBothVersions}, {"TOLY", kBothVersions},
    {"TOPE", kBothVersions}, {"TORY", kOnlyVersion3}, {"TOWN", kBothVersions},
    {"TPE1", kBothVersions}, {"TPE2", kBothVersions}, {"TPE3", kBothVersions},
    {"TPE4", kBothVersions}, {"TPOS", kBothVersions}, {"TPRO", kOnlyVersion4},
    {"TPUB", kBothVersions}, {"TRCK", kBothVersions}, {"TRDA", kOnlyVersion3},
    {"TRSN", kBothVersions}, {"TRSO", kBothVersions}, {"TSIZ", kOnlyVersion3},
    {"TSOA", kOnlyVersion4}, {"TSOP", kOnlyVersion4}, {"TSOT", kOnlyVersion4},
    {"TSRC", kBothVersions}, {"TSSE", kBothVersions}, {"TSST", kOnlyVersion4},
    {"TXXX", kBothVersions}, {"TYER", kOnlyVersion3}, {"UFID", kBothVersions},
    {"USER", kBothVersions}, {"USLT", kBothVersions}, {"WCOM", kBothVersions},
    {"WCOP", kBothVersions}, {"WOAF", kBothVersions}, {"WOAR", kBothVersions},
    {"WOAS", kBothVersions}, {"WORS", kBothVersions}, {"WPAY", kBothVersions},
    {"WPUB", kBothVersions}, {"WXXX", kBothVersions},
};

struct TID3v22Entry {
  const char *From;
  const char *To;
};

// Sorted by the 2.2 identifier for the binary search in FrameIdFromID3v22.
constexpr TID3v22Entry kFrames22[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"EQU", "EQUA"},
    {"ETC", "ETCO"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"LNK", "LINK"}, {"MCI", "MCDI"},
    {"MLL", "MLLT"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
    {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"},
    {"TCO", "TCON"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"},
    {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"},
    {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"},
    {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"},
    {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"},
    {"TSI", "TSIZ"}, {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"},
    {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"},
    {"WPB", "WPUB"}, {"WXX", "WXXX"},
};

TID3Layout Fields(std::initializer_list<TID3Field> fields) {
  // A bitset keeps no order, so the order of the list does not matter: DecodeFrame always reads
  // fields in the enum's order.
  TID3Layout layout;
  for (const TID3Field f : fields)
    layout.set(f);
  return layout;
}

// An 8-bit field up to its zero byte (or the end); pos moves past the zero.
std::string TakeTerminated(const Bytes &data, size_t &pos) {
  // pos may equal data.size(), giving an empty text. With bytes "ab", 0, "c" and pos 0 the text is
  // "ab" and pos becomes 3; without a zero, pos goes to the end.
  const auto begin = data.begin() + static_cast<ptrdiff_t>(pos);
  const auto zero = std::find(begin, data.end(), uint8_t{0});
  std::string text(begin, zero);
  pos = zero == data.end() ? data.size() : static_cast<size_t>(zero - data.begin()) + 1;
  return text;
}

WideString TakeUtf16(const Bytes &data, size_t &pos) {
  // The scan steps two bytes at a time from pos, so only a 00 00 pair on a character boundary ends
  // the text.
  size_t end = pos;
  while (end + 1 < data.size() && (data[end] != 0 || data[end + 1] != 0))
    end += 2;
  const bool terminated = end + 1 < data.size();
  // Without a terminator the text runs to the end, rounded down to whole characters, so an odd
  // last byte is dropped.
  if (!terminated) end = pos + (data.size() - pos) / 2 * 2;
  size_t i = pos;
  bool littleEndian = false;
  // A FF FE mark means little-endian, while FE FF or no mark at all means big-endian: FF FE 41 00
  // 00 00 from pos 0 gives "A" and pos 6.
  if (end - i >= 2 && data[i] == 0xFF && data[i + 1] == 0xFE) {
    littleEndian = true;
    i += 2;
  } else if (end - i >= 2 && data[i] == 0xFE && data[i + 1] == 0xFF) {
    i += 2;
  }
  WideString text;
  text.reserve((end - i) / 2);
  for (; i < end; i += 2)
    text += littleEndian ? WideChar(Le16(&data[i])) : WideChar(Be16(&data[i]));
  pos = terminated ? end + 2 : data.size();
  return text;
}

WideString TakeText(const Bytes &data, size_t &pos, int encoding) {
  // Encodings 1 and 2 share the UTF-16 reader, which picks the byte order from the mark; 0 and any
  // unknown value go through Cp1252ToWide.
  switch (encoding) {
  case 1:
  case 2: return TakeUtf16(data, pos);
  case 3: return Utf8ToWide(TakeTerminated(data, pos));
  default: return Cp1252ToWide(TakeTerminated(data, pos));
  }
}

std::string TakeFixed(const Bytes &data, size_t &pos, size_t length) {
  // Takes up to length bytes, fewer at the end of the data. pos moves over all of them while the
  // text stops at the first zero, so "en" and a zero byte give "en" and move pos by 3.
  const size_t n = std::min(length, data.size() - pos);
  std::string text(data.begin() + static_cast<ptrdiff_t>(pos),
                   data.begin() + static_cast<ptrdiff_t>(pos + n));
  pos += n;
  return text.substr(0, text.find('\0'));
}

} // namespace

TID3Layout FrameLayout(std::string_view id) {
  // TXXX and WXXX are tested before the prefix rules below, which would otherwise give them the
  // plain T or W layout.
  if (id == "TXXX" || id == "WXXX") return Fields({kFieldEncoding, kFieldDescription, kFieldText});
  if (id == "COMM" || id == "USLT")
    return Fields({kFieldEncoding, kFieldLanguage, kFieldDescription, kFieldText});
  if (id == "USER") return Fields({kFieldEncoding, kFieldLanguage, kFieldText});
  if (id == "APIC")
    return Fields(
        {kFieldEncoding, kFieldMimeType, kFieldPictureType, kFieldDescription, kFieldBinaryData});
  if (id == "GEOB")
    return Fields(
        {kFieldEncoding, kFieldMimeType, kFieldFileNameOrUrl, kFieldDescription, kFieldBinaryData});
  if (id == "LINK") return Fields({kFieldFrameId, kFieldFileNameOrUrl, kFieldText});
  // Any other T frame is text with an encoding byte; any other W frame is a bare URL, read with
  // the default encoding 0.
  if (!id.empty() && id[0] == 'T') return Fields({kFieldEncoding, kFieldText});
  if (!id.empty() && id[0] == 'W') return Fields({kFieldText});
  // An empty layout makes DecodeFrame return all defaults.
  return {};
}

void EncodeFrameFlags(const TID3FrameFlags &f, int version, uint8_t out[2]) {
  // Bits sit in different places per version: ReadOnly with Compression encodes as 10 08 for
  // version 4 and 20 80 for version 3.
  if (version >= 4) {
    out[0] = uint8_t((f.TagAlterPreservation ? 0x40 : 0) | (f.FileAlterPreservation ? 0x20 : 0) |
                     (f.ReadOnly ? 0x10 : 0));
    out[1] = uint8_t((f.GroupingIdentity ? 0x40 : 0) | (f.Compression ? 0x08 : 0) |
                     (f.Encryption ? 0x04 : 0) | (f.Unsynchronisation ? 0x02 : 0) |
                     (f.DataLengthIndicator ? 0x01 : 0));
  } else {
    // Version 3 has no bits for unsynchronisation and data length, so they are dropped.
    out[0] = uint8_t((f.TagAlterPreservation ? 0x80 : 0) | (f.FileAlterPreservation ? 0x40 : 0) |
                     (f.ReadOnly ? 0x20 : 0));
    out[1] = uint8_t((f.Compression ? 0x80 : 0) | (f.Encryption ? 0x40 : 0) |
                     (f.GroupingIdentity ? 0x20 : 0));
  }
}

TID3FrameFlags DecodeFrameFlags(uint8_t status, uint8_t format, int version) {
  // Any version below 4 is read with the version 3 bit positions; the flags version 3 lacks stay
  // false.
  TID3FrameFlags f;
  if (version >= 4) {
    f.TagAlterPreservation = status & 0x40;
    f.FileAlterPreservation = status & 0x20;
    f.ReadOnly = status & 0x10;
    f.GroupingIdentity = format & 0x40;
    f.Compression = format & 0x08;
    f.Encryption = format & 0x04;
    f.Unsynchronisation = format & 0x02;
    f.DataLengthIndicator = format & 0x01;
  } else {
    f.TagAlterPreservation = status & 0x80;
    f.FileAlterPreservation = status & 0x40;
    f.ReadOnly = status & 0x20;
    f.Compression = format & 0x80;
    f.Encryption = format & 0x40;
    f.GroupingIdentity = format & 0x20;
  }
  return f;
}

TID3Frame MakeFrame(std::string_view frameId) {
  TID3Frame frame;
  frame.FrameId = std::string(frameId);
  // TableIndex is -1 and ItemName stays empty for identifiers the tables do not know.
  frame.TableIndex = FrameTableIndex(frameId);
  if (const TKnownItem *item = KnownItemOfFrame(frameId)) frame.ItemName = item->Name;
  frame.Layout = FrameLayout(frameId);
  return frame;
}

TID3FrameTextW DecodeFrame(const TID3Frame &frame) {
  TID3FrameTextW r;
  // Compressed or encrypted Data is not the field bytes, so nothing is decoded.
  if (frame.Flags.Compression || frame.Flags.Encryption) return r;
  const Bytes &d = frame.Data;
  const TID3Layout &layout = frame.Layout;
  size_t pos = 0;
  if (layout[kFieldEncoding]) {
    // An unknown encoding byte leaves the whole frame undecoded.
    if (d.empty() || d[0] >= 4) return r;
    r.Encoding = d[pos++];
  }
  if (layout[kFieldLanguage]) r.Language = TakeFixed(d, pos, 3);
  if (layout[kFieldMimeType]) r.MimeType = TakeTerminated(d, pos);
  if (layout[kFieldFrameId]) r.LinkedFrameId = TakeFixed(d, pos, 4);
  if (layout[kFieldFileNameOrUrl]) r.FileNameOrUrl = TakeTerminated(d, pos);
  // The picture type is read only while a byte is left.
  if (layout[kFieldPictureType] && pos < d.size()) r.PictureType = d[pos++];
  // Description and text share the frame's one encoding byte; UTF-16 looks for its own byte-order
  // mark in each string.
  if (layout[kFieldDescription]) r.Description = TakeText(d, pos, r.Encoding);
  if (layout[kFieldText]) {
    r.Text = TakeText(d, pos, r.Encoding);
    // A text that ends the frame may hold more values, each behind the
    // terminator of the one before (ID3v2.4); a final terminator adds none.
    const bool endsFrame = !layout[kFieldTrailingByte] && !layout[kFieldBinaryData];
    // Each pass takes at least one byte, so the loop ends. With encoding 0, "a", 0, "b", 0 gives
    // Text "a" and MoreValues ["b"], while "a", 0, 0, "b" gives MoreValues ["", "b"].
    while (endsFrame && pos < d.size()) {
      WideString value = TakeText(d, pos, r.Encoding);
      // An empty value counts only when more bytes follow it.
      if (!value.empty() || pos < d.size()) r.MoreValues.push_back(std::move(value));
    }
  }
  if (layout[kFieldTrailingByte] && pos < d.size()) ++pos;
  if (layout[kFieldBinaryData]) {
    // BinaryData points into frame.Data, so it holds only while that frame and its data stay
    // unchanged; with nothing left it points at the end and BinaryLength is 0.
    r.BinaryData = d.data() + pos;
    r.BinaryLength = d.size() - pos;
  }
  return r;
}

int FrameTableSize() { return static_cast<int>(std::size(kFrames)); }

const TID3FrameTableEntry &FrameTableEntry(int index) { return kFrames[index]; }

int FrameTableIndex(std::string_view frameId) {
  const auto end = std::end(kFrames);
  const auto it = std::lower_bound(std::begin(kFrames), end, frameId,
                                   [](const TID3FrameTableEntry &e, std::string_view id) {
                                     return std::string_view(e.FrameId) < id;
                                   });
  // Only an exact match counts, so a prefix such as TIT gives -1.
  return it != end && it->FrameId == frameId ? static_cast<int>(it - std::begin(kFrames)) : -1;
}

std::string FrameIdFromID3v22(std::string_view frameId22) {
  const auto end = std::end(kFrames22);
  const auto it =
      std::lower_bound(std::begin(kFrames22), end, frameId22,
                       [](const TID3v22Entry &e, std::string_view id) { return e.From < id; });
  // TT2 gives TIT2; a 2.2 identifier without a mapping gives an empty string.
  return it != end && it->From == frameId22 ? it->To : "";
}

int ID3v22TableSize() { return static_cast<int>(std::size(kFrames22)); }

Bytes RemoveUnsynchronisation(const uint8_t *data, size_t size) {
  Bytes out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    // FF 00 E1 becomes FF E1; a FF 00 pair in the last two bytes is kept, as the third byte is
    // needed for the test.
    if (data[i] == 0xFF && i + 2 < size && data[i + 1] == 0 &&
        (data[i + 2] >= 0xE0 || data[i + 2] == 0))
      ++i;
  }
  return out;
}

bool Unsynchronise(Bytes &data) {
  // The same test drives counting and inserting; it needs a byte after the 0xFF, so a final 0xFF
  // is left alone.
  const auto falseSync = [&](size_t i) {
    return data[i] == 0xFF && i + 1 < data.size() && (data[i + 1] >= 0xE0 || data[i + 1] == 0);
  };
  size_t count = 0;
  for (size_t i = 0; i < data.size(); ++i)
    count += falseSync(i);
  // Counting first leaves data untouched when there is nothing to insert, and lets the copy
  // reserve its exact size: FF E0 becomes FF 00 E0, and FF 00 becomes FF 00 00.
  if (count == 0) return false;
  Bytes out;
  out.reserve(data.size() + count);
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (falseSync(i)) out.push_back(0);
  }
  data = std::move(out);
  return true;
}

} // namespace tunbrix
