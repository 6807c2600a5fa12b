/*
 * Turns errno values from failed file calls into short lowercase phrases and builds whole
 * sentences around them. FileProblem and LockedFileText go through WithCause or FileErrorText, so
 * a cause reads the same in every message.
 */
#include "foundation/failure_text.h"

#include <cerrno>
#include <system_error>

namespace tunbrix {

std::string FileErrorText(int error) {
  switch (error) {
  case 0: return {};
  case EACCES:
  case EPERM: return "permission denied";
  case EROFS: return "the file system is read-only";
  case ENOSPC: return "no space left on the device";
  case EDQUOT: return "the disk quota is used up";
  case EFBIG: return "the file would grow too large";
  case ENOENT: return "no such file or folder";
  case EISDIR: return "it is a folder";
  case ENXIO: return "it is not a regular file";
  case ENOTDIR: return "a part of its path is not a folder";
  case ENAMETOOLONG: return "the name is too long";
  case ELOOP: return "its symbolic links loop";
  // What a lock held by another process gives, at once or after waiting.
  case EWOULDBLOCK:
  case EDEADLK:
  case ENOLCK:
  case EBUSY:
  case ETIMEDOUT: return "the file is locked by another program";
  case ETXTBSY: return "the file is a running program";
  case EMFILE:
  case ENFILE: return "too many files are open";
  case EIO: return "an input/output error occurred";
  case ENOMEM: return "out of memory";
  // Other codes take the standard message with its first letter lowered, so it reads as the rest
  // of a sentence after ": ".
  default: {
    std::string text = std::generic_category().message(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
    return text;
  }
  }
}

std::string FileProblem(const std::string &name, std::string_view verb, int error) {
  // These three get their own sentence without the verb, e.g. "a.ini does not exist."
  if (error == ENOENT) return name + " does not exist.";
  if (error == EISDIR) return name + " is a folder, not a file.";
  if (error == ENXIO) return name + " is not a regular file.";
  return WithCause(name + " cannot be " + std::string(verb), error);
}

std::string WithCause(const std::string &what, int error) {
  // E.g. "a.ini cannot be read" with EACCES becomes "a.ini cannot be read: permission denied.";
  // with 0 it only gains the full stop.
  return error == 0 ? what + "." : what + ": " + FileErrorText(error) + ".";
}

std::string LockedFileText(const std::string &name) {
  // EWOULDBLOCK is used here only to reach the locked-file wording.
  return "cannot change " + name + ": " + FileErrorText(EWOULDBLOCK) + ".";
}

} // namespace tunbrix
