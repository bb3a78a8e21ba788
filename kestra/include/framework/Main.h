#pragma once

#include "framework/Shell.h"

namespace framework {

// The process entry: logs to the console, reads the command line and the bundle, then runs the
// SDL or the headless front end. Answers the exit code: 2 for a bad command line.
int runMain(int argc, char** argv, const GameHooks& hooks);

} // namespace framework
