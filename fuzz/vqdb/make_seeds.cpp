// Writes the seed databases of the vq.db fuzz target with the shared writer:
// make_vqdb_seeds FOLDER.
#include <fstream>
#include <iostream>
#include <string>

#include "classifier/vqdb_fixture.h"

// Builds each database wholly in memory before opening its file, so a build that fails at 2 fonts
// ends with status 1 and leaves the 1-font file in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_vqdb_seeds FOLDER\n";
        return 2;
    }
    for (uint16_t fonts : {1, 2}) {
        qel::VqdbContents db;
        std::vector<uint8_t> bytes;
        std::string error;
        // The writer runs only once the contents are filled; either step reports through the same
        // string.
        if (!qel::VqdbFixtureContents(fonts, &db, &error) || !qel::VqdbWrite(db, &bytes, &error)) {
            std::cerr << error << "\n";
            return 1;
        }
        // The temporary stream closes its file when this statement ends; 2 gives
        // fixture-2-fonts.db.
        std::ofstream(std::string(argv[1]) + "/fixture-" + std::to_string(fonts) + "-fonts.db",
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
