// The engine work behind the Mark view's recognize rectangle: the rectangle
// becomes the only text region of the shown page (engine page 0 of the
// client) and is recognized there, its first region's lines are read back as
// one text, or a barcode inside it is read.
#pragma once

#include "qel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace markora {

// The page rectangle at reduction factor f in image pixels, clipped to the
// image in 32 bits (a rectangle begun beside the page reaches outside it);
// nothing when no pixel is left. For a barcode left and right are rounded
// down to whole bytes.
std::optional<QelRect> RegionInImage(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t factor,
                                     int32_t image_width, int32_t image_height, bool byte_aligned);

// One cooperative step of the engine's recognize job: 0 while working, 0xF01C
// when finished, any other value an error (the engine has cancelled the job).
using RecognizeStep = std::function<QelStatus(QelPage page, QelClient client)>;

// Replaces the text regions of page 0 by the rectangle and runs the job's
// steps back to back (no events in between). True when the job finished and
// the page could be unlocked; false without a step to run.
bool RecognizeRegionOnPage(QelClient client, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t factor, const RecognizeStep& step);

// The lines of page 0's first region, joined by one space or by CR LF, as
// the engine's Windows-1252 bytes.
std::string RegionTextOfPage(QelClient client, bool join_with_spaces);

// The barcode inside the rectangle (which also becomes page 0's only text
// region), or "".
std::string ReadBarcodeOnPage(QelClient client, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              int32_t factor);

// The recognize method: letter quality with the degraded-print switch.
inline constexpr uint16_t kRegionRecognizeMethod = 0x83;

}  // namespace markora
