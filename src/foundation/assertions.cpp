/*
 * Builds the message for a failed internal consistency check and throws it as a TConsistencyError,
 * which also keeps the condition, module and line apart. It also turns any caught exception into
 * one log line, where out-of-memory and length errors get their own wording and all others show
 * what().
 */
#include "foundation/assertions.h"

#include <new>

namespace tunbrix {

std::string FormatConsistencyMessage(std::string_view condition, std::string_view module,
                                     int line) {
  std::string out(condition);
  out += " (";
  out += module;
  out += ", line ";
  out += std::to_string(line);
  out += ")";
  return out;
}

TConsistencyError::TConsistencyError(const std::string &condition, const std::string &module,
                                     int line)
    : std::runtime_error(FormatConsistencyMessage(condition, module, line)), condition_(condition),
      module_(module), line_(line) {}

void ConsistencyFailed(const std::string &condition, std::string_view module, int line) {
  throw TConsistencyError(condition, std::string(module), line);
}

std::string FaultLogLine(std::string_view where, const std::exception &fault) {
  std::string line(where);
  line += ": ";
  if (dynamic_cast<const std::bad_alloc *>(&fault))
    line += "out of memory";
  else if (dynamic_cast<const std::length_error *>(&fault))
    line += std::string("size too large (") + fault.what() + ")";
  else
    line += fault.what(); // a consistency error's what() is its whole message
  return line;
}

} // namespace tunbrix
