// One run of the engine in the caller's order: start, client, every page of
// every input (insert, lock, read, the jobs the engine has, unlock), export,
// destroy, stop. Messages go to the given streams.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "qel.h"

#include "run_options.h"

namespace qelrun {

// The program folder used when none is given: the installed data folder of
// an installed runner, else the data folder of the build tree it was built
// in (platform::ProgramDataFolder); empty when there is neither.
std::string DefaultProgramDir();

// One line of a region as the engine gives it: its rectangle and its text.
struct RegionLine {
    QelRect rect;
    std::string text;
};

// The text of a region, one row per text line. The engine hands the cells of a
// table row (a line it split at tab stops or columns) as lines of their own,
// side by side; a line that starts right of the one before and shares most of
// its rows continues that row after a blank.
std::string RegionText(const std::vector<RegionLine>& lines);

// Answers the process exit code: 0 when every step succeeded.
int RunPages(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace qelrun
