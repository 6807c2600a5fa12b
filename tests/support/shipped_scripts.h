// The scripts the program ships with, loaded from the built data pack the way
// the program loads them.
#pragma once

#include <memory>
#include <string_view>

#include "foundation/datapaklib.h"
#include "foundation/file_io.h"
#include "scripts/parselib.h"

namespace tunbrix::test {

class CShippedScripts {
public:
  CShippedScripts();
  const CScript &Scripts() const { return *scripts_; }
  // The script of that section; a missing one is a consistency failure.
  const TScript &Script(std::string_view section) const;
  // The default converter; a missing one is a consistency failure.
  const TScript &Converter() const;

private:
  RealFileSystem disk_;
  std::unique_ptr<CDataPak> pack_;
  std::unique_ptr<CScript> scripts_;
};

} // namespace tunbrix::test
