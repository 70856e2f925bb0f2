// Test support: the whole first pass the way the deskew job runs it (scan,
// closing step with speck area and picture grids, large-object step), and
// pages from the page renderer read with the engine's own TIFF reader.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/large_objects.h"
#include "analysis/layout_test_support.h"
#include "analysis/picture_grids.h"
#include "analysis/rule_lists_tidy.h"
#include "analysis/text_lines.h"
#include "foundation/image_read.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qel::testing {

constexpr uint16_t kSpeckAreaMinSpecks = 100;

// Everything the first pass does before skew estimation, then the chaining
// into lines that skew estimation reads.
inline void FirstPassRun(LayoutContext* ctx) {
    FirstPassScan(ctx);
    if (ctx->speck_counters[kSpeckTotal] > kSpeckAreaMinSpecks && SpeckAreaFind(ctx) != nullptr) {
        SpeckAreaBlobsTrim(ctx);
    }
    PictureRegionsBuild(ctx);
    LargeObjectsGrow(ctx);
    BarsDissolve(ctx);
    RuleListsTidy(&ctx->vertical_rules, &ctx->horizontal_rules);
    TextLinesBuild(ctx);
}

inline std::string PageRendererPath() {
    return std::string(SCRIVIX_BINARY_DIR) + "/tools/pagerender/pagerender";
}

// Renders a page into dir as page.tif / page.json; false when the renderer
// is missing or fails.
inline bool RenderPage(const TempDir& dir, const std::vector<std::string>& options,
                       std::string* error) {
    if (!std::filesystem::exists(PageRendererPath())) {
        *error = "page renderer not built: " + PageRendererPath();
        return false;
    }
    std::vector<std::string> argv = {PageRendererPath()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-o");
    argv.push_back(dir.file("page"));
    scrivix::testing::ProgramResult r = scrivix::testing::RunProgram(argv);
    if (r.exit_code != 0) {
        *error = r.err;
        return false;
    }
    return true;
}

}  // namespace qel::testing
