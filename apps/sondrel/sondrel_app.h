// Sondrel's start: one dialog, shown modally; the program ends when it
// closes. No settings and no single-instance rule.
#pragma once

namespace sondrel {

int RunSondrel(int argc, char** argv);

}  // namespace sondrel
