// One run of the engine in the caller's order: start, client, every page of
// every input (insert, lock, read, the jobs the engine has, unlock), export,
// destroy, stop. Messages go to the given streams.
#pragma once

#include <ostream>
#include <string>

#include "run_options.h"

namespace qelrun {

// The program folder used when none is given: the installed data folder of
// an installed runner, else the build's data folder.
std::string DefaultProgramDir();

// Answers the process exit code: 0 when every step succeeded.
int RunPages(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace qelrun
