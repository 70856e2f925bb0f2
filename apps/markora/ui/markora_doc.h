// CMarkoraDoc: the open folder (or one image of it). Its tiles, their page
// lists made from the side files in ImgTmp, the active image and page, the
// switch between the Image view and the Mark view, the page shown in the Mark
// view with its zoom levels, and the Save that writes the changes.
#pragma once

#include "engine_client.h"
#include "mark_list.h"
#include "mark_view.h"
#include "views.h"
#include "zoom_bits.h"

#include "platform/qt/prompter.h"

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

namespace markora {

class CMainFrame;

// What the document needs of the suite: its folders, the engine client and
// the prompter.
struct MarkoraContext {
    std::string imgtmp;
    std::string inbox;
    std::string home;
    std::string base_dir;  // "Base Directory" of velpa.ini
    std::string profile;   // markora.ini
    EngineClient* client = nullptr;
    platform::Prompter* prompter = nullptr;
    int screen_width = 1024;
    int screen_height = 768;
    bool splash_up = false;
};

class CMarkoraDoc : public QObject {
    Q_OBJECT
  public:
    explicit CMarkoraDoc(MarkoraContext& context);
    ~CMarkoraDoc() override;

    void AttachFrame(CMainFrame* frame) { frame_ = frame; }
    CMainFrame* frame() const { return frame_; }
    MarkoraContext& context() { return context_; }
    uint64_t token() const { return token_; }
    static CMarkoraDoc* FromToken(uint64_t token);

    bool OnNewDocument();
    bool OnOpenDocument(const QString& path);
    bool OnSaveDocument();
    bool IsModified();
    void DeleteContents();

    std::vector<CImg*>& tiles() { return tiles_; }
    bool has_list() const { return has_list_; }
    bool has_images() const { return has_images_; }
    int open_kind() const { return open_kind_; }
    int view_mode() const { return view_mode_; }
    const QString& folder() const { return folder_; }
    std::string ImagePath(const CImg* tile) const;
    std::string SidePath(const CImg* tile) const;

    CImg* GetActiveImage() const;
    CImg* FindDragSourceOrActive() const;
    CPageList* GetActivePageList();
    CPageThumb* GetSelectedPageThumb();
    int GetSelectedPageIndex();
    bool IsImageReadOnly(const CImg* tile) const;
    bool IsActiveImageReadOnly() const { return IsImageReadOnly(GetActiveImage()); }
    bool IsNameInImageList(const QString& name) const;
    bool TestNewFileName(const QString& name) const;
    bool EnsureImageTile(CImg* tile);
    std::unique_ptr<CPageList> LoadImageTile(const QString& name, CImg* tile);
    uint16_t CountPages(const std::string& path);
    void SetActive(CImg* tile);
    bool SetViewMode(int mode);
    bool RemoveTile(CImg* tile, bool discard);
    bool RemoveActiveImage();
    void AddRemovedImage(CImg* tile);
    void RenameImageFile(const QString& old_name, const QString& new_name);
    bool AddScannedPage(const uint8_t* block, size_t size);
    CImg* AddTile(const QString& name, std::unique_ptr<CPageList> pages, bool at_head);

    // Page cache.
    bool LoadCurrentPage();
    bool LoadPage(const std::string& path, int index);
    void GotoPage(int index);
    void ReleasePage();
    int ChangeZoom(int mode, int level);
    const ZoomLevel& level() const { return level_; }
    // The page-plus-marks picture: the whole page at the level when it fits
    // the screen, else a screen-sized window onto it, refilled (page, then
    // marks) when the visible rectangle leaves the part it holds.
    PageDC GetPageDC(const QRect* visible = nullptr);
    const QImage& picture() const { return picture_; }
    QPoint picture_origin() const { return origin_; }
    const QRect& cache_rect() const { return cache_rect_; }
    bool whole_page_picture() const { return whole_page_; }
    int picture_refills() const { return refills_; }
    // The level's 1-bit picture (0 bits black).
    const QImage& level_image() const { return level_image_; }
    int current_page() const { return current_page_; }
    const std::string& active_image_path() const { return active_image_path_; }

    // Marks of the page shown.
    CMarkList& marks() { return marks_; }
    bool marks_changed() const { return marks_modified_; }
    void SetMarksChanged(bool changed);
    // The marks of the page shown into its mark file (none: the file goes);
    // false, with a message, when it cannot be written (the flag stays).
    bool SavePageMarks();
    // The page's mark files into the side file and the side file into the
    // image's tags; false, with a message, when that fails (still modified).
    bool SaveMarks();
    void ClearAllMarks();
    // The page-plus-marks picture drawn again from the page and the marks.
    void RedrawPicture();
    CMark* GetClipboardMark() const { return clipboard_.get(); }
    void SetClipboardMark(std::unique_ptr<CMark> mark) { clipboard_ = std::move(mark); }
    // A copy of mark at the reference level becomes the clipboard mark.
    CMark* CopyMarkToClipboard(const CMark* mark);
    // A copy of the clipboard mark at the level shown, or null.
    std::unique_ptr<CMark> PasteMarkFromClipboard();

  signals:
    void changed();

  private:
    bool LoadFolderImages();
    void SetFolderFromPath(const QString& path, bool is_file);
    QString MessageText(int id, const QString& value = QString()) const;
    platform::MessageAnswer Message(int id, platform::MessageButtons buttons =
                                                platform::MessageButtons::kOk,
                                    platform::MessageIcon icon = platform::MessageIcon::kNone,
                                    const QString& value = QString(), const QString& caption = QString());

    MarkoraContext& context_;
    CMainFrame* frame_ = nullptr;
    uint64_t token_;
    bool has_images_ = false;
    int open_kind_ = 3;
    bool images_changed_ = false;
    bool marks_modified_ = false;  // the page's marks differ from its mark file
    bool doc_modified_ = false;    // mark files differ from the image's tags
    bool has_list_ = false;
    std::vector<CImg*> tiles_;
    std::vector<QString> removed_;
    // Removed tiles stay alive until the next Save or open: pages dropped
    // elsewhere still read from their files.
    std::vector<CImg*> removed_tiles_;
    int view_mode_ = 0;
    QString folder_;
    bool first_new_ = true;
    // Page cache.
    void ComposePicture();
    void ScaleMarksTo(const ZoomLevel& level);
    int current_page_ = -1;
    std::unique_ptr<CZoomBits> zoom_;
    ZoomLevel level_;
    QImage level_image_;
    QImage picture_;
    QPoint origin_;
    QRect cache_rect_;
    bool whole_page_ = true;
    int refills_ = 0;
    std::unique_ptr<CMark> clipboard_;
    CMarkList marks_;
    // The page's marks at the reference level since they last changed, so
    // that zooming out and in again puts them back where they were.
    std::optional<std::vector<MarkRecordData>> reference_marks_;
    std::string active_image_path_;
};

}  // namespace markora
