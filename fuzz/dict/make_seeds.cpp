// Writes the seeds of the dictionary fuzz targets: make_dict_seeds FOLDER
// (main dictionaries from the shared writer into FOLDER/main, user
// dictionaries of both forms into FOLDER/user).
#include <fstream>
#include <iostream>
#include <string>

#include "postproc/dict_writer.h"

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends. An
// ofstream creates no folders: main and user must already exist under FOLDER.
void Save(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_dict_seeds FOLDER\n";
        return 2;
    }
    std::string folder = argv[1];
    std::vector<qel::DictWriterWord> words = {
        {"an", true},        {"at", false},      {"cat", true},     {"cats", false},
        {"catalog", false},  {"sentence", true}, {"don't", true},   {"zebra", false},
        {"tail", true},      {"tailing", false}, {"co-op", false},  {"b&b", false},
        {"xylophone", true}, {"quiz", false},    {"quizzes", true}, {"abcdefghijklmnop", false}};
    std::vector<uint8_t> bytes;
    std::string error;
    if (!qel::DictWrite(words, &bytes, nullptr, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    Save(folder + "/main/small.us", std::string(bytes.begin(), bytes.end()));
    // Separators are mixed (space, tab, CR LF, LF), apple comes twice in different case, and a
    // digit stands inside a word.
    std::string text = "Zebra apple Apple\r\nban5ana\tetc. don't\n";
    for (const qel::DictWriterWord& w : words) {
        text += w.text + (w.marked ? "\r\n" : " ");
    }
    text += std::string(85, 'x') + " ...tail. Mc'Coy-ish A&P\n";
    Save(folder + "/user/word-list.txt", text);
    // M is no hex digit, so the escape \x04 ends before it; the literal holds ten bytes.
    std::string list = "DICT\x01\x02\x03\x04MM";
    // The length is passed because the literal starts with a NUL, at which a plain conversion
    // would stop.
    list += std::string("\0\0\0\x03", 4);
    for (std::string w : {"gamma", "Beta", "al1pha", "delta"}) {
        // One length byte, then the letters: gamma becomes 5 and its five letters.
        list += static_cast<char>(w.size()) + w;
    }
    Save(folder + "/user/length-prefixed.dic", list);
    return 0;
}
