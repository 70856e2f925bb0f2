/*
 * Keeps a page's marks in one owning list, whose order serves for drawing, hit tests, stepping and
 * file records alike. Records become marks in LoadRecords and marks become records in SaveRecords;
 * the two file methods put reading, parsing, encoding and replacement around them. The selection
 * is a plain pointer into the same list, so taking a mark out has to clear it as well. Drawing and
 * selecting fetch a new PageDC through the callback given to SetDocument, and without that
 * callback they get an empty one.
 */
#include "mark_list.h"

#include "raw_file.h"

#include "platform/base/path_util.h"

#include <QPainter>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace markora {

CMarkList::~CMarkList() {
    if (MarkEnv().active_list == this) MarkEnv().active_list = nullptr;
}

std::vector<CMark*> CMarkList::marks() const {
    std::vector<CMark*> out;
    for (const auto& m : marks_) out.push_back(m.get());
    return out;
}

// A file that cannot be opened returns before the list is touched, so marks already there stay. A
// good file adds to them, since nothing here empties the list first.
bool CMarkList::LoadFile(const std::string& path, int num, int den) {
    RawFile file;
    if (!file.Open(path, RawFile::Mode::kRead)) return false;
    const uint64_t size = file.Size();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file counts as read without a ReadAt call; the parser decides whether zero bytes
    // are acceptable.
    const bool read = size < (uint64_t{1} << 31) && (size == 0 || file.ReadAt(0, bytes.data(), bytes.size()));
    file.Close();
    std::optional<std::vector<MarkRecordData>> records;
    if (read) records = ParseMarkFile(bytes.data(), bytes.size());
    if (!records || !LoadRecords(*records, num, den)) {
        DeleteAll();
        if (message_) message_(QStringLiteral("Couldn't load image's mark file."));
        return false;
    }
    return true;
}

// One bad record spoils the whole load: an unknown type, an unasked recognize rectangle or a
// failed FromRecord empties the list, including marks it held before the call.
bool CMarkList::LoadRecords(const std::vector<MarkRecordData>& records, int num, int den, bool with_recognize) {
    CMark* pending = nullptr;
    int read = 0;
    for (const MarkRecordData& r : records) {
        std::unique_ptr<CMark> mark = CMark::Create(r.type);
        if (!mark || (r.type == kRectMark && !with_recognize) || !mark->FromRecord(r, num, den)) {
            DeleteAll();
            return false;
        }
        CMark* m = mark.get();
        // The two ends keep the drawing order: records line A, line B, text T give the list B, A,
        // T.
        if (r.type == kBrushMark || r.type == kTextMark) {
            marks_.push_back(std::move(mark));
        } else {
            marks_.push_front(std::move(mark));
        }
        ++read;
        // Only a text box and an arrow make a pair; other pairs load unlinked.
        if (r.link == 1) {
            pending = m;
        } else if (r.link == 2 && pending) {
            const bool pair = (pending->type() == kTextMark && m->type() == kArrowMark) ||
                              (pending->type() == kArrowMark && m->type() == kTextMark);
            if (pair) {
                pending->set_link(m);
                m->set_link(pending);
            }
            // Cleared even after a mismatch, so links 1, 2, 2 can pair the first two records and
            // leave the third single.
            pending = nullptr;
        }
    }
    if (read > 0) MarkEnv().active_list = this;
    return true;
}

// A pair is written as neighbours where its first half is met, because LoadRecords expects link 1
// before link 2. Arrow A linked to text T in the list A, line B, T gives A(1), T(2), B(0). One
// mark that fails to convert voids the whole result.
std::optional<std::vector<MarkRecordData>> CMarkList::SaveRecords(int num, int den, bool with_recognize) const {
    std::vector<MarkRecordData> out;
    std::vector<const CMark*> written;
    auto in_list = [this](const CMark* m) {
        for (const auto& x : marks_) {
            if (x.get() == m) return true;
        }
        return false;
    };
    for (const auto& owned : marks_) {
        const CMark* m = owned.get();
        if (m->type() == kRectMark && !with_recognize) continue;
        if (std::find(written.begin(), written.end(), m) != written.end()) continue;
        // The list is searched by address before the partner's type is read, so a partner outside
        // this list is not followed.
        const CMark* partner = m->link() && in_list(m->link()) && m->link()->type() != kRectMark ? m->link() : nullptr;
        MarkRecordData r;
        if (!m->ToRecord(num, den, &r)) return std::nullopt;
        r.link = partner ? 1 : 0;
        out.push_back(std::move(r));
        written.push_back(m);
        if (partner) {
            MarkRecordData second;
            if (!partner->ToRecord(num, den, &second)) return std::nullopt;
            second.link = 2;
            out.push_back(std::move(second));
            written.push_back(partner);
        }
    }
    return out;
}

bool CMarkList::SaveFile(const std::string& path, int num, int den) {
    const auto records = SaveRecords(num, den);
    if (!records) return false;
    const auto bytes = EncodeMarkFile(*records);
    // A new file beside the old one, put in place whole.
    const std::string temp = path + ".new";
    ::unlink(temp.c_str());
    RawFile out;
    if (!out.Open(temp, RawFile::Mode::kCreateExclusive)) return false;
    // The result of closing counts too, so an error reported that late still keeps the old file.
    const bool written = (bytes.empty() || out.Append(bytes.data(), bytes.size())) && out.CloseChecked();
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void CMarkList::AddMark(CMark* mark) {
    PageDC dc = page_dc();
    if (selected_ && selected_ != mark) selected_->Unselect(dc);
    selected_ = mark;
    mark->SetState(dc, 0);
    if (mark->type() == kBrushMark || mark->type() == kTextMark) {
        marks_.emplace_back(mark);
    } else {
        marks_.emplace_front(mark);
    }
}

// Links are left as they are: a caller that takes out one half of a pair must deal with the other.
// A mark not in the list gives null.
std::unique_ptr<CMark> CMarkList::RemoveMark(CMark* mark) {
    for (auto it = marks_.begin(); it != marks_.end(); ++it) {
        if (it->get() == mark) {
            std::unique_ptr<CMark> owned = std::move(*it);
            marks_.erase(it);
            if (selected_ == mark) selected_ = nullptr;
            return owned;
        }
    }
    return nullptr;
}

void CMarkList::DeleteAll() {
    selected_ = nullptr;
    // Links point between marks of this list: clear them first.
    for (auto& m : marks_) m->set_link(nullptr);
    marks_.clear();
}

void CMarkList::DeleteRecognizeMark() {
    for (auto& m : marks_) {
        if (m->type() == kRectMark) {
            CMark* mark = m.get();
            mark->Erase();
            // The returned owner is dropped here, which deletes the mark. The loop must end at
            // once, as its iterator went with the element.
            RemoveMark(mark);
            return;
        }
    }
}

CMark* CMarkList::NextMark() const {
    if (marks_.empty()) return nullptr;
    for (auto it = marks_.begin(); it != marks_.end(); ++it) {
        if (it->get() == selected_) {
            ++it;
            return it == marks_.end() ? marks_.front().get() : it->get();
        }
    }
    return marks_.front().get();
}

CMark* CMarkList::PrevMark() const {
    if (marks_.empty()) return nullptr;
    for (auto it = marks_.begin(); it != marks_.end(); ++it) {
        if (it->get() == selected_) {
            return it == marks_.begin() ? marks_.back().get() : std::prev(it)->get();
        }
    }
    return marks_.back().get();
}

// Code 1 means a miss. The selected mark is asked first, so it keeps the click where others
// overlap it; then the first hit from the head wins.
CMark* CMarkList::HitTest(QPoint p, int* code) const {
    if (selected_) {
        const int c = selected_->HitTest(p);
        if (c != 1) {
            *code = c;
            return selected_;
        }
    }
    for (const auto& m : marks_) {
        const int c = m->HitTest(p);
        if (c != 1) {
            *code = c;
            return m.get();
        }
    }
    *code = 1;
    return nullptr;
}

void CMarkList::Select(CMark* mark, int state) {
    PageDC dc = page_dc();
    if (selected_ && selected_ != mark) selected_->Unselect(dc);
    if (mark && state != 1) {
        selected_ = mark;
        mark->SetState(dc, state);
    } else if (mark == nullptr || selected_ == mark) {
        selected_ = state == 1 ? nullptr : selected_;
    }
}

void CMarkList::UnselectAll() {
    if (selected_) {
        PageDC dc = page_dc();
        selected_->Unselect(dc);
    }
    selected_ = nullptr;
}

void CMarkList::DrawAll(bool handles) {
    PageDC dc = page_dc();
    if (!dc.valid()) return;
    // A window onto a large page draws only the marks that reach into it.
    const QRect held(dc.origin, dc.image->size());
    for (auto& m : marks_) {
        if (m->EraseArea().intersects(held)) m->Draw(dc);
    }
    if (selected_) {
        selected_->Draw(dc);
        if (handles && selected_->handles_shown()) selected_->DrawHandles(dc);
    }
}

bool CMarkList::ScaleAll(int num, int den) {
    bool all = true;
    // Scale stands left of the &&, so a failure does not stop the later marks from being scaled.
    for (auto& m : marks_) all = m->Scale(num, den) && all;
    return all;
}

bool CMarkList::RectsOverlap(const QRect& a, const QRect& b) {
    const int acx = (a.left() + a.right()) / 2, bcx = (b.left() + b.right()) / 2;
    const int acy = (a.top() + a.bottom()) / 2, bcy = (b.top() + b.bottom()) / 2;
    // Compares doubled centre distance with the summed extents, so touching counts. Spans 0-10 and
    // 10-20 give 20 <= 20, an overlap; 0-10 and 12-22 give 24 <= 20, none.
    return 2 * std::abs(acx - bcx) <= (a.right() - a.left()) + (b.right() - b.left()) &&
           2 * std::abs(acy - bcy) <= (a.bottom() - a.top()) + (b.bottom() - b.top());
}

// Without skip, the selected mark is left out. With skip, that mark is left out instead and the
// selected one is drawn as if unselected, its state and handle flag being put back afterwards.
void CMarkList::Repaint(const QRect& area, bool restore, CMark* skip) {
    PageDC dc = page_dc();
    if (!dc.valid()) return;
    // Marks drawn again stay inside the area, so nothing beside it changes.
    dc.clip = area;
    if (restore && dc.level) {
        QPainter p(dc.image);
        p.translate(-dc.origin);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect from = area.intersected(dc.level->rect());
        if (!from.isEmpty()) p.drawImage(from.topLeft(), *dc.level, from);
    }
    for (auto& m : marks_) {
        if (!RectsOverlap(m->bounds(), area)) continue;
        if (skip) {
            if (m.get() == skip) continue;
            if (m.get() == selected_) {
                const int state = m->state();
                const bool shown = m->handles_shown();
                m->set_state_only(1);
                m->Draw(dc);
                m->set_state_only(state);
                m->set_handles_shown(shown);
                continue;
            }
            m->Draw(dc);
        } else if (m.get() != selected_) {
            m->Draw(dc);
        }
    }
}

}  // namespace markora
