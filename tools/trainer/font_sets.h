// The trainer's fonts: the database's font sets (data/font_ids.txt, one set
// per style of a face, lineage twins sharing one) resolved to font files
// through the renderer's font list (data/fonts.txt), and the held-out faces
// (the evaluation and stress families) that are only measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "font_list.h"

namespace trainer {

struct FaceFile {
    std::string family;
    std::string package;
    std::string path;
    pagerender::Style style = pagerender::Style::kRegular;
};

struct FontSet {
    uint16_t id = 0;
    std::string klass;  // serif, sans, mono
    std::string face;   // as listed
    std::vector<FaceFile> members;
    uint8_t style_bits() const;  // 0x01 bold, 0x02 italic
};

// A face measured but never trained: a family of the "evaluation" or
// "stress" set in one of its styles.
struct HeldOutFace {
    std::string tier;  // evaluation, stress
    std::string klass;
    FaceFile file;
    std::string name() const;
};

// The sets of the id list in id order; ids must run 1, 2, ... and at most
// 155. Every face must name a training family of the font list in a style it
// has.
bool FontSetsLoad(const std::string& ids_path, const pagerender::FontList& fonts,
                  std::vector<FontSet>* sets, std::string* error);

// Quick mode: the first `trained` sets are trained; for each of them the
// next `per_set` sets of its class and style (in id order) are harvested only
// to lend their glyphs to it.
std::vector<FontSet> QuickLenders(const std::vector<FontSet>& sets, size_t trained, size_t per_set);

// The held-out faces of one tier in list order, every style a family has.
std::vector<HeldOutFace> HeldOutFaces(const pagerender::FontList& fonts, const std::string& tier);

// A readable font file: else an error naming the file and its package.
bool FaceFileCheck(const FaceFile& f, std::string* error);

}  // namespace trainer
