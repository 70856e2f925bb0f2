// Decoder choice by compression. Rows whose photometric interpretation is not
// white-is-zero are inverted row by row as they are decoded, whatever the
// compression (a fax page copied from a black-is-zero original keeps that
// value, and every other reader shows it as the page), so rows a short page
// never reached stay white.
#include "foundation/strip_decode.h"

#include "foundation/bmp_decode.h"
#include "foundation/g4_decode.h"
#include "foundation/packbits.h"
#include "foundation/pcx_decode.h"
#include "foundation/strip_walk.h"
#include "foundation/t4_decode.h"

namespace qel {

Status StripDecode(uint8_t* rows, uint16_t count, StripState* s) {
    if (s->page_ended) {
        return kImageLastBand;
    }
    Status st = kOk;
    switch (s->compression) {
        case kCompressPcxRle:
            return PcxStripDecode(rows, count, s);
        case kCompressBmpRows:
            return BmpStripDecode(rows, count, s);
        case kCompressNone:
            st = RawStripDecode(rows, count, s);
            break;
        case kCompressPackBits:
            st = PackBitsStripDecode(rows, count, s);
            break;
        case kCompressMh:
            return MhStripDecode(rows, count, s);
        case kCompressG3:
            return s->g3_2d ? G3Strip2DDecode(rows, count, s) : G3StripDecode(rows, count, s);
        case kCompressG4:
            return G4StripDecode(rows, count, s);
        default:
            return kImageNotBilevel;
    }
    return st;
}

}  // namespace qel
