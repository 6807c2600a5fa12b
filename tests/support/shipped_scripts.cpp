/*
 * The constructor opens tunbrix.dat in the build tree through the real file system, gives that
 * pack to the script loader and loads tunbrix_script.ini from it. Lookups stop with a consistency
 * failure instead of returning null.
 */
#include "support/shipped_scripts.h"

#include "foundation/assertions.h"
#include "support/test_support.h"

namespace tunbrix::test {

// pack_ uses disk_, so the members must stay declared in this order: disk_, then pack_, then
// scripts_.
CShippedScripts::CShippedScripts()
    : pack_(std::make_unique<CDataPak>(disk_, W((BinaryDir() / "tunbrix.dat").string()))),
      scripts_(std::make_unique<CScript>(pack_.get())) {
  scripts_->LoadScripts(u"tunbrix_script.ini");
}

const TScript &CShippedScripts::Script(std::string_view section) const {
  const TScript *script = scripts_->FindScript(section);
  TB_CHECK(script, "no such shipped script");
  return *script;
}

const TScript &CShippedScripts::Converter() const {
  TB_CHECK(scripts_->DefaultConverter(), "no shipped default converter");
  return *scripts_->DefaultConverter();
}

} // namespace tunbrix::test
