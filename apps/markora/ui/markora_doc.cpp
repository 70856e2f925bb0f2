/*
 * Holds one folder of images as tiles, loads their pages on demand, and shows one page with its
 * marks at several zoom levels. Thumbnails and marks pass through a side file per image in the
 * temporary folder; marks of the open image also pass through one mark file per page. Page moves
 * stay in memory, as thumbs that name a source tile and page index, until OnSaveDocument rewrites
 * the images. On screen, level_image_ is the page without marks and picture_ is what the marks are
 * drawn on. Callers must save before ReleasePage or DeleteContents, which drop unsaved state.
 */
#include "markora_doc.h"

#include "folder_save.h"
#include "image_files.h"
#include "main_frame.h"
#include "markora_strings.h"
#include "scan_import.h"
#include "side_records.h"
#include "tiff_pages.h"

#include "platform/base/path_util.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <map>

namespace markora {
namespace {

constexpr int kMaxImages = 400;

// Registry of live documents, filled by the constructor and emptied by the destructor. Drag data
// carries a token instead of a pointer, so a token from a closed document simply isn't found by
// FromToken.
std::map<uint64_t, CMarkoraDoc*>& Documents() {
    static std::map<uint64_t, CMarkoraDoc*> docs;
    return docs;
}

// The process id fills the upper half, which keeps tokens of different processes apart in
// practice. Within one process they can't repeat, since multiplying a 64-bit counter by an odd
// number gives a different result for each counter value.
uint64_t NextToken() {
    static uint64_t counter = 0;
    return (static_cast<uint64_t>(::getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
}

std::string Std(const QString& s) { return s.toStdString(); }

}  // namespace

CMarkoraDoc::CMarkoraDoc(MarkoraContext& context) : context_(context), token_(NextToken()) {
    // The marks fetch their drawing target through this callback. It passes null for the visible
    // part, so GetPageDC returns the current picture and never starts a refill from inside a
    // drawing pass.
    Documents()[token_] = this;
    marks_.SetDocument([this] { return GetPageDC(nullptr); },
                       [this](const QString& text) {
                           if (context_.prompter) context_.prompter->Show(text, platform::MessageIcon::kInformation);
                       });
}

// Nothing is saved here: edits still in memory or in the temporary files are dropped, so a caller
// that wants them must save first.
CMarkoraDoc::~CMarkoraDoc() {
    frame_ = nullptr;
    ReleasePage();
    DeleteContents();
    Documents().erase(token_);
    DeleteImgTmpFiles(context_.imgtmp, ".qmk");
    DeleteImgTmpFiles(context_.imgtmp, ".sub");
}

CMarkoraDoc* CMarkoraDoc::FromToken(uint64_t token) {
    const auto it = Documents().find(token);
    return it == Documents().end() ? nullptr : it->second;
}

QString CMarkoraDoc::MessageText(int id, const QString& value) const {
    // A null QString means there is no value to insert. An empty but non-null string still goes
    // through FormatText.
    return value.isNull() ? LoadText(id) : FormatText(id, value);
}

platform::MessageAnswer CMarkoraDoc::Message(int id, platform::MessageButtons buttons,
                                             platform::MessageIcon icon, const QString& value,
                                             const QString& caption) {
    if (!context_.prompter) {
        // Without a prompter a yes/no question counts as not answered with yes, so OnOpenDocument
        // then refuses an empty folder.
        return platform::MessageAnswer::kCancel;
    }
    return context_.prompter->Show(MessageText(id, value), icon, buttons, caption);
}

// The path is put together from folder_ at each call, so changing folder_ also changes where
// existing tiles point. A null tile gives an empty path.
std::string CMarkoraDoc::ImagePath(const CImg* tile) const {
    return tile ? platform::JoinPath(Std(folder_), Std(tile->file_name())) : std::string();
}

std::string CMarkoraDoc::SidePath(const CImg* tile) const {
    return SideFilePath(context_.imgtmp, ImagePath(tile));
}

// Both lists own their tiles through raw pointers, and a tile is in one of them at a time, since
// RemoveTile takes it out of tiles_ before storing it in removed_tiles_.
void CMarkoraDoc::DeleteContents() {
    for (CImg* tile : tiles_) {
        delete tile;
    }
    tiles_.clear();
    for (CImg* tile : removed_tiles_) {
        delete tile;
    }
    removed_tiles_.clear();
    has_list_ = false;
    removed_.clear();
    images_changed_ = false;
    marks_modified_ = false;
    doc_modified_ = false;
}

void CMarkoraDoc::SetFolderFromPath(const QString& path, bool is_file) {
    QString p = path;
    if (is_file) {
        p = QString::fromStdString(platform::ParentFolder(Std(path)));
    }
    // "/a/b//" becomes "/a/b", while the root "/" is kept because a single character is never
    // chopped.
    while (p.size() > 1 && p.endsWith('/')) {
        p.chop(1);
    }
    folder_ = p;
}

bool CMarkoraDoc::OnNewDocument() {
    // Only the first call opens the start folder; later ones succeed and leave the open folder
    // alone.
    if (!first_new_) {
        return true;
    }
    first_new_ = false;
    const std::string start = platform::IsFolder(context_.inbox) ? context_.inbox : context_.home;
    return OnOpenDocument(QString::fromStdString(start));
}

bool CMarkoraDoc::OnOpenDocument(const QString& path) {
    const std::string p = Std(path);
    if (!platform::PathExists(p)) {
        Message(IDS_MARKORADOC_3);
        return false;
    }
    const bool folder = platform::IsFolder(p);
    if (!folder) {
        if (path.toLower().contains(QLatin1String(".ini"))) {
            return false;
        }
        if (!IsImageFileName(p)) {
            Message(IDS_MARKORADOC_5, platform::MessageButtons::kOk, platform::MessageIcon::kNone,
                    QString(), QStringLiteral("Error"));
            return false;
        }
    }
    ReleasePage();
    if (folder) {
        const QString old_folder = folder_;
        const bool old_has = has_images_;
        SetFolderFromPath(path, false);
        has_images_ = !ListFolderImages(Std(folder_)).empty();
        // During start-up the question is skipped, so an empty inbox opens at once.
        // ListFolderImages needed the new folder_, which is why the old values were kept and are
        // put back when the user doesn't agree.
        if (!has_images_ && !context_.splash_up &&
            Message(IDS_MARKORADOC_2, platform::MessageButtons::kYesNo,
                    platform::MessageIcon::kQuestion) != platform::MessageAnswer::kYes) {
            folder_ = old_folder;
            has_images_ = old_has;
            return false;
        }
        DeleteContents();
        // One side file per image, fresh for every folder.
        platform::CreateFolderPath(context_.imgtmp);
        DeleteImgTmpFiles(context_.imgtmp, ".qmk");
        DeleteImgTmpFiles(context_.imgtmp, ".sub");
        // 0 stands for a whole folder and 2 for a single image. SetViewMode looks for 2 on leaving
        // the Mark view and then loads the rest of the folder.
        open_kind_ = 0;
        if (has_images_) {
            LoadFolderImages();
        }
        if (frame_) {
            frame_->OnDocumentOpened();
        }
        emit changed();
        return true;
    }
    SetFolderFromPath(path, true);
    has_images_ = true;
    DeleteContents();
    platform::CreateFolderPath(context_.imgtmp);
    DeleteImgTmpFiles(context_.imgtmp, ".qmk");
    DeleteImgTmpFiles(context_.imgtmp, ".sub");
    open_kind_ = 2;
    has_list_ = true;
    const QString name = QString::fromStdString(platform::FileNamePart(p));
    // The tile has to exist before its pages, since each thumb made by LoadImageTile keeps a
    // pointer to the tile as its source.
    CImg* tile = AddTile(name, nullptr, false);
    auto pages = LoadImageTile(name, tile);
    if (!pages) {
        // Discarding matters here: without it the name would enter removed_, and the next save
        // would delete a file that merely failed to load.
        RemoveTile(tile, true);
        Message(IDS_MARKORADOC_20);
        return false;
    }
    tile->set_pages(std::move(pages));
    // The tile must be active before the command below, because the Mark view finds its page
    // through the active tile's selection.
    SetActive(tile);
    if (frame_) {
        frame_->OnDocumentOpened();
        frame_->Command(32779);
    }
    emit changed();
    return true;
}

bool CMarkoraDoc::LoadFolderImages() {
    const auto names = ListFolderImages(Std(folder_));
    // The engine's own documents first, as the folder walk finds them.
    std::vector<std::string> ordered;
    // Two passes keep the listed order within each group: b.tif, a.vqf, c.vqf becomes a.vqf,
    // c.vqf, b.tif.
    for (const auto& n : names) {
        if (QString::fromStdString(n).toLower().endsWith(QLatin1String(".vqf"))) ordered.push_back(n);
    }
    for (const auto& n : names) {
        if (!QString::fromStdString(n).toLower().endsWith(QLatin1String(".vqf"))) ordered.push_back(n);
    }
    has_list_ = true;
    int count = 0;
    for (const auto& n : ordered) {
        // Tiles start without pages, so opening a large folder stays cheap. EnsureImageTile loads
        // the pages when they are first needed.
        AddTile(QString::fromStdString(n), nullptr, false);
        // The test comes after the tile is added, so 400 tiles are in place when the message
        // appears and the loop ends.
        if (++count == kMaxImages) {
            Message(IDS_MARKORADOC_21, platform::MessageButtons::kOk, platform::MessageIcon::kNone,
                    QString::number(kMaxImages));
            break;
        }
    }
    return true;
}

// The returned tile belongs to tiles_. Pages may be null, which means not loaded yet. Scanned
// images go to the head of the list, others to its end.
CImg* CMarkoraDoc::AddTile(const QString& name, std::unique_ptr<CPageList> pages, bool at_head) {
    QWidget* parent = frame_ ? frame_->img_view()->canvas() : nullptr;
    CImg* tile = new CImg(parent, this, std::move(pages), name);
    if (at_head) {
        tiles_.insert(tiles_.begin(), tile);
    } else {
        tiles_.push_back(tile);
    }
    has_list_ = true;
    if (frame_) {
        frame_->img_view()->Relayout();
    }
    return tile;
}

// The engine is asked first. If it isn't ready or can't open the file, the TIFF pages are counted
// instead, with at least 1 as the result, so such a file still gets one thumb.
uint16_t CMarkoraDoc::CountPages(const std::string& path) {
    if (path.empty() || !context_.client) {
        return 0;
    }
    uint16_t n = 0;
    if (context_.client->Ready() && QelClientFileOpen(context_.client->get(), path.c_str()) == 0) {
        n = QelClientPageTotalGet(context_.client->get());
    } else {
        n = CountTiffPages(path);
        if (n == 0) {
            n = 1;
        }
    }
    context_.client->Reset();
    return n;
}

// Makes sure the side file exists, then builds one thumb per page from it. A side file already
// present is used as it stands; otherwise the data is copied from the image, and an image without
// such data gets its thumbnails made by the engine. Returns null on failure, after a message
// except when the page count is 0.
std::unique_ptr<CPageList> CMarkoraDoc::LoadImageTile(const QString& name, CImg* tile) {
    const std::string image = platform::JoinPath(Std(folder_), Std(QFileInfo(name).fileName()));
    const std::string side = SideFilePath(context_.imgtmp, image);
    bool mark_changed = false;
    if (!platform::IsFile(side)) {
        const int rc = CopyTiffSideData(image, side);
        if (rc == kSideNoBlocks) {
            QelClient client = context_.client ? context_.client->Ready() : nullptr;
            if (!client) {
                Message(IDS_MARKORADOC_6, platform::MessageButtons::kOk,
                        platform::MessageIcon::kExclamation, QString::number(QelErrInit, 16),
                        QStringLiteral("Error"));
                return nullptr;
            }
            const uint16_t s = CreateThumbnailSeam(image, side, client, !context_.splash_up);
            if (s != 0) {
                Message(IDS_MARKORADOC_6, platform::MessageButtons::kOk,
                        platform::MessageIcon::kExclamation, QString::number(s, 16), QStringLiteral("Error"));
                return nullptr;
            }
            // New thumbnails exist only in the side file so far. Marking the list as modified
            // makes the next save write them into the image, which is pointless for a read-only
            // one.
            mark_changed = !IsImageReadOnly(tile);
        } else if (rc != kSideOk) {
            Message(IDS_MARKORADOC_7, platform::MessageButtons::kOk,
                    platform::MessageIcon::kExclamation, QString(), QStringLiteral("Error"));
            return nullptr;
        }
    }
    const uint16_t n = CountPages(image);
    if (n == 0) {
        return nullptr;
    }
    auto list = std::make_unique<CPageList>(this);
    QWidget* strip = frame_ ? frame_->page_view()->canvas() : nullptr;
    for (int i = 0; i < n; ++i) {
        auto entry = std::make_shared<ThumbEntry>();
        // A page without a stored thumbnail still gets a thumb with an empty entry, so page
        // indexes stay in step with the file.
        if (auto t = LoadThumbnailSeam(side, i)) {
            entry->bitmap = t->bitmap;
            entry->info = t->info;
        }
        auto* thumb = new CPageThumb(strip, i, entry, tile);
        thumb->hide();
        list->thumbs().push_back(thumb);
    }
    if (mark_changed) {
        list->SetModified(true);
    }
    return list;
}

bool CMarkoraDoc::EnsureImageTile(CImg* tile) {
    if (!tile) {
        return false;
    }
    if (tile->pages()) {
        return true;
    }
    auto pages = LoadImageTile(tile->file_name(), tile);
    // After a failure the tile keeps no pages, so the next call tries again.
    if (!pages) {
        return false;
    }
    tile->set_pages(std::move(pages));
    return true;
}

// The active tile isn't stored anywhere; it is the one whose state says so. A tile in the dragged
// state doesn't count, which is why FindDragSourceOrActive looks for that state first.
CImg* CMarkoraDoc::GetActiveImage() const {
    for (CImg* t : tiles_) {
        if (t->state() == CImg::kActive) return t;
    }
    return nullptr;
}

CImg* CMarkoraDoc::FindDragSourceOrActive() const {
    for (CImg* t : tiles_) {
        if (t->state() == CImg::kDragged) return t;
    }
    return GetActiveImage();
}

// Not a plain getter: it may load the tile's pages, which can take time and show a message, and it
// returns null if that fails.
CPageList* CMarkoraDoc::GetActivePageList() {
    CImg* tile = GetActiveImage();
    return tile && EnsureImageTile(tile) ? tile->pages() : nullptr;
}

CPageThumb* CMarkoraDoc::GetSelectedPageThumb() {
    CPageList* list = GetActivePageList();
    if (!list) return nullptr;
    const auto sel = list->Selected();
    return sel.empty() ? nullptr : sel.front();
}

int CMarkoraDoc::GetSelectedPageIndex() {
    CPageThumb* t = GetSelectedPageThumb();
    // This is the page's index within its source image, not its place in the strip. The two can
    // differ after a drop, until a save renumbers them.
    return t ? t->page_index() : -1;
}

bool CMarkoraDoc::IsImageReadOnly(const CImg* tile) const {
    if (!tile) return false;
    const std::string path = ImagePath(tile);
    if (!platform::IsFile(path)) return false;
    // The file's own write bits count too, so a file marked read-only stays
    // read-only for a user (root) whom the system lets write anyway.
    struct stat st {};
    // Mode 0444 has none of the bits in 0222 and counts as read-only; 0644 leaves 0200 and passes.
    // A file that doesn't exist was already reported as writable above.
    return ::access(path.c_str(), W_OK) != 0 || (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0);
}

bool CMarkoraDoc::IsNameInImageList(const QString& name) const {
    for (const CImg* t : tiles_) {
        if (t->file_name().compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool CMarkoraDoc::TestNewFileName(const QString& name) const {
    // The qualifier is needed to reach the free function, because the member of the same name
    // hides it.
    return markora::TestNewFileName(Std(folder_), Std(name));
}

void CMarkoraDoc::SetActive(CImg* tile) {
    CImg* active = GetActiveImage();
    if (active == tile) return;
    // The old tile is made plain before the new one turns active, so two tiles are never active at
    // once. A null tile just clears the choice.
    if (active) active->SetState(CImg::kPlain);
    if (tile) tile->SetState(CImg::kActive);
    if (frame_) frame_->UpdateStatusPanes(view_mode_ == 1);
}

// Takes a tile out of the list. With discard it is simply deleted and its file is left alone;
// without it the file is noted for deletion at the next save.
bool CMarkoraDoc::RemoveTile(CImg* tile, bool discard) {
    const auto it = std::find(tiles_.begin(), tiles_.end(), tile);
    if (it == tiles_.end()) return false;
    tiles_.erase(it);
    if (tile->state() == CImg::kActive) {
        tile->SetState(CImg::kPlain);
    }
    tile->hide();
    if (discard) {
        // Deletion waits for the event loop, since the call may come from one of the tile's own
        // event handlers.
        tile->deleteLater();
    } else {
        AddRemovedImage(tile);
        // The tile must stay alive until the save, because pages moved to other images still name
        // it as their source and the save asks it for its path.
        removed_tiles_.push_back(tile);
    }
    if (frame_) {
        frame_->img_view()->Relayout();
        frame_->page_view()->Relayout();
        frame_->UpdateStatusPanes(view_mode_ == 1);
    }
    emit changed();
    return true;
}

bool CMarkoraDoc::RemoveActiveImage() {
    CImg* tile = GetActiveImage();
    return has_list_ && tile && RemoveTile(tile, false);
}

void CMarkoraDoc::AddRemovedImage(CImg* tile) {
    const QString name = tile->file_name();
    // Only a name with a file on disk is noted, as otherwise there is nothing to delete. Names
    // that differ only in case are noted once.
    if (!platform::IsFile(ImagePath(tile))) return;
    for (const QString& r : removed_) {
        if (r.compare(name, Qt::CaseInsensitive) == 0) return;
    }
    removed_.push_back(name);
}

bool CMarkoraDoc::IsModified() {
    // Worked out again at each call. OnSaveDocument reads images_changed_ right afterwards, so it
    // depends on this function having run first.
    images_changed_ = !removed_.empty();
    for (CImg* t : tiles_) {
        if (t->pages() && t->pages()->modified()) images_changed_ = true;
    }
    return doc_modified_ || marks_modified_ || images_changed_;
}

// Writes marks first, then page changes. A failure at either step returns false and keeps the
// modified state, so the save can be repeated.
bool CMarkoraDoc::OnSaveDocument() {
    if (!IsModified()) {
        return true;
    }
    if ((doc_modified_ || marks_modified_) && !SaveMarks()) {
        return false;
    }
    if (!images_changed_) {
        return true;
    }
    std::vector<ImageRewrite> rewrites;
    for (CImg* t : tiles_) {
        CPageList* list = t->pages();
        if (!list || !list->modified() || list->count() == 0) continue;
        ImageRewrite rw{ImagePath(t), SidePath(t), {}};
        for (CPageThumb* th : list->thumbs()) {
            // Each page names the image it comes from. If the third page of a.tif was dropped at
            // the front of b.tif, the rewrite of b.tif starts with a.tif and index 2, followed by
            // its own pages 0 and 1.
            rw.pages.push_back({ImagePath(th->source()), SidePath(th->source()), th->page_index()});
        }
        rewrites.push_back(std::move(rw));
    }
    std::vector<std::string> removed;
    for (const QString& name : removed_) {
        // A removed name may be in use again by a tile in the list, and that file must not be
        // deleted.
        if (!IsNameInImageList(name)) {
            removed.push_back(platform::JoinPath(Std(folder_), Std(name)));
        }
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Rewrites and deletions go in one call, since a file to be deleted may still supply pages to
    // a rewritten one.
    const SaveOutcome out = SaveFolderChanges(*context_.client, rewrites, removed);
    QApplication::restoreOverrideCursor();
    if (!out.ok) {
        Message(IDS_SAVE_FAILED, platform::MessageButtons::kOk, platform::MessageIcon::kExclamation,
                QString::fromStdString(platform::FileNamePart(out.failed_path)));
        return false;
    }
    for (CImg* t : tiles_) {
        CPageList* list = t->pages();
        if (!list || !list->modified()) continue;
        list->SetModified(false);
        int i = 0;
        for (CPageThumb* th : list->thumbs()) {
            // The pages now live in their own image, so the thumbs must say so: (a,2), (b,0),
            // (b,1) becomes (b,0), (b,1), (b,2). Without this the next save would fetch pages by
            // outdated positions.
            th->set_source(t);
            th->set_page_index(i++);
        }
    }
    removed_.clear();
    for (CImg* tile : removed_tiles_) {
        tile->deleteLater();
    }
    removed_tiles_.clear();
    images_changed_ = false;
    return true;
}

// Two flags are kept apart: marks_modified_ says the current page's marks aren't in its mark file
// yet, doc_modified_ that the mark files aren't in the image yet. Passing false clears only the
// first. An edit also outdates the reference records, which ChangeZoom then takes anew.
void CMarkoraDoc::SetMarksChanged(bool changed) {
    marks_modified_ = changed;
    if (changed) {
        doc_modified_ = true;
        reference_marks_.reset();
    }
}

bool CMarkoraDoc::SavePageMarks() {
    if (!marks_modified_ || current_page_ < 0) return true;
    const std::string path = MarkFilePath(context_.imgtmp, current_page_);
    bool ok = true;
    // A page without marks has no mark file, so a file that is already absent counts as success.
    if (marks_.empty()) {
        ok = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    } else {
        int num = 1, den = 1;
        // The marks are in coordinates of the current zoom level, and the inverse scale brings
        // them back to the reference level that LoadPage expects.
        if (zoom_) zoom_->GetInverseScale(&num, &den);
        ok = marks_.SaveFile(path, num, den);
    }
    if (!ok) {
        Message(IDS_SAVE_FAILED, platform::MessageButtons::kOk, platform::MessageIcon::kExclamation,
                QString::fromStdString(platform::FileNamePart(active_image_path_)));
        return false;
    }
    marks_modified_ = false;
    return true;
}

bool CMarkoraDoc::SaveMarks() {
    if (active_image_path_.empty()) {
        marks_modified_ = false;
        doc_modified_ = false;
        return true;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The document stays modified until everything reached the image.
    if (!SavePageMarks()) {
        QApplication::restoreOverrideCursor();
        return false;
    }
    // A read-only image keeps what it has.
    if (IsActiveImageReadOnly()) {
        doc_modified_ = false;
        QApplication::restoreOverrideCursor();
        return true;
    }
    const std::string side = SideFilePath(context_.imgtmp, active_image_path_);
    CPageList* list = GetActivePageList();
    // The per-page mark files go into the side file first, and only then is the side file merged
    // into the image. A failed store therefore leaves the image untouched.
    if (!StoreMarkFiles(side, context_.imgtmp, list ? list->count() : 0) ||
        !MergeSideFileSafely(active_image_path_, side)) {
        // The wait cursor is taken off before the message box opens. Qt keeps override cursors on
        // a stack, so each way out needs exactly one restore.
        QApplication::restoreOverrideCursor();
        Message(IDS_SAVE_FAILED, platform::MessageButtons::kOk, platform::MessageIcon::kExclamation,
                QString::fromStdString(platform::FileNamePart(active_image_path_)));
        return false;
    }
    doc_modified_ = false;
    QApplication::restoreOverrideCursor();
    return true;
}

void CMarkoraDoc::ClearAllMarks() {
    marks_.DeleteAll();
    if (picture_.isNull()) return;
    if (whole_page_) {
        QPainter p(&picture_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, level_image_);
    } else {
        // Only part of the page is held here, so emptying the rectangle is enough: the next
        // GetPageDC with a visible part paints it again from level_image_.
        cache_rect_ = QRect();
    }
}

void CMarkoraDoc::RedrawPicture() {
    if (picture_.isNull()) return;
    if (!whole_page_) {
        cache_rect_ = QRect();
        return;
    }
    {
        // The block ends this painter before the marks are drawn, since they go into the same
        // picture_ and Qt allows only one active painter on an image.
        QPainter p(&picture_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, level_image_);
    }
    marks_.DrawAll(false);
}

// The copy is kept at reference scale and PasteMarkFromClipboard scales it to the level then in
// use, so a mark may be pasted at another zoom. The returned pointer belongs to clipboard_ and
// ends with the next copy or ReleasePage.
CMark* CMarkoraDoc::CopyMarkToClipboard(const CMark* mark) {
    if (!mark) return nullptr;
    int num = 1, den = 1;
    if (zoom_) zoom_->GetInverseScale(&num, &den);
    clipboard_ = mark->Clone(num, den);
    return clipboard_.get();
}

std::unique_ptr<CMark> CMarkoraDoc::PasteMarkFromClipboard() {
    if (!clipboard_) return nullptr;
    int num = 1, den = 1;
    if (zoom_) zoom_->GetScale(&num, &den);
    return clipboard_->Clone(num, den);
}

void CMarkoraDoc::RenameImageFile(const QString& old_name, const QString& new_name) {
    const std::string from = platform::JoinPath(Std(folder_), Std(old_name));
    const std::string to = platform::JoinPath(Std(folder_), Std(new_name));
    // Saving comes before the rename because pending rewrites build their paths from the old name.
    if (platform::IsFile(from)) {
        OnSaveDocument();
    }
    // The new name was proved free by exclusive creation; link() refuses to
    // replace anything that appeared since.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
    }
    ::rename(SideFilePath(context_.imgtmp, from).c_str(), SideFilePath(context_.imgtmp, to).c_str());
}

// Returns true only if the mode really changed. Mode 1 opens the selected page with its marks; the
// other direction saves the marks and goes back to the tiles.
bool CMarkoraDoc::SetViewMode(int mode) {
    if (mode == view_mode_) return false;
    if (mode == 1) {
        // After this save the thumbs name pages as they stand on disk, so the source and index
        // read below fit the file.
        OnSaveDocument();
        if (frame_) frame_->ShowRightView(true);
        // Mark files are named by page index alone, so those of the image shown before would be
        // taken for this one's.
        DeleteImgTmpFiles(context_.imgtmp, ".qmk");
        current_page_ = -1;
        CPageThumb* sel = GetSelectedPageThumb();
        active_image_path_ = sel ? ImagePath(sel->source()) : std::string();
        if (!LoadCurrentPage()) {
            ReleasePage();
            Message(IDS_MARKORADOC_9);
            if (frame_) frame_->ShowRightView(false);
            return false;
        }
        view_mode_ = 1;
        if (frame_) frame_->mark_view()->OnInitialUpdate();
        return true;
    }
    if (doc_modified_ || marks_modified_) {
        // Must come before ReleasePage, which deletes the marks and clears their flag.
        SaveMarks();
    }
    ReleasePage();
    view_mode_ = 0;
    // Only one image was opened, so its single tile now gives way to those of the whole folder,
    // which OnOpenDocument had set to the file's parent.
    if (open_kind_ == 2) {
        DeleteContents();
        open_kind_ = 0;
        LoadFolderImages();
    }
    if (frame_) {
        frame_->ShowRightView(false);
        frame_->img_view()->Relayout();
    }
    return true;
}

bool CMarkoraDoc::LoadCurrentPage() {
    const int index = GetSelectedPageIndex();
    if (index < 0) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Unpacks the marks of the image into mark files before LoadPage, which reads the one for its
    // page.
    ExtractMarkFiles(SideFilePath(context_.imgtmp, active_image_path_), context_.imgtmp);
    const bool ok = LoadPage(active_image_path_, index);
    if (ok) {
        current_page_ = index;
        doc_modified_ = false;
    }
    QApplication::restoreOverrideCursor();
    return ok;
}

bool CMarkoraDoc::LoadPage(const std::string& path, int index) {
    // The same page is kept only while its zoom object lives. Setting current_page_ to -1 forces a
    // fresh load.
    if (index == current_page_ && zoom_) return true;
    level_.index = -1;
    MarkEnv().level = -1;
    // The mark file holds reference-level coordinates and the page starts at
    // the reference level.
    marks_.DeleteAll();
    marks_.LoadFile(MarkFilePath(context_.imgtmp, index), 1, 1);
    reference_marks_.reset();
    // The old object goes first; assigning the new one directly would keep both alive on the same
    // client for a moment.
    zoom_.reset();
    zoom_ = std::make_unique<CZoomBits>(*context_.client, context_.screen_width, context_.screen_height);
    if (frame_) {
        zoom_->set_progress({[this](int pct) { frame_->ShowProgress(pct); },
                             [this] { frame_->ShowProgress(-1); }});
    }
    if (!zoom_->Load(path, index)) {
        Message(IDS_LOAD_IMAGE_ERROR);
        return false;
    }
    level_ = ZoomLevel{};
    if (!zoom_->SetZoom(0, level_, 0)) return false;
    // Set before ComposePicture, which may draw the marks at once.
    MarkEnv().level = level_.index;
    ComposePicture();
    if (frame_) {
        frame_->SetPane(3, LoadText(IDS_STATUSBAR_4));
        frame_->SetPane(4, LoadText(IDS_STATUSBAR_5));
        frame_->SetZoomBox(level_.index);
        frame_->SetPane(5, QString::fromLatin1(zoom_->GetZoomText()));
    }
    return true;
}

void CMarkoraDoc::ComposePicture() {
    if (!zoom_ || level_.index < 0) {
        level_image_ = QImage();
        picture_ = QImage();
        cache_rect_ = QRect();
        return;
    }
    const auto& bits = zoom_->bits(level_.index);
    // Eight pixels make a byte, so a width of 2480 gives rows of 310 bytes. QImage pads its lines
    // to four bytes, here to 312, which is why rows are copied one by one. A set bit is white.
    const int row = level_.width / 8;
    QImage image(level_.width, level_.height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < level_.height; ++y) {
        std::copy(bits.begin() + static_cast<ptrdiff_t>(y) * row,
                  bits.begin() + static_cast<ptrdiff_t>(y + 1) * row, image.scanLine(y));
    }
    level_image_ = image;
    origin_ = QPoint(0, 0);
    // A page that fits the screen is drawn once in full. A larger one gets a screen-sized picture
    // with an empty cache_rect_, which makes the next GetPageDC with a visible part fill it.
    whole_page_ = level_.fits_screen != 0;
    if (whole_page_) {
        picture_ = level_image_.convertToFormat(QImage::Format_RGB32);
        marks_.DrawAll(false);
        cache_rect_ = QRect(QPoint(0, 0), QPoint(level_.width - 1, level_.height - 1));
    } else {
        picture_ = QImage(context_.screen_width, context_.screen_height, QImage::Format_RGB32);
        picture_.fill(Qt::white);
        cache_rect_ = QRect();
    }
}

PageDC CMarkoraDoc::GetPageDC(const QRect* visible) {
    PageDC dc{&picture_, origin_, &level_image_, {}};
    if (!zoom_ || picture_.isNull() || !visible || whole_page_) return dc;
    // Corners of the visible part, the far one clipped to the page and taken
    // as its last pixel.
    const int left = visible->left(), top = visible->top();
    // With left 100, a visible width of 800 and a page 850 wide, the right edge is min(900, 850) -
    // 1 = 849. Without the clipping, a window reaching past the page would never be found inside
    // the cache.
    const int right = std::min(visible->left() + visible->width(), level_.width) - 1;
    const int bottom = std::min(visible->top() + visible->height(), level_.height) - 1;
    if (cache_rect_.contains(QPoint(left, top)) && cache_rect_.contains(QPoint(right, bottom))) return dc;
    // At least the screen, and never smaller than the window shows.
    const int sw = std::max(context_.screen_width, visible->width());
    const int sh = std::max(context_.screen_height, visible->height());
    if (picture_.width() < sw || picture_.height() < sh) {
        picture_ = QImage(std::max(sw, picture_.width()), std::max(sh, picture_.height()), QImage::Format_RGB32);
    }
    // The part is moved back so that it ends at the page's edge: with left 2000, sw 1280 and a
    // page 2480 wide, 3280 is too far and x0 becomes 1200.
    const int x0 = left + sw > level_.width ? level_.width - sw : left;
    const int y0 = top + sh > level_.height ? level_.height - sh : top;
    {
        QPainter p(&picture_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(picture_.rect(), Qt::white);
        p.drawImage(QPoint(0, 0), level_image_, QRect(x0, y0, sw, sh));
    }
    cache_rect_ = QRect(x0, y0, sw, sh);
    origin_ = QPoint(x0, y0);
    ++refills_;
    // dc was built with the old origin and must be corrected. Its picture pointer stays good,
    // because it points to the member even if that got a new image.
    dc.origin = origin_;
    // Drawn only after cache_rect_ and origin_ are set, since the marks get their target from
    // GetPageDC and need the new origin.
    marks_.DrawAll(true);
    return dc;
}

void CMarkoraDoc::GotoPage(int index) {
    CPageList* list = GetActivePageList();
    if (index == current_page_ || index < 0 || !list || index >= list->count()) return;
    // The mark file's name comes from current_page_, so the marks must be written before that
    // changes. They reach the image only later, through SaveMarks.
    SavePageMarks();
    zoom_.reset();
    picture_ = QImage();
    marks_.DeleteAll();
    LoadPage(active_image_path_, index);
    // LoadPage leaves current_page_ to its callers.
    current_page_ = index;
    if (frame_) frame_->mark_view()->OnUpdate();
}

// Drops the page, its marks and the clipboard without saving. It can be called when no page is
// open.
void CMarkoraDoc::ReleasePage() {
    zoom_.reset();
    picture_ = QImage();
    level_image_ = QImage();
    cache_rect_ = QRect();
    clipboard_.reset();
    current_page_ = -1;
    marks_.DeleteAll();
    reference_marks_.reset();
    marks_modified_ = false;
    MarkEnv().level = -1;
}

int CMarkoraDoc::ChangeZoom(int mode, int level) {
    if (!zoom_) return level_.end_marker;
    // Mode 1 can't go further once the end marker is 0, nor mode 2 once it is 1. The marker is
    // returned in each case, so the caller can tell which end was reached.
    if ((mode == 1 && level_.end_marker == 0) || (mode == 2 && level_.end_marker == 1)) {
        return level_.end_marker;
    }
    // Taken before SetZoom, while the scale still belongs to the level the marks are in. The
    // records are kept over later zoom steps until a mark is edited.
    if (!reference_marks_) {
        int num = 1, den = 1;
        zoom_->GetInverseScale(&num, &den);
        reference_marks_ = marks_.SaveRecords(num, den, true);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool changed = zoom_->SetZoom(mode, level_, level);
    QApplication::restoreOverrideCursor();
    if (!changed) return level_.end_marker;
    // Marks follow the page, made again from their reference-level records
    // rather than scaled step by step, so that rounding never moves them.
    if (reference_marks_) {
        MarkEnv().level = level_.index;
        int num = 1, den = 1;
        zoom_->GetScale(&num, &den);
        marks_.DeleteAll();
        if (!marks_.LoadRecords(*reference_marks_, num, den, true)) marks_.LoadRecords(*reference_marks_, 1, 1, true);
    } else {
        MarkEnv().level = level_.index;
        // Without reference records the marks are scaled by the ratio of this one step instead.
        marks_.ScaleAll(level_.ratio_num, level_.ratio_den);
    }
    ComposePicture();
    if (frame_) {
        frame_->mark_view()->OnUpdate();
        frame_->SetZoomBox(level_.index);
        frame_->SetPane(5, QString::fromLatin1(zoom_->GetZoomText()));
    }
    return level_.end_marker;
}

bool CMarkoraDoc::AddScannedPage(const uint8_t* block, size_t size) {
    const ScanImport r = ImportScannedBitmap(*context_.client, block, size, Std(folder_));
    if (r.message != 0) {
        // Only IDS_MARKORADOC_22 carries the engine status, shown in hexadecimal; for other
        // messages the null string selects the plain text.
        Message(r.message, platform::MessageButtons::kOk, platform::MessageIcon::kNone,
                r.message == IDS_MARKORADOC_22 ? QString::number(r.status, 16) : QString());
        return false;
    }
    const QString name = QString::fromStdString(r.name);
    CImg* tile = AddTile(name, nullptr, true);
    auto pages = LoadImageTile(name, tile);
    // The tile stays even if its pages didn't load, as the scanned file is already in the folder;
    // EnsureImageTile can try again later.
    if (pages) tile->set_pages(std::move(pages));
    SetActive(tile);
    has_images_ = true;
    if (frame_) frame_->img_view()->Relayout();
    emit changed();
    return true;
}

}  // namespace markora
