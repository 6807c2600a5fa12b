// Where the result of a conversion goes and under which name, what happens
// to a file that is already there, and the names handed to the external
// programs while they run. All file access goes through the file interface.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "foundation/codepages.h"

namespace tunbrix {

class CShortPathAliases;
class CTAG;
class IFileSystem;
struct TSettings;
struct tFileFormat;

// OutExists: what to do with an output file that exists before the run.
constexpr int32_t kOutExistsProgramDecides = 0;
constexpr int32_t kOutExistsSkip = 1;
constexpr int32_t kOutExistsRename = 2;
constexpr int32_t kOutExistsDelete = 3;

// The failure messages of refused runs.
inline constexpr const char *kRefusedExists = "SKIPPED: File exists";
inline constexpr const char *kRefusedRename = "SKIPPED: Rename failed";
inline constexpr const char *kRefusedOverwrite = "SKIPPED: Overwrite failed";

// What naming and placing outputs needs for one batch. Everything is
// borrowed and must outlive the context. The settings are read at each use:
// PreserveDirStructure, OutExists and [Filenames.Saving].
struct TOutputContext {
  IFileSystem &fs;
  const TSettings &settings;
  // Gives names that survive a command line (ShortPathW).
  CShortPathAliases &aliases;
  std::mt19937 &random;
};

// The output path for a source: its folder, and its own file name with the
// extension changed to newExtension, or, with TagToFilename and a tag, the
// tag's TagFormat pattern plus newExtension; then accent folding, lower
// case, the length limit, blanks to underscores and invalid characters as
// the settings ask. A tag that holds none of the pattern's items (all
// missing or empty) names nothing: the source's own name is used, so that
// such files do not all collide on one name made of the pattern's literals.
WideString GetOutputFileNameW(const TSettings &settings, const WideString &source,
                              const WideString &newExtension, const CTAG *tag);

// The destination folder D of a batch from the destination box's text:
// empty for an empty box (or one showing its placeholder, which the caller
// passes as ""), otherwise the text with a trailing "/". An absolute D is
// created now; a relative one is created beside each source as it is used.
WideString PrepareDestination(IFileSystem &fs, const WideString &boxText);

// The names of one run's output.
struct TPlacedOutput {
  WideString output;    // %o
  WideString tmpOutput; // what the program writes to instead, when temporary names are used
  WideString shortInput;
};

// Names and places the output of a source for a step with output extension
// outExtension (empty: an in-place step) and destination D (see
// PrepareDestination). An in-place step keeps its output in place whatever
// D is: the program rewrites the source itself. Otherwise, with a D, the
// output goes into D (absolute), into D inside the source's folder
// (relative), or with PreserveDirStructure into D followed by the source's
// folder; the folders are created. secondPass: the second run of a
// conversion through an intermediate file, which gets a temporary output
// only when it is moved into D.
TPlacedOutput PlaceOutput(TOutputContext &context, const WideString &source,
                          const WideString &outExtension, const CTAG *tag,
                          const WideString &destination, bool secondPass = false);

// Creates every missing folder of path up to its last "/"; the root is
// never created. False when a folder could not be made.
bool ForceDirectories(IFileSystem &fs, const WideString &path);

// Applies OutExists before a run whose output (record.outfile) exists: skip,
// rename the old file aside, or delete it. A refused run sets the record's
// failure flag and message and returns true. The caller leaves scripts that
// modify their input alone.
bool CheckCollision(IFileSystem &fs, int32_t outExists, tFileFormat &record);

// Renames an existing file to the first free "<name>.old<n><ext>", n from 0
// up to 10000. False when none could be used; the file then stays as it was.
bool RenameAside(IFileSystem &fs, const WideString &path);

// After a command line that wrote to a temporary name: moves it to the real
// name. An existing real file is renamed aside or deleted first as OutExists
// says; with the other policies the temporary file keeps its name. Nothing
// when either name is empty or both name the same file.
void MoveTempOutput(IFileSystem &fs, int32_t outExists, const WideString &tmpOutput,
                    const WideString &output);

} // namespace tunbrix
