// vqdbbuild: writes the fixture recognition database (a few small fonts, a
// tree for every class, the shape-key and symbol sets, section B) as vq.db.
// The loader's tests read it (the build's own vq.db is trained by
// tools/trainer); the bytes depend only on the font count.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "classifier/vqdb_fixture.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vqdbbuild FONT_COUNT OUTPUT\n";
        return 2;
    }
    long fonts = std::strtol(argv[1], nullptr, 10);
    if (fonts < 1 || fonts > static_cast<long>(qel::kVqdbMaxFonts)) {
        std::cerr << "vqdbbuild: the font count must be 1 to " << qel::kVqdbMaxFonts << "\n";
        return 2;
    }
    qel::VqdbContents db;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!qel::VqdbFixtureContents(static_cast<uint16_t>(fonts), &db, &error) ||
        !qel::VqdbWrite(db, &bytes, &error)) {
        std::cerr << "vqdbbuild: " << error << "\n";
        return 1;
    }
    std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::cerr << "vqdbbuild: cannot write " << tmp << "\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::cerr << "vqdbbuild: cannot write " << argv[2] << "\n";
        return 1;
    }
    std::cout << "vqdbbuild: fixture database, " << fonts << " fonts, " << bytes.size()
              << " bytes\n";
    return 0;
}
