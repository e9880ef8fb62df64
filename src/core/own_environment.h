#pragma once
// Environment variables this process sets for itself only: defaults for its
// own GTK and WebKit (no GL driver in our process, software painting), which
// the programs we start (the user's browser, sound settings) must not
// inherit. A variable the user had set already is left alone and is passed on
// as it came.
//
// Threading: set_own_environment_default at start-up, before other threads
// exist (setenv is not safe while another thread reads the environment);
// the readers from any thread afterwards.

#include <string>
#include <vector>

namespace tindlewick {

// Sets `name` to `value` unless it is set already; a variable set here is
// remembered as our own.
void set_own_environment_default(const std::string& name, const std::string& value);

// The names set by set_own_environment_default, in the order set.
std::vector<std::string> own_environment_names();

// This process's environment without our own variables, as "NAME=value"
// entries: the environment of a program we start.
std::vector<std::string> environment_for_children();

}  // namespace tindlewick
