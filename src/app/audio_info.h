// The stream part of "info": every result of the analysis under its name,
// and the LAME tag's fields when the file has one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "analysis/audiofmtlib.h"

namespace tunbrix {

class TJsonWriter;

// The whole analysis of a file that can be read; nullptr when it cannot be
// opened or its size is unknown. The analysis reads through the file opened
// for that check, so the file is opened once.
std::unique_ptr<CAudioFmt> AnalyseReadableFile(IFileSystem &fs, const WideString &path);

// The members of the file's object: the results, then "LameTag" (an object
// or null). The caller opens the object and adds "Tag" after them.
void WriteAudioJson(TJsonWriter &json, const CAudioFmt &fmt);
// "Name: value" lines of the same, without FileName, appended to out.
void AppendAudioInfoText(std::string &out, const CAudioFmt &fmt);

// A value of the text form on one line: line breaks and the other control
// characters become "\n", "\r", "\t", "\0" or "\xHH", and the backslash
// itself "\\", so that every value reads back unambiguously.
std::string OneLine(std::string_view utf8);

// The bytes as lower-case hexadecimal digits, two a byte.
std::string HexOf(std::string_view bytes);

} // namespace tunbrix
