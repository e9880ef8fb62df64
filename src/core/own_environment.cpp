/*
 * Sets defaults in this process's environment and remembers their names, so that the environment
 * built for child processes can leave them out. A name is remembered only once setenv has
 * succeeded here.
 */
#include "core/own_environment.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace tindlewick {
namespace {

std::mutex names_mutex;
std::vector<std::string> own_names;

}  // namespace

void set_own_environment_default(const std::string& name, const std::string& value) {
  // A variable set to an empty value counts as set too.
  if (std::getenv(name.c_str()) != nullptr) return;
  if (::setenv(name.c_str(), value.c_str(), 0) != 0) return;
  std::lock_guard lock(names_mutex);
  if (std::ranges::find(own_names, name) == own_names.end()) own_names.push_back(name);
}

std::vector<std::string> own_environment_names() {
  std::lock_guard lock(names_mutex);
  return own_names;
}

std::vector<std::string> environment_for_children() {
  // Working on a copy means the lock is not held during the walk.
  const auto own = own_environment_names();
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // Whole names are compared, so an own variable "A" does not remove "AB=1".
    const auto name = text.substr(0, text.find('='));
    if (std::ranges::find(own, name) == own.end()) out.push_back(text);
  }
  return out;
}

}  // namespace tindlewick
