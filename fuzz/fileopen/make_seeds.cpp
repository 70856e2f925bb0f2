// Writes the seed documents of the fileopen fuzzer with the engine itself:
// small pages with an image, text regions and recognized regions holding
// lines, runs, styles, suspects, a tab stop and a picture, as VQF and VQX.
// Usage: fileopen_seeds OUTPUT_FOLDER
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "api/client_record.h"
#include "api/line_text.h"
#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_region_list.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "qel.h"

namespace {

using namespace qel;

// Zero is the one status taken as success; anything else is printed in hex with the step's name.
// Chained with || or &&, the first failure stops the steps after it.
bool Check(Status st, const char* what) {
    if (st != 0) {
        std::fprintf(stderr, "fileopen_seeds: %s: 0x%04X\n", what, static_cast<unsigned>(st));
    }
    return st == 0;
}

bool ImageDraw(QelImage handle, uint16_t width, uint16_t height) {
    if (!Check(QelImageSizeSet(handle, width, height, 300, 300), "size") ||
        !Check(QelImageLock(handle), "lock")) {
        return false;
    }
    // Bytes are written band by band while the image is locked. Every seventh byte is set and the
    // pattern restarts in each band: offsets 0, 7 and 14 get 0x81, 0x86 and 0x8F.
    for (uint16_t b = 0; b < QelImageBandTotalGet(handle); ++b) {
        QelImageBand band = QelImageBandNGet(handle, b);
        uint8_t* data = QelImageBandFirstByteGet(band);
        for (uint16_t i = 0; i < QelImageBandTotalBytesGet(band); i += 7) {
            data[i] = static_cast<uint8_t>(0x81 ^ i);
        }
    }
    return Check(QelImageUnlock(handle), "unlock");
}

// Edits the page record directly, while PageMake holds the page locked.
bool ResultsAdd(PageRecord* page, bool picture) {
    PageRegion* region = nullptr;
    if (!Check(RegionCreate(page->heap, &region), "region")) {
        return false;
    }
    int16_t rect[4] = {4, 4, 60, 30};
    RegionRectSet(region, rect);
    PageRegionInsert(page, region, kRegionAppend, kAllRegionList);
    page->flags |= kPageRecognized;
    PageLine* line = nullptr;
    // The line is created with the region's styles, so the region has to exist first.
    LineCreate(page->heap, region->styles, &line);
    LineRectSet(line, rect);
    LineStyle a{5, 1, 10, 0};
    LineStyle b{7, 2, 12, 0};
    LineTextInsert(line->text, "Seed ", &a);
    LineTextInsert(line->text, "t~xt", &b);
    int16_t box[4] = {20, 4, 26, 14};
    // Counted from 0 in "Seed t~xt", the tilde is at 6 and the second e at 2. The higher position
    // is added first, and both suspects share one box.
    LineSuspectAdd(line->text, 6, 255, box, 0);
    LineSuspectAdd(line->text, 2, 90, box, 3);
    RegionLineInsert(region, line, kLineAtEnd);
    TabStop* stop = nullptr;
    TabStopCreate(page->heap, &stop);
    TabStopSet(stop, 40, 1);
    ArrayListInsert(region->tab_stops, 0, stop);
    if (picture) {
        PageRegion* pict = nullptr;
        RegionCreate(page->heap, &pict);
        RegionStyleSet(pict, kRegionStylePicture);
        char name[kImagePathBytes];
        PictTempNameMake(name);
        // The region gets the name even when the file can't be opened; the page is then still
        // built.
        std::FILE* f = std::fopen(name, "wb");
        if (f != nullptr) {
            std::fputs("picture bytes", f);
            std::fclose(f);
        }
        RegionPictureNameSet(pict, name);
        PageRegionInsert(page, pict, kRegionAppend, kAllRegionList);
    }
    PageSuspectsCount(page);
    return true;
}

bool PageMake(QelClient client, uint16_t n, uint16_t width, uint16_t height, bool picture) {
    QelPage page = nullptr;
    if (!Check(QelClientPageInsert(client, n), "insert") ||
        !Check(QelClientPageNLock(client, n, &page), "page lock") ||
        !ImageDraw(QelPageImageGet(page), width, height)) {
        return false;
    }
    // Reaches 40 by 20, which fits both the 64 x 40 and the 48 x 96 page.
    QelRect rect{2, 2, 40, 20};
    QelPageTextRgnInsert(page, 0, &rect);
    ResultsAdd(reinterpret_cast<PageRecord*>(page), picture);
    return Check(QelClientPageNUnlock(client, n), "page unlock");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fileopen_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    std::string out = argv[1];
    char temp[] = "/tmp/fileopen_seeds_XXXXXX";
    QelClient client = nullptr;
    // mkdtemp fills in the X's in place, so temp must be a writable array and the folder must be
    // made before QelInit receives its path.
    if (mkdtemp(temp) == nullptr || !Check(QelInit(SCRIVIX_DATA_DIR, temp), "init") ||
        !Check(QelClientCreate(&client), "client")) {
        return 1;
    }
    // Page 0 alone carries the picture. The && chain skips the remaining pages and exports after a
    // failure.
    bool ok = PageMake(client, 0, 64, 40, true) && PageMake(client, 1, 48, 96, false) &&
              Check(QelClientExport(client, 12, (out + "/two-pages.vqf").c_str()), "vqf") &&
              Check(QelClientExport(client, 13, (out + "/two-pages.vqx").c_str()), "vqx");
    // With page 1 gone, the last seed holds just the page with the picture.
    QelClientPageDelete(client, 1);
    ok = ok && Check(QelClientExport(client, 12, (out + "/one-page.vqf").c_str()), "vqf");
    QelClientDestroy(client);
    QelTerm();
    // rmdir removes only an empty folder, so it comes after the client and engine are shut down.
    rmdir(temp);
    return ok ? 0 : 1;
}
