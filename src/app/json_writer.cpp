/*
 * Builds one JSON document as text in text_, tracking the open containers on a stack. Every value
 * first goes through BeforeValue: inside an object it uses up the pending key, and inside an array
 * it starts a new indented line. When the outermost value closes, Finish adds the final line end
 * and refuses further values. Strings go through AppendJsonQuoted, which copies runs of plain
 * ASCII at once, escapes quotes, backslashes and control bytes, passes well-formed multi-byte
 * UTF-8 through unchanged, and replaces each ill-formed byte with U+FFFD.
 */
#include "app/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/assertions.h"

namespace tunbrix {
namespace {

// A position past the end counts as out of range, so a sequence cut short by the end of the text
// makes SequenceLength return 0 instead of reading beyond it.
bool InRange(std::string_view text, size_t at, unsigned char low, unsigned char high) {
  if (at >= text.size()) return false;
  const auto byte = static_cast<unsigned char>(text[at]);
  return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 sequence at `at`, 0 when there is none:
// no overlong forms, no surrogates, nothing above U+10FFFF.
size_t SequenceLength(std::string_view text, size_t at) {
  // Callers only ask for positions below text.size().
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  unsigned char low = 0x80, high = 0xBF;
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  else
    return 0;
  // Narrowing the second byte's range rules out overlong three- and four-byte forms (E0 needs
  // A0..BF, F0 needs 90..BF), surrogates (ED only up to 9F) and code points above U+10FFFF (F4
  // only up to 8F); for example ED A0 80, which would be U+D800, gives 0.
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (!InRange(text, at + 1, low, high)) return 0;
  for (size_t i = 2; i < length; ++i)
    if (!InRange(text, at + i, 0x80, 0xBF)) return 0;
  return length;
}

void AppendEscaped(std::string &out, unsigned char c) {
  switch (c) {
  case '"': out += "\\\""; return;
  case '\\': out += "\\\\"; return;
  case '\b': out += "\\b"; return;
  case '\f': out += "\\f"; return;
  case '\n': out += "\\n"; return;
  case '\r': out += "\\r"; return;
  case '\t': out += "\\t"; return;
  }
  if (c < 0x20 || c == 0x7F) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
    out += buffer;
  } else {
    out += static_cast<char>(c);
  }
}

// Bytes that stand for themselves inside a string literal.
constexpr std::array<bool, 256> kPlain = [] {
  // Plain means printable ASCII 0x20..0x7E except quote and backslash; every other byte takes the
  // slow path.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c)
    plain[size_t(c)] = c != '"' && c != '\\';
  return plain;
}();

size_t PlainLength(std::string_view text, size_t from) {
  size_t end = from;
  while (end < text.size() && kPlain[static_cast<unsigned char>(text[end])])
    ++end;
  return end - from;
}

// Appends the literal, then suffix. Most texts are short and plain ASCII
// throughout: they are copied and checked in one pass and go in with a
// single append.
void AppendJsonQuoted(std::string &out, std::string_view utf8, std::string_view suffix = {}) {
  char quoted[128];
  // The fast path needs the text, both quotes and the suffix to fit in 128 bytes. If any byte
  // turns out not to be plain, the half-filled buffer is dropped and the slow path starts again
  // from the beginning.
  if (utf8.size() + 2 + suffix.size() <= sizeof quoted) {
    bool plain = true;
    for (size_t i = 0; i < utf8.size(); ++i) {
      quoted[i + 1] = utf8[i];
      plain &= kPlain[static_cast<unsigned char>(utf8[i])];
    }
    if (plain) {
      quoted[0] = quoted[utf8.size() + 1] = '"';
      std::copy(suffix.begin(), suffix.end(), quoted + utf8.size() + 2);
      out.append(quoted, utf8.size() + 2 + suffix.size());
      return;
    }
  }
  // The loop alternates between a run of plain bytes, appended in one go, and one non-plain unit.
  // Each invalid byte gives its own U+FFFD, so two bad bytes give two replacements. Escapable
  // ASCII is escaped, and a valid multi-byte sequence is copied as it is.
  size_t at = PlainLength(utf8, 0);
  out += '"';
  out.append(utf8.data(), at);
  while (at < utf8.size()) {
    const size_t length = SequenceLength(utf8, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else if (length == 1) {
      AppendEscaped(out, static_cast<unsigned char>(utf8[at++]));
    } else {
      out.append(utf8.data() + at, length);
      at += length;
    }
    const size_t plain = PlainLength(utf8, at);
    out.append(utf8.data() + at, plain);
    at += plain;
  }
  out += '"';
  out += suffix;
}

} // namespace

std::string JsonQuote(std::string_view utf8) {
  std::string out;
  AppendJsonQuoted(out, utf8);
  return out;
}

// With a comma and 3 open levels, the substring is ",\n" followed by 6 spaces. Without a comma it
// starts at offset 1, so only "\n" and the spaces are taken. When the indent is longer than
// kBreak's run of spaces, the spaces are appended separately.
void TJsonWriter::NewLine(bool comma) {
  // The separator, the line end and the indent in one append.
  static constexpr std::string_view kBreak =
      ",\n                                                                ";
  const size_t from = comma ? 0 : 1, indent = 2 * levels_.size();
  if (from + 2 + indent <= kBreak.size()) {
    text_.append(kBreak.substr(from, 2 - from + indent));
  } else {
    text_.append(kBreak.substr(from, 2 - from));
    text_.append(indent, ' ');
  }
}

// Inside an object, Key has already written the line break and the ": ", so the value follows
// directly. A top-level value has nothing before it.
void TJsonWriter::BeforeValue() {
  TB_CHECK(!done_, "TJsonWriter: value after the document");
  if (levels_.empty()) return;
  if (levels_.back().frame == Frame::Object) {
    TB_CHECK(keyPending_, "TJsonWriter: object member without key");
    keyPending_ = false;
    return;
  }
  NextItem();
}

// The first item of a container gets no comma; every later one does.
void TJsonWriter::NextItem() {
  TLevel &level = levels_.back();
  NewLine(level.hasItems);
  level.hasItems = true;
}

void TJsonWriter::Open(Frame frame, char bracket) {
  BeforeValue();
  text_ += bracket;
  levels_.push_back({frame});
}

// An empty container closes right after its bracket, as "[]" or "{}". A non-empty one puts the
// closing bracket on its own line at the parent's indent, because the level is popped before
// NewLine.
void TJsonWriter::Close(Frame frame, char bracket) {
  TB_CHECK(!levels_.empty() && levels_.back().frame == frame, "TJsonWriter: unbalanced close");
  TB_CHECK(!keyPending_, "TJsonWriter: key without value");
  const bool hadItems = levels_.back().hasItems;
  levels_.pop_back();
  if (hadItems) NewLine(false);
  text_ += bracket;
  if (levels_.empty()) Finish();
}

TJsonWriter &TJsonWriter::BeginObject() {
  Open(Frame::Object, '{');
  return *this;
}

TJsonWriter &TJsonWriter::EndObject() {
  Close(Frame::Object, '}');
  return *this;
}

TJsonWriter &TJsonWriter::BeginArray() {
  Open(Frame::Array, '[');
  return *this;
}

TJsonWriter &TJsonWriter::EndArray() {
  Close(Frame::Array, ']');
  return *this;
}

// Two keys in a row fail this check, just as a key inside an array or at top level does.
TJsonWriter &TJsonWriter::Key(std::string_view name) {
  TB_CHECK(!levels_.empty() && levels_.back().frame == Frame::Object && !keyPending_,
           "TJsonWriter: key outside an object");
  NextItem();
  AppendJsonQuoted(text_, name, ": ");
  keyPending_ = true;
  return *this;
}

void TJsonWriter::Finish() {
  done_ = true;
  text_ += '\n';
}

void TJsonWriter::Scalar(std::string_view literal) {
  BeforeValue();
  text_ += literal;
  if (levels_.empty()) Finish();
}

TJsonWriter &TJsonWriter::String(std::string_view utf8) {
  BeforeValue();
  AppendJsonQuoted(text_, utf8);
  if (levels_.empty()) Finish();
  return *this;
}

TJsonWriter &TJsonWriter::Int(int64_t value) {
  char text[24];
  // 24 bytes hold any int64_t, whose longest form, the minimum, takes 20 characters.
  Scalar({text, std::to_chars(text, text + sizeof text, value).ptr});
  return *this;
}

TJsonWriter &TJsonWriter::Double(double value) {
  // JSON has no NaN or infinity, so those become null.
  if (!std::isfinite(value)) return Null();
  char text[32];
  Scalar({text, std::to_chars(text, text + sizeof text, value).ptr});
  return *this;
}

TJsonWriter &TJsonWriter::Bool(bool value) {
  Scalar(value ? "true" : "false");
  return *this;
}

TJsonWriter &TJsonWriter::Null() {
  Scalar("null");
  return *this;
}

TJsonWriter &TJsonWriter::StringArray(const std::vector<std::string> &items) {
  BeginArray();
  for (const std::string &item : items)
    String(item);
  return EndArray();
}

std::string TJsonWriter::Text() const {
  // Once ClearPending has been called, the text holds only what was written after it.
  TB_CHECK(done_, "TJsonWriter: document not finished");
  return text_;
}

} // namespace tunbrix
