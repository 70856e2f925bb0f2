// The program's start: single instance, settings, the main window.
#pragma once

namespace shelvix {

int RunShelvix(int argc, char** argv);

}  // namespace shelvix
