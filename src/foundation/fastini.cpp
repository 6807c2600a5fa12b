/*
 * Keeps an INI file as sections owning keys, in file order: Parser turns bytes into them, and
 * Serialise writes them back sorted. Lookups go through pointer indexes sorted by a
 * case-insensitive name order, built lazily and then kept valid by ordered inserts, or marked
 * stale and rebuilt. SelectSection or FindSection sets the current section, which the typed Read
 * and Write calls act on; each path that removes sections clears it so it cannot point at a freed
 * one. Numbered lists are stored as keys "n0", "n1" and so on.
 */
#include "foundation/fastini.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "foundation/assertions.h"
#include "foundation/file_io.h"
#include "foundation/file_replace.h"

namespace tunbrix {
namespace {

// Longest text kept from one parsed name or value; anything longer is cut to this many bytes.
constexpr size_t kMaxParsedLength = 1024;
// Key names up to this length are padded to a common column on saving; longer ones are written as
// they are.
constexpr size_t kMaxPaddedNameWidth = 30;

bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }
bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }
// "*" to "9" and "A" and above; "[" is taken before this is asked.
bool IsKeyStart(uint8_t c) { return (c >= 0x2A && c <= 0x39) || c >= 0x41; }
// Folds to upper case, so "_" (0x5F) sorts after letters: "aB" comes before "a_".
uint8_t FoldCase(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// Blanks at either end only survive reloading inside quotes. A tab counts as
// well as a space, or a value starting with one would lose it.
bool NeedsQuotes(std::string_view value) {
  return !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
}

bool NameLess(std::string_view a, std::string_view b) { return CompareIniNames(a, b) < 0; }

template <typename Item> void SortByName(std::vector<Item *> &items) {
  // Stable, so equal names stay in file order and a lookup finds the first.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item *a, const Item *b) { return NameLess(a->name, b->name); });
}

template <typename Item>
Item *FindByName(const std::vector<Item *> &sorted, std::string_view name) {
  auto it = std::lower_bound(
      sorted.begin(), sorted.end(), name,
      [](const Item *item, std::string_view n) { return NameLess(item->name, n); });
  // lower_bound stops at the first name not below name; only an equal one counts as found.
  return it != sorted.end() && CompareIniNames((*it)->name, name) == 0 ? *it : nullptr;
}

// Keeps a valid index valid: a new item goes after every equal name.
template <typename Item> void InsertSorted(std::vector<Item *> &sorted, Item *item) {
  auto it = std::upper_bound(sorted.begin(), sorted.end(), item, [](const Item *a, const Item *b) {
    return NameLess(a->name, b->name);
  });
  sorted.insert(it, item);
}

// ---- parsing

// Byte by byte, with two rules taken per line: a line whose first non-blank
// byte can start neither a header nor a key is skipped whole (so "#key=value"
// comments a key out), and a key without "=" never takes the next line as its
// value. A header name ends at the end of its line, so a header without "]"
// cannot swallow the lines after it.
class Parser {
public:
  Parser(const uint8_t *bytes, size_t length) : b_(bytes), n_(length) {}

  std::vector<std::unique_ptr<TIniSection>> Run() {
    size_t start = 0;
    // A byte-order mark from an editor is no part of the first line.
    if (n_ >= 3 && b_[0] == 0xEF && b_[1] == 0xBB && b_[2] == 0xBF) start = 3;
    size_t p = start;
    while (p < n_) {
      // At each line start the leading blanks are skipped and the skip rule applies; a line
      // starting with ";" is skipped here, as ";" can start neither a header nor a key.
      if (p == start || IsLineEnd(b_[p - 1])) {
        while (p < n_ && IsBlank(b_[p]))
          ++p;
        if (p == n_) break;
        if (b_[p] != '[' && !IsKeyStart(b_[p])) {
          p = LineEnd(p) + 1;
          continue;
        }
      }
      const uint8_t c = b_[p];
      // A ";" met later in a line, such as after a closing quote, drops the rest of that line.
      if (c == ';')
        p = LineEnd(p);
      else if (c == '[')
        p = Header(p);
      else if (IsKeyStart(c))
        p = Key(p);
      // Every branch returns a position this step moves past: a line end, a closing quote, or for
      // a closed header the byte after "]".
      ++p;
    }
    return std::move(sections_);
  }

private:
  size_t LineEnd(size_t p) const {
    while (p < n_ && !IsLineEnd(b_[p]))
      ++p;
    return p;
  }

  std::string Cut(size_t from, size_t to) const {
    return std::string(reinterpret_cast<const char *>(b_) + from,
                       std::min(to - from, kMaxParsedLength));
  }

  // Returns the position the main loop advances from.
  size_t Header(size_t p) {
    size_t q = p + 1;
    while (q < n_ && b_[q] != ']' && !IsLineEnd(b_[q]))
      ++q;
    sections_.push_back(std::make_unique<TIniSection>());
    sections_.back()->name = Cut(p + 1, q);
    section_ = sections_.back().get();
    // With "]" the byte after it is passed over too; without one the name runs to the line end.
    return q < n_ && b_[q] == ']' ? q + 1 : q;
  }

  size_t Key(size_t p) {
    size_t stop = p;
    while (stop < n_ && b_[stop] != '=' && !IsLineEnd(b_[stop]))
      ++stop;
    size_t nameEnd = stop;
    // Blanks and quote marks before "=" are trimmed from the name, so "Key  =" gives Key.
    while (nameEnd > p && (IsBlank(b_[nameEnd - 1]) || b_[nameEnd - 1] == '"'))
      --nameEnd;
    size_t end = stop;
    size_t valueFrom = stop, valueTo = stop;
    // A key without "=" gets an empty value and ends at its line end.
    if (stop < n_ && b_[stop] == '=') {
      valueFrom = stop + 1;
      while (valueFrom < n_ && IsBlank(b_[valueFrom]))
        ++valueFrom;
      // One opening quote is skipped; the value then runs to the next quote or the line end.
      if (valueFrom < n_ && b_[valueFrom] == '"') ++valueFrom;
      end = valueFrom;
      // A value stops at the first quote, so no value can hold one.
      while (end < n_ && b_[end] != '"' && !IsLineEnd(b_[end]))
        ++end;
      valueTo = end;
      // A closing quote keeps the blanks before it.
      if (end == n_ || b_[end] != '"')
        while (valueTo > valueFrom && IsBlank(b_[valueTo - 1]))
          --valueTo;
    }
    if (section_) {
      auto key = std::make_unique<TIniKey>();
      key->name = Cut(p, nameEnd);
      key->value = Cut(valueFrom, valueTo);
      section_->keys.push_back(std::move(key));
    }
    // For a closed quote this is the quote itself; the main loop then goes on scanning the rest of
    // that line.
    return end;
  }

  const uint8_t *b_;
  size_t n_;
  std::vector<std::unique_ptr<TIniSection>> sections_;
  TIniSection *section_ = nullptr; // keys before the first header are dropped
};

// ---- integers

int DigitValue(char c, unsigned base) {
  int d = -1;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  // A digit must be below the base, so "a" fails in decimal.
  return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

template <typename T> std::optional<T> ParseInteger(std::string_view s) {
  using U = std::make_unsigned_t<T>;
  size_t i = 0;
  // Only spaces may lead; trailing or inner blanks make the whole text fail.
  while (i < s.size() && s[i] == ' ')
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  // "$", "x" or "0x" (either case) after the sign switch to hexadecimal: "-$10" gives -16.
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A text with no digits, such as "" or "0x", is no number.
  if (i == s.size()) return std::nullopt;
  const unsigned base = hex ? 16 : 10;
  // Decimal allows one more on the negative side, so int32 takes -2147483648; hex takes the full
  // unsigned range and wraps, so "$FFFFFFFF" gives -1.
  const U limit = hex ? std::numeric_limits<U>::max()
                      : static_cast<U>(static_cast<U>(std::numeric_limits<T>::max()) + negative);
  U magnitude = 0;
  for (; i < s.size(); ++i) {
    const int d = DigitValue(s[i], base);
    // Rejects before overflowing: for int32 at 214748364, digit 7 passes (2147483647) but 8 fails,
    // since (2147483647 - 8) / 10 is 214748363.
    if (d < 0 || magnitude > (limit - static_cast<U>(d)) / base) return std::nullopt;
    magnitude = static_cast<U>(magnitude * base + static_cast<U>(d));
  }
  // Negating in the unsigned type avoids signed overflow for the lowest value.
  return static_cast<T>(negative ? static_cast<U>(U(0) - magnitude) : magnitude);
}

} // namespace

// Bytes are compared unsigned after folding a-z up; a name that is a prefix of the other sorts
// first, e.g. "ab" before "ABC".
int CompareIniNames(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t ca = FoldCase(static_cast<uint8_t>(a[i]));
    const uint8_t cb = FoldCase(static_cast<uint8_t>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::optional<int32_t> IniStrToInt(std::string_view text) { return ParseInteger<int32_t>(text); }
std::optional<int64_t> IniStrToInt64(std::string_view text) { return ParseInteger<int64_t>(text); }

TFastini::~TFastini() = default;

// ---- loading and saving

bool TFastini::LoadFromFile(IFileSystem &fs, const WideString &path, const DebugLog &log) {
  // A read that throws is logged and treated as a failed read.
  const std::optional<Bytes> bytes =
      Guarded("TFastini::LoadFromFile", log, std::nullopt, [&] { return ReadWholeFile(fs, path); });
  // A missing or empty file leaves the store unchanged and reports failure.
  if (!bytes || bytes->empty()) return false;
  return LoadFromBuffer(bytes->data(), bytes->size());
}

bool TFastini::LoadFromFile(const WideString &path, const DebugLog &log) {
  RealFileSystem fs;
  return LoadFromFile(fs, path, log);
}

bool TFastini::LoadFromBuffer(const void *bytes, size_t length) {
  if (!bytes || length == 0) return false;
  // Parsing runs before the old contents are dropped, so a throw here leaves the store as it was.
  auto parsed = Parser(static_cast<const uint8_t *>(bytes), length).Run();
  DeleteAllUnits();
  sections_ = std::move(parsed);
  return true;
}

bool TFastini::SaveToFile(IFileSystem &fs, const WideString &path) {
  const std::string text = Serialise();
  const bool written = ReplaceFileContents(fs, path, u".ini~", [&](IFile &file) {
    // An empty text writes nothing and still counts as written.
    return text.empty() || file.Write(text.data(), text.size());
  });
  // A store with no sections reports failure even when the file was written.
  return written && !sections_.empty();
}

bool TFastini::SaveToFile(const WideString &path) {
  RealFileSystem fs;
  return SaveToFile(fs, path);
}

std::string TFastini::Serialise() {
  // Sections are written in index order, not file order, with keys sorted within each.
  BuildSectionIndex();
  const size_t count = sections_.size();
  std::vector<size_t> widths(count);
  size_t size = 0;
  for (size_t s = 0; s < count; ++s) {
    TB_CHECK(s < sortedSections_.size() && sortedSections_[s], "section = " + std::to_string(s));
    TIniSection &section = *sortedSections_[s];
    BuildKeyIndex(section);
    size += section.name.size() + 4 + 2; // "[" name "]" CR LF ... CR LF
    // Pad width is the longest key name capped at 30, so names "a" and "long" give 4 and "a" is
    // written as "a    = 1".
    for (const TIniKey *key : section.sortedKeys)
      widths[s] = std::max(widths[s], std::min(key->name.size(), kMaxPaddedNameWidth));
    // Each key line: name or padded width, " = ", value, two quotes when needed, CR LF.
    for (const TIniKey *key : section.sortedKeys)
      size += std::max(key->name.size(), widths[s]) + 3 + key->value.size() +
              (NeedsQuotes(key->value) ? 2 : 0) + 2;
  }

  std::string out;
  out.reserve(size);
  for (size_t s = 0; s < count; ++s) {
    const TIniSection &section = *sortedSections_[s];
    const size_t keyCount = section.sortedKeys.size();
    const auto where = [&](int step, size_t k) {
      return "{" + std::to_string(step) + "} section=" + std::to_string(s) + "/" +
             std::to_string(count) + " key=" + std::to_string(k) + "/" + std::to_string(keyCount) +
             " pos=" + std::to_string(out.size()) + "/" + std::to_string(size);
    };
    out += '[';
    out += section.name;
    out += "]\r\n";
    // These checks confirm the size worked out above is never passed; a mismatch throws with the
    // step and positions.
    TB_CHECK(out.size() <= size, where(1, 0));
    for (size_t k = 0; k < keyCount; ++k) {
      const TIniKey &key = *section.sortedKeys[k];
      out += key.name;
      if (key.name.size() < widths[s]) out.append(widths[s] - key.name.size(), ' ');
      TB_CHECK(out.size() <= size, where(2, k));
      // Quotes only when the value starts or ends with a blank, which the parser would otherwise
      // trim.
      const bool quoted = NeedsQuotes(key.value);
      out += " = ";
      if (quoted) out += '"';
      out += key.value;
      if (quoted) out += '"';
      out += "\r\n";
      TB_CHECK(out.size() <= size, where(3, k));
    }
    out += "\r\n";
    TB_CHECK(out.size() <= size, where(4, keyCount));
  }
  return out;
}

// ---- store

void TFastini::DeleteAllUnits() {
  for (auto &section : sections_) {
    section->sortedKeys.clear();
    section->keys.clear();
    TB_CHECK(section->KeyCount() == 0,
             "TFastini.DeleteAllUnits: NumKeys = " + std::to_string(section->KeyCount()));
  }
  sections_.clear();
  sortedSections_.clear();
  indexValid_ = false;
  // The current section would dangle once the sections are freed.
  current_ = nullptr;
  TB_CHECK(SectionCount() == 0,
           "TFastini.DeleteAllUnits: NumSections = " + std::to_string(SectionCount()));
}

void TFastini::DeleteSection(TIniSection *section) {
  TB_CHECK(section != nullptr, "TFastini.DeleteSection: U = nil");
  auto it = std::find_if(sections_.begin(), sections_.end(),
                         [section](const auto &owned) { return owned.get() == section; });
  // A section that this store does not hold.
  TB_CHECK(it != sections_.end(), "TFastini.DeleteSection: U^.prev = nil");
  current_ = nullptr;
  // A stale index is left stale and rebuilt on the next lookup.
  if (indexValid_) std::erase(sortedSections_, section);
  sections_.erase(it);
  TB_CHECK(!indexValid_ || sortedSections_.size() == sections_.size(),
           "TFastini.DeleteSection: NumSections = " + std::to_string(SectionCount()));
}

void TFastini::EraseSection(std::string_view name) {
  if (TIniSection *section = Lookup(name)) DeleteSection(section);
  // Cleared even when no section had that name.
  current_ = nullptr;
}

// Names come in file order, not sorted, and duplicates are all listed.
void TFastini::ReadSectionNames(std::vector<std::string> &list) {
  list.clear();
  for (const auto &section : sections_)
    list.push_back(section->name);
}

// The list alternates name and value, in sorted key order.
void TFastini::ReadSectionPairs(std::string_view section, std::vector<std::string> &list) {
  list.clear();
  TIniSection *found = Lookup(section);
  if (!found) return;
  BuildKeyIndex(*found);
  for (const TIniKey *key : found->sortedKeys) {
    list.push_back(key->name);
    list.push_back(key->value);
  }
}

bool TFastini::SelectSection(std::string_view name) {
  current_ = Lookup(name);
  // A missing section is created at the end, so this always succeeds.
  if (!current_) current_ = AddSection(std::string(name));
  return true;
}

bool TFastini::FindSection(std::string_view name) {
  // Unlike SelectSection, a missing name creates nothing and leaves no current section.
  current_ = Lookup(name);
  return current_ != nullptr;
}

void TFastini::BuildSectionIndex() {
  // Only this full rebuild sorts; AddSection and DeleteSection keep a built index in step.
  if (indexValid_) return;
  sortedSections_.clear();
  sortedSections_.reserve(sections_.size());
  for (const auto &section : sections_)
    sortedSections_.push_back(section.get());
  SortByName(sortedSections_);
  indexValid_ = true;
}

void TFastini::BuildKeyIndex(TIniSection &section) {
  if (section.keyIndexValid) return;
  section.sortedKeys.clear();
  section.sortedKeys.reserve(section.keys.size());
  for (const auto &key : section.keys)
    section.sortedKeys.push_back(key.get());
  SortByName(section.sortedKeys);
  section.keyIndexValid = true;
}

TIniSection *TFastini::Lookup(std::string_view name) {
  BuildSectionIndex();
  return FindByName(sortedSections_, name);
}

TIniSection *TFastini::AddSection(std::string name) {
  sections_.push_back(std::make_unique<TIniSection>());
  TIniSection *section = sections_.back().get();
  section->name = std::move(name);
  // A stale index is not patched; it is rebuilt whole on the next lookup.
  if (indexValid_) InsertSorted(sortedSections_, section);
  return section;
}

const TIniKey *TFastini::FindKey(std::string_view key) {
  // Without a selected section every read gives its default.
  if (!current_) return nullptr;
  BuildKeyIndex(*current_);
  return FindByName(current_->sortedKeys, key);
}

void TFastini::SetValue(std::string_view key, std::string value) {
  if (!current_) return;
  BuildKeyIndex(*current_);
  // With duplicate names only the first in file order is changed.
  if (TIniKey *found = FindByName(current_->sortedKeys, key)) {
    found->value = std::move(value);
    return;
  }
  current_->keys.push_back(std::make_unique<TIniKey>(TIniKey{std::string(key), std::move(value)}));
  // The index was built just above, so an ordered insert keeps it valid.
  InsertSorted(current_->sortedKeys, current_->keys.back().get());
}

// ---- typed access

bool TFastini::ReadBool(std::string_view key, bool defaultValue) {
  const TIniKey *found = FindKey(key);
  if (!found) return defaultValue;
  // Case matters and only these three count: "true" or "yes" reads as false.
  return found->value == "1" || found->value == "Y" || found->value == "TRUE";
}

int32_t TFastini::ReadInteger(std::string_view key, int32_t defaultValue) {
  const TIniKey *found = FindKey(key);
  // An unparsable value, like "12abc", gives the default, the same as a missing key.
  return found ? IniStrToInt(found->value).value_or(defaultValue) : defaultValue;
}

int64_t TFastini::ReadInt64(std::string_view key, int64_t defaultValue) {
  const TIniKey *found = FindKey(key);
  return found ? IniStrToInt64(found->value).value_or(defaultValue) : defaultValue;
}

std::string TFastini::ReadString(std::string_view key, std::string_view defaultValue) {
  const TIniKey *found = FindKey(key);
  return std::string(found ? std::string_view(found->value) : defaultValue);
}

WideString TFastini::ReadWideString(std::string_view key, const WideString &defaultValue) {
  const TIniKey *found = FindKey(key);
  // Values are stored as UTF-8 and widened on reading.
  return found ? Utf8ToWide(found->value) : defaultValue;
}

// Writes "1" or "0", both read back as such by ReadBool.
void TFastini::WriteBool(std::string_view key, bool value) { SetValue(key, value ? "1" : "0"); }
void TFastini::WriteInteger(std::string_view key, int32_t value) {
  SetValue(key, std::to_string(value));
}
void TFastini::WriteInt64(std::string_view key, int64_t value) {
  SetValue(key, std::to_string(value));
}
void TFastini::WriteString(std::string_view key, std::string_view value) {
  SetValue(key, std::string(value));
}
void TFastini::WriteWideString(std::string_view key, const WideString &value) {
  SetValue(key, WideToUtf8(value));
}

// ---- numbered lists

void TFastini::WriteWideStringList(std::string_view section, const std::vector<WideString> &list) {
  SelectSection(section);
  TIniSection &target = *current_;
  // All the section's old keys are replaced, whatever their names.
  target.keys.clear();
  target.sortedKeys.clear();
  // The key index is emptied and marked stale, so the next lookup rebuilds it from the new keys.
  target.keyIndexValid = false;
  // One digit width for the whole list, so that text order is list order.
  const size_t width = list.size() <= 10 ? 0 : std::to_string(list.size()).size();
  for (size_t i = 0; i < list.size(); ++i) {
    std::string index = std::to_string(i);
    if (index.size() < width) index.insert(0, width - index.size(), '0');
    target.keys.push_back(std::make_unique<TIniKey>(TIniKey{"n" + index, WideToUtf8(list[i])}));
  }
}

void TFastini::ReadWideStringList(std::string_view section, std::vector<WideString> &list) {
  list.clear();
  TIniSection *found = Lookup(section);
  if (!found) return;
  // Keys come in name order, so list order rests on the padded indexes; every key of the section
  // is taken, whatever its name.
  BuildKeyIndex(*found);
  for (const TIniKey *key : found->sortedKeys)
    list.push_back(Utf8ToWide(key->value));
}

} // namespace tunbrix
