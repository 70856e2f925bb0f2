/*
 * Reads one page into engine page 0 and keeps a 1-bit picture of each zoom level once it has been
 * built. Load has to come first, because it sets the image that BuildLevel reads and sizes the
 * levels through InitLevels. SetZoom then picks a level, has BuildLevel fill it if needed, and
 * hands the caller its sizes and the ratio to the level shown before.
 */
#include "zoom_bits.h"

namespace markora {

CZoomBits::CZoomBits(EngineClient& client, int screen_width, int screen_height)
    : client_(client), screen_width_(screen_width), screen_height_(screen_height) {}

CZoomBits::~CZoomBits() {
    // A Load that failed by the end of the file read has already dropped its page, so there is
    // nothing to release and the client is not reset.
    if (page_held_) {
        QelClientPageNUnlock(client_.get(), 0);
        QelClientPageDelete(client_.get(), 0);
        client_.Reset();
    }
}

bool CZoomBits::Load(const std::string& path, int page_index) {
    QelClient client = client_.Ready();
    if (QelClientPageInsert(client, 0) != 0) {
        return false;
    }
    QelPage page = nullptr;
    if (QelClientPageNLock(client, 0, &page) != 0) {
        QelClientPageDelete(client, 0);
        return false;
    }
    page_held_ = true;
    image_ = QelPageImageGet(page);
    // The range test runs first, so the cast to int16_t cannot turn a large index into a different
    // page. Failure undoes the lock and the insert in reverse order and clears page_held_, which
    // keeps the destructor from releasing the page again.
    if (page_index < 0 || page_index > INT16_MAX ||
        QelImageFileRead(image_, path.c_str(), 1, static_cast<int16_t>(page_index)) != 0) {
        QelClientPageNUnlock(client, 0);
        QelClientPageDelete(client, 0);
        page_held_ = false;
        image_ = nullptr;
        return false;
    }
    uint16_t w = 0, h = 0, xd = 0, yd = 0;
    QelImageSizeGet(image_, &w, &h, &xd, &yd);
    InitLevels(w, h);
    return w > 0 && h > 0;
}

void CZoomBits::InitLevels(int width, int height) {
    // With -1 no level is chosen yet and SetZoom steps from the default, so mode 1 gives level 3
    // and mode 2 level 1.
    current_ = -1;
    levels_ = MakeLevels(width, height, screen_width_, screen_height_);
    for (auto& b : bits_) {
        b.clear();
    }
    built_.fill(false);
}

bool CZoomBits::BuildLevel(int index) {
    if (index < kFirstLevel || index > kLastLevel) {
        return false;
    }
    if (built_[static_cast<size_t>(index)]) {
        return true;
    }
    if (image_ == nullptr || QelImageLock(image_) != 0) {
        return false;
    }
    if (progress_.step) {
        progress_.step(10);
    }
    uint16_t w = 0, h = 0, xd = 0, yd = 0;
    QelImageSizeGet(image_, &w, &h, &xd, &yd);
    std::vector<SourceBand> bands;
    const uint16_t total = QelImageBandTotalGet(image_);
    for (uint16_t n = 0; n < total; ++n) {
        QelImageBand band = QelImageBandNGet(image_, n);
        if (band == nullptr) {
            break;
        }
        SourceBand b;
        b.top = QelImageBandTopGet(band);
        b.bottom = QelImageBandBottomGet(band);
        b.data = QelImageBandFirstByteGet(band);
        const int rows = b.bottom - b.top + 1;
        b.stride = rows > 0 ? QelImageBandTotalBytesGet(band) / rows : 0;
        // An unusable band ends the list; ReduceLevel leaves the rows after the last band white.
        if (b.data == nullptr || rows <= 0 || b.stride <= 0) {
            break;
        }
        bands.push_back(b);
    }
    const ZoomLevel& level = levels_[static_cast<size_t>(index)];
    bits_[static_cast<size_t>(index)] =
        ReduceLevel(bands, h, (w + 7) / 8, level, ReductionFactor(index));
    // The bands point into the image's data, so the lock is held until ReduceLevel has finished
    // reading.
    QelImageUnlock(image_);
    built_[static_cast<size_t>(index)] = true;
    if (progress_.step) {
        progress_.step(100);
    }
    if (progress_.done) {
        progress_.done();
    }
    return true;
}

bool CZoomBits::SetZoom(int mode, ZoomLevel& level, int index) {
    if ((mode == 2 && current_ == kFirstLevel) || (mode == 1 && current_ == kLastLevel) ||
        (mode == 3 && index == current_)) {
        return false;
    }
    int next = kDefaultLevel;
    switch (mode) {
        case 0: next = kDefaultLevel; break;
        case 1: next = current_ < 0 ? kDefaultLevel + 1 : current_ + 1; break;
        case 2: next = current_ < 0 ? kDefaultLevel - 1 : current_ - 1; break;
        case 3: next = index; break;
        default: return false;
    }
    if (next < kFirstLevel || next > kLastLevel) {
        return false;
    }
    // A failed build returns before current_ or level is touched, so the caller keeps its old
    // level.
    if (!BuildLevel(next)) {
        return false;
    }
    current_ = next;
    const int old = level.index;
    level = levels_[static_cast<size_t>(next)];
    level.ratio_num = 1;
    level.ratio_den = 1;
    if (old < kFirstLevel || old > kLastLevel) {
        // no previous level: (1, 1)
    } else if (mode == 1) {
        level.ratio_num = 2;
    } else if (mode == 2) {
        level.ratio_den = 2;
    } else if (next > old) {
        // From level 1 to level 4 the ratio is 8:1, and back it is 1:8.
        level.ratio_num = 1 << (next - old);
    } else if (next < old) {
        level.ratio_den = 1 << (old - next);
    }
    return true;
}

}  // namespace markora
