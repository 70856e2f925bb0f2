// CZoomBits: the one page shown in the Mark view. It reads the page into
// engine page 0 of the application's client, keeps it locked while shown and
// builds each zoom level's 1-bit picture the first time it is asked for.
// Destruction releases the page and resets the client.
#pragma once

#include "engine_client.h"
#include "zoom_levels.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace markora {

// Progress of a level build: "Loading..." with a percentage, then done.
struct ZoomProgress {
    std::function<void(int percent)> step;
    std::function<void()> done;
};

class CZoomBits {
  public:
    CZoomBits(EngineClient& client, int screen_width, int screen_height);
    ~CZoomBits();
    CZoomBits(const CZoomBits&) = delete;
    CZoomBits& operator=(const CZoomBits&) = delete;

    // Reads page index of path; the caller shows "Load image error." on false.
    bool Load(const std::string& path, int page_index);
    void InitLevels(int width, int height);
    bool BuildLevel(int index);
    // Modes: 0 default level, 1 one larger, 2 one smaller, 3 level `index`.
    // level holds the caller's previous level on entry and the new one (with
    // its ratio from the old) on a change; false when nothing changes.
    bool SetZoom(int mode, ZoomLevel& level, int index);
    const char* GetZoomText() const { return ZoomText(current_); }
    void GetScale(int* num, int* den) const { ScaleFromDefault(current_, num, den); }
    void GetInverseScale(int* num, int* den) const { ScaleFromDefault(current_, den, num); }
    void GetReduction(int* num, int* den) const {
        *num = ReductionFactor(current_ < 0 ? kDefaultLevel : current_);
        *den = 1;
    }
    int current_level() const { return current_; }
    const ZoomLevel& level(int i) const { return levels_[static_cast<size_t>(i)]; }
    // The built picture of a level: rows of width / 8 bytes, 0 bits black.
    const std::vector<uint8_t>& bits(int i) const { return bits_[static_cast<size_t>(i)]; }
    bool built(int i) const { return built_[static_cast<size_t>(i)]; }
    void set_progress(ZoomProgress progress) { progress_ = std::move(progress); }

  private:
    EngineClient& client_;
    int screen_width_;
    int screen_height_;
    int current_ = -1;
    std::array<ZoomLevel, 5> levels_{};
    std::array<std::vector<uint8_t>, 5> bits_{};
    std::array<bool, 5> built_{};
    QelImage image_ = nullptr;
    bool page_held_ = false;
    ZoomProgress progress_;
};

}  // namespace markora
