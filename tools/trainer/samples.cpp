#include "samples.h"

#include <cstdio>
#include <fstream>

namespace trainer {

bool SamplesWrite(const std::string& path, const std::vector<Sample>& samples, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
    out.close();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool SamplesRead(const std::string& path, std::vector<Sample>* samples, std::string* error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    auto size = static_cast<size_t>(in.tellg());
    if (size % sizeof(Sample) != 0) {
        *error = path + " is not a sample file";
        return false;
    }
    in.seekg(0);
    size_t first = samples->size();
    samples->resize(first + size / sizeof(Sample));
    in.read(reinterpret_cast<char*>(samples->data() + first), static_cast<std::streamsize>(size));
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace trainer
