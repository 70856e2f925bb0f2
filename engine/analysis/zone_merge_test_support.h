// Test support for the zone merging passes: zones built from hand-made lines
// (each line given as its one-blob words), regular columns of rows, rules,
// bars and graphics with exact geometry, and the list read back as rectangles.
#pragma once

#include <vector>

#include "analysis/layout_list.h"
#include "analysis/zone_test_support.h"

namespace qel::testing {

using LineWords = std::vector<TestRect>;

class ZoneMergeTest : public ZoneTest {
  protected:
    LayoutNode* LineOf(const LineWords& words) {
        LayoutNode* line = nullptr;
        for (const TestRect& r : words) {
            LayoutNode* w = WordFromBlob(ctx_, BlobOf(r));
            if (line == nullptr) {
                line = LineFromWord(ctx_, w);
            } else {
                LineWordAdd(line, w);
            }
        }
        return line;
    }
    // A zone appended to the list, its blocks built from the lines.
    Zone* AddZone(const std::vector<LineWords>& lines) {
        Zone* z = nullptr;
        EXPECT_EQ(Phase([&] {
                      for (const LineWords& words : lines) {
                          ListAppend(&ctx_->finished_lines, LineOf(words));
                      }
                      z = ZoneNew(ctx_);
                      ZoneBlocksBuild(ctx_, z);
                      ListAppend(&ctx_->zones, z);
                  }),
                  kOk);
        return z;
    }
    // Rows of one piece each: n rows from `top`, `pitch` apart, `height` tall.
    static std::vector<LineWords> Rows(int left, int right, int top, int n, int pitch = 50,
                                       int height = 30) {
        std::vector<LineWords> out;
        for (int i = 0; i < n; ++i) {
            int t = top + i * pitch;
            out.push_back({{left, t, right, t + height - 1}});
        }
        return out;
    }
    // Rows of several pieces given by their column extents.
    static std::vector<LineWords> TableRows(const std::vector<std::pair<int, int>>& columns,
                                            int top, int n, int pitch = 50, int height = 30) {
        std::vector<LineWords> out;
        for (int i = 0; i < n; ++i) {
            int t = top + i * pitch;
            for (const auto& [l, r] : columns) {
                out.push_back({{l, t, r, t + height - 1}});
            }
        }
        return out;
    }
    Blob* BlobOf(const TestRect& r) {
        Blob* b = LayoutNew<Blob>(ctx_);
        b->left = static_cast<int16_t>(r.left);
        b->top = static_cast<int16_t>(r.top);
        b->right = static_cast<int16_t>(r.right);
        b->bottom = static_cast<int16_t>(r.bottom);
        return b;
    }
    // Horizontal rules must be added in order of top.
    void AddRule(const TestRect& r) { ListAppend(&ctx_->horizontal_rules, BlobOf(r)); }
    void AddBar(const TestRect& r) {
        ListAppend(&ctx_->vertical_rules, NodeFromRect(ctx_, r.left, r.top, r.right, r.bottom));
    }
    void AddGraphic(const TestRect& r) {
        ListAppend(&ctx_->graphics, NodeFromRect(ctx_, r.left, r.top, r.right, r.bottom));
    }
    std::vector<TestRect> ZoneRects() const {
        std::vector<TestRect> out;
        for (const Zone* z = ctx_->zones; z != nullptr; z = z->next) {
            out.push_back({z->left, z->top, z->right, z->bottom});
        }
        return out;
    }
    static TestRect RectOf(const Zone* z) { return {z->left, z->top, z->right, z->bottom}; }
};

}  // namespace qel::testing
