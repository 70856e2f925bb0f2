// A stand-in program for the process tests: writes its working folder and
// each argument, one per line with the length first, to the file named by
// $PLATFORM_ARGV_RECORD (appending, so several starts can be checked).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("PLATFORM_ARGV_RECORD");
    if (out == nullptr) {
        return 2;
    }
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        return 3;
    }
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    std::string record = "cwd " + std::to_string(cwd.size()) + " " + cwd + "\n";
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        record += "arg " + std::to_string(arg.size()) + " " + arg + "\n";
    }
    record += "end\n";
    std::FILE* f = std::fopen(out, "ab");
    if (f == nullptr) {
        return 4;
    }
    std::fwrite(record.data(), 1, record.size(), f);
    std::fclose(f);
    return 0;
}
