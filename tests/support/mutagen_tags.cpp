/*
 * Each helper runs a short Python program with /usr/bin/python3 through RunTool, with the file as
 * sys.argv[1] and any assignments as sys.argv[2]. The readers print sorted key=value lines that
 * KeyValueLines turns back into a map. A non-zero exit is recorded as a test failure.
 */
#include "support/mutagen_tags.h"

#include "support/test_support.h"

namespace tunbrix::test {

std::map<std::string, std::string> MutagenTags(const std::filesystem::path &file) {
  // "or {}" makes a file without tags print nothing, so the map comes back empty.
  const char *code = "import sys, mutagen\n"
                     "f = mutagen.File(sys.argv[1], easy=True)\n"
                     "for k, v in sorted((f.tags or {}).items()):\n"
                     "    print('%s=%s' % (k.lower(), '|'.join(v)))\n";
  return KeyValueLines(RunTool({"/usr/bin/python3", "-c", code, file.string()}));
}

void MutagenSet(const std::filesystem::path &file, const std::string &assignments) {
  // Assignments are split on ';' and then at the first '=', so a value may contain '=' but not
  // ';', and a pair without '=' makes the script fail.
  const char *code = "import sys, mutagen\n"
                     "f = mutagen.File(sys.argv[1], easy=True)\n"
                     "if f.tags is None: f.add_tags()\n"
                     "for a in sys.argv[2].split(';'):\n"
                     "    k, v = a.split('=', 1)\n"
                     "    f[k] = v\n"
                     "f.save()\n";
  RunTool({"/usr/bin/python3", "-c", code, file.string(), assignments});
}

std::map<std::string, std::string> MutagenApe(const std::filesystem::path &file) {
  // Each value is printed as Python's str of the APE value, with no joining of list items.
  const char *code = "import sys\nfrom mutagen.apev2 import APEv2\n"
                     "for k, v in sorted(APEv2(sys.argv[1]).items()):\n"
                     "    print('%s=%s' % (k.lower(), v))\n";
  return KeyValueLines(RunTool({"/usr/bin/python3", "-c", code, file.string()}));
}

void MutagenSetApe(const std::filesystem::path &file, const std::string &assignments) {
  // It starts from an empty APEv2 and not from the file's tag, so keys left out of the assignments
  // are gone after the save.
  const char *code = "import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2()\n"
                     "for a in sys.argv[2].split(';'):\n"
                     "    k, v = a.split('=', 1)\n"
                     "    t[k] = v\n"
                     "t.save(sys.argv[1])\n";
  RunTool({"/usr/bin/python3", "-c", code, file.string(), assignments});
}

} // namespace tunbrix::test
