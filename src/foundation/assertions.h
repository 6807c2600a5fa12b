// Internal consistency checks. A broken check abandons the action under way
// with one exception type; the top level shows its message and goes on.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tunbrix {

class TConsistencyError : public std::runtime_error {
public:
  TConsistencyError(const std::string &condition, const std::string &module, int line);
  const std::string &Condition() const { return condition_; }
  const std::string &Module() const { return module_; }
  int Line() const { return line_; }

private:
  std::string condition_;
  std::string module_;
  int line_;
};

// "TFastini.DeleteSection: U = nil (fastini, line 120)"
std::string FormatConsistencyMessage(std::string_view condition, std::string_view module, int line);

// The module is the source file's name without folder and extension.
constexpr std::string_view ModuleOfFile(std::string_view file) {
  const size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  const size_t dot = file.find('.');
  return dot == std::string_view::npos ? file : file.substr(0, dot);
}

[[noreturn]] void ConsistencyFailed(const std::string &condition, std::string_view module,
                                    int line);

// Receives diagnostic lines; an empty function drops them.
using DebugLog = std::function<void(std::string_view)>;

// The debug-log line of a fault caught in where: "where: " and the
// consistency message, "out of memory", "size too large (...)" or the
// exception's own text.
std::string FaultLogLine(std::string_view where, const std::exception &fault);

// Runs work and gives its result. When work throws (a broken consistency
// check, an allocation for a hostile size, any other std::exception), the
// fault becomes one line in log and the result is fallback: a reader of a
// damaged file goes on with what it has, and the fault is not lost.
template <class Work, class Result = std::invoke_result_t<Work &>>
Result Guarded(std::string_view where, const DebugLog &log, std::type_identity_t<Result> fallback,
               Work &&work) {
  try {
    return work();
  } catch (const std::exception &fault) {
    if (log) log(FaultLogLine(where, fault));
    return fallback;
  }
}

// The same for work that gives nothing: a fault only goes to log.
template <class Work> void Guarded(std::string_view where, const DebugLog &log, Work &&work) {
  try {
    work();
  } catch (const std::exception &fault) {
    if (log) log(FaultLogLine(where, fault));
  }
}

} // namespace tunbrix

// TB_CHECK(cond, text): when cond is false, throws TConsistencyError with
// text (any expression convertible to std::string) as its condition.
#define TB_CHECK(cond, text)                                                                       \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      ::tunbrix::ConsistencyFailed((text), ::tunbrix::ModuleOfFile(__FILE__), __LINE__);           \
  } while (0)
