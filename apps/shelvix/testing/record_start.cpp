// Stand-in for a program that Shelvix starts: appends one record to the file
// named by $SHELVIX_RECORD: its own name, its working folder and each argument,
// one per line, each line prefixed by its kind, then a line "end".
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("SHELVIX_RECORD");
    if (out == nullptr) {
        return 2;
    }
    std::string record = std::string("program ") + argv[0] + "\n";
    char cwd[PATH_MAX];
    record += std::string("cwd ") + (::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    for (int i = 1; i < argc; ++i) {
        record += std::string("arg ") + argv[i] + "\n";
    }
    record += "end\n";
    std::FILE* f = std::fopen(out, "a");
    if (f == nullptr) {
        return 3;
    }
    std::fputs(record.c_str(), f);
    std::fclose(f);
    return 0;
}
