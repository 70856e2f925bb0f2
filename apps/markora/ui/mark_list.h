// CMarkList: the marks of the page shown, in drawing order (highlighters
// and text boxes at the tail, the others at the head, so they lie over
// lines and arrows), with the selected mark, hit tests, repainting of page
// areas, and the page's mark file.
#pragma once

#include "marks.h"

#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace markora {

class CMarkList {
  public:
    // page_dc: the document's page-plus-marks picture; message: shows the
    // text of a mark file that cannot be read.
    CMarkList() = default;
    ~CMarkList();
    CMarkList(const CMarkList&) = delete;
    CMarkList& operator=(const CMarkList&) = delete;
    void SetDocument(std::function<PageDC()> page_dc, std::function<void(const QString&)> message) {
        page_dc_ = std::move(page_dc);
        message_ = std::move(message);
    }

    // Reads a mark file (coordinates x num / den). False without a file (no
    // message) and for a damaged one ("Couldn't load image's mark file.",
    // the list left empty).
    bool LoadFile(const std::string& path, int num, int den);
    // Builds marks from parsed records; false (list empty) when damaged.
    // with_recognize: a recognize rectangle is taken too (the page's own
    // snapshot, never a file).
    bool LoadRecords(const std::vector<MarkRecordData>& records, int num, int den, bool with_recognize = false);
    // Writes a new file beside the old one and puts it in place; false when
    // it cannot be written (the old file then stays).
    bool SaveFile(const std::string& path, int num, int den);
    // The records SaveFile writes: no recognize rectangle, a linked pair as
    // links 1 and 2, a mark whose partner is gone as a single mark.
    std::optional<std::vector<MarkRecordData>> SaveRecords(int num, int den, bool with_recognize = false) const;

    void AddMark(CMark* mark);  // takes ownership; selects it
    // Takes the mark out without deleting it (the caller owns it again).
    std::unique_ptr<CMark> RemoveMark(CMark* mark);
    void DeleteAll();
    void DeleteRecognizeMark();
    CMark* PrevMark() const;
    CMark* NextMark() const;
    CMark* HitTest(QPoint p, int* code) const;
    void Select(CMark* mark, int state);
    void UnselectAll();
    void DrawAll(bool handles);
    // False when a mark could not be scaled (it stays as it was).
    bool ScaleAll(int num, int den);
    void Repaint(const QRect& area, bool restore, CMark* skip);
    static bool RectsOverlap(const QRect& a, const QRect& b);

    CMark* selected() const { return selected_; }
    bool empty() const { return marks_.empty(); }
    int count() const { return static_cast<int>(marks_.size()); }
    std::vector<CMark*> marks() const;
    PageDC page_dc() const { return page_dc_ ? page_dc_() : PageDC{}; }

  private:
    std::list<std::unique_ptr<CMark>> marks_;
    CMark* selected_ = nullptr;
    std::function<PageDC()> page_dc_;
    std::function<void(const QString&)> message_;
};

}  // namespace markora
