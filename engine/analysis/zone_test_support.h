// Test support for zoning: a layout context over a blank image in which text
// lines are made by hand from word rectangles, so the zoning passes can be
// fed exact geometry (byte columns and rows).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/layout_test_support.h"
#include "analysis/zone.h"

namespace qel::testing {

class ZoneTest : public LayoutTest {
  protected:
    // A blank page of the given size in byte columns and rows.
    void SetUp() override {
        LayoutTest::SetUp();
        Page page = BlankPage(kWidthBytes * 8, kHeightRows);
        image_ = ImageFromPage(page);
        ctx_ = LayoutContextCreate(image_);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    // A line made of one-blob words; it is not put in any list.
    LayoutNode* Line(std::initializer_list<TestRect> words) {
        LayoutNode* line = nullptr;
        for (const TestRect& r : words) {
            Blob* b = LayoutNew<Blob>(ctx_);
            b->left = static_cast<int16_t>(r.left);
            b->top = static_cast<int16_t>(r.top);
            b->right = static_cast<int16_t>(r.right);
            b->bottom = static_cast<int16_t>(r.bottom);
            LayoutNode* w = WordFromBlob(ctx_, b);
            if (line == nullptr) {
                line = LineFromWord(ctx_, w);
            } else {
                LineWordAdd(line, w);
            }
        }
        return line;
    }
    // Puts a line at the end of the finished lines.
    LayoutNode* Finished(std::initializer_list<TestRect> words) {
        LayoutNode* line = Line(words);
        LayoutNode** at = &ctx_->finished_lines;
        while (*at != nullptr) {
            at = &(*at)->next;
        }
        *at = line;
        return line;
    }
    // Runs fn inside a layout phase (allocation failures become 0x1001).
    template <typename Fn>
    Status Phase(Fn fn) {
        return LayoutPhaseRun(ctx_, [&] {
            fn();
            return kOk;
        });
    }
    static std::vector<TestRect> BlockRects(const Zone* z) {
        std::vector<TestRect> out;
        for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            out.push_back({b->left, b->top, b->right, b->bottom});
        }
        return out;
    }
    static int LineCount(const LayoutNode* block) {
        int n = 0;
        for (const LayoutNode* l = BlockFirstLine(block); l != nullptr; l = l->next) {
            ++n;
        }
        return n;
    }
    static constexpr int kWidthBytes = 320;
    static constexpr int kHeightRows = 3300;
    ImageRecord* image_ = nullptr;
    LayoutContext* ctx_ = nullptr;
};

}  // namespace qel::testing
