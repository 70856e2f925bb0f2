#include "section_b.h"

namespace trainer {

bool SectionBBuild(const std::string& source, qel::VqdbContents* db, std::string* error) {
    (void)source;
    (void)error;
    db->seg_table.assign(qel::kSegTableBytes, 0);
    for (size_t i = 0; i < 3; ++i) {
        db->morph_tables[i].assign(qel::kMorphTableBytes[i], 0);
    }
    return true;
}

}  // namespace trainer
