// The temporary files of one file's run: the %t files and the intermediate
// file of a conversion in two passes. They are made empty, so that their
// names are reserved, and all removed when the file's run is over, except
// one that a program turned into the output.
#pragma once

#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

class IFileSystem;

class CRunTempFiles {
public:
  // The files go into folder (with its trailing "/"), by default the user's
  // temporary folder. The file system must outlive this object.
  explicit CRunTempFiles(IFileSystem &fs, WideString folder = {});
  // Removes what is left, also when the run was abandoned.
  ~CRunTempFiles();
  CRunTempFiles(const CRunTempFiles &) = delete;
  CRunTempFiles &operator=(const CRunTempFiles &) = delete;

  // A new empty "~tmp" file for %t; "" when none could be made.
  WideString NewTempFile();
  // The name of the intermediate file for a first pass whose output has
  // extension (blanks around it are dropped): a new empty "~cnv" file's name
  // followed by it. "" when no name could be reserved.
  WideString NewIntermediate(const WideString &extension);
  // Removes every file made so far except the one that is output.
  void RemoveAll(const WideString &output = {});

private:
  WideString Make(const WideString &prefix);

  IFileSystem &fs_;
  WideString folder_;
  std::vector<WideString> files_;
};

} // namespace tunbrix
