/* qel.h: the public C interface of the Qel OCR engine.
 *
 * Every function answers a 16-bit status (0 for success) unless it is a
 * getter, which answers the value itself. Handles are plain pointers.
 * Nothing but the functions declared here is exported from libqel.so. */
#ifndef QEL_H
#define QEL_H

#include <stdint.h>

#if defined(QEL_BUILDING)
#define QEL_API __attribute__((visibility("default")))
#else
#define QEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t QelStatus;

/* Public status codes. Every other non-zero answer is an internal code of the
 * engine passed through unchanged. */
#define QelErrBadClient ((QelStatus)0xF001)
#define QelErrBadCodePage ((QelStatus)0xF002)
#define QelErrBadImage ((QelStatus)0xF003)
#define QelErrBadIndex ((QelStatus)0xF004)
#define QelErrBadLine ((QelStatus)0xF005)
#define QelErrBadLocateSetting ((QelStatus)0xF006)
#define QelErrBadPage ((QelStatus)0xF007)
#define QelErrBadArgument ((QelStatus)0xF008)
#define QelErrBadFolder ((QelStatus)0xF009)
#define QelErrBadRecognizeMethod ((QelStatus)0xF00A)
#define QelErrBadRect ((QelStatus)0xF00B)
#define QelErrBadRegion ((QelStatus)0xF00C)
#define QelErrBadFormat ((QelStatus)0xF00D)
#define QelErrExportFailed ((QelStatus)0xF00E)
#define QelErrNoUserDict ((QelStatus)0xF00F)
#define QelErrInit ((QelStatus)0xF014)
#define QelErrUserDictLoad ((QelStatus)0xF015)
#define QelErrLocating ((QelStatus)0xF016)
#define QelLocateDone ((QelStatus)0xF017)
#define QelErrLocateNoImage ((QelStatus)0xF018)
#define QelErrNoMemory ((QelStatus)0xF019)
#define QelRecognizeDone ((QelStatus)0xF01C)
#define QelErrTerm ((QelStatus)0xF01D)
#define QelErrImageTooLarge ((QelStatus)0xF01F)
#define QelErrImageTooNarrow ((QelStatus)0xF020)
#define QelErrImageTooShort ((QelStatus)0xF021)
#define QelErrImageLocked ((QelStatus)0xF022)
#define QelErrImageNotLocked ((QelStatus)0xF023)
#define QelErrPageNotLocked ((QelStatus)0xF024)
#define QelErrNoPixels ((QelStatus)0xF025)
#define QelErrClientExists ((QelStatus)0xF026)
#define QelErrPageLocked ((QelStatus)0xF027)
#define QelErrNoPageImage ((QelStatus)0xF028)
#define QelErrNoRecognitionDb ((QelStatus)0xF029)
#define QelErrNoMainDict ((QelStatus)0xF02A)
#define QelErrBadWidth ((QelStatus)0xF02B)
#define QelErrBadHeight ((QelStatus)0xF02C)
#define QelErrRecognizing ((QelStatus)0xF02D)
#define QelErrNotDocument ((QelStatus)0xF02F)
#define QelErrDeskewNoImage ((QelStatus)0xF030)
#define QelDeskewDone ((QelStatus)0xF031)
#define QelErrNoSuchPage ((QelStatus)0xF032)
#define QelErrDiskFull ((QelStatus)0xF033)
#define QelErrPictureClip ((QelStatus)0xF035)

/* Handles are plain pointers owned by the engine. A client is valid while it
 * is the current client; pages, regions, lines, suspects and styles are only
 * tested against null, and region, line, suspect and style handles last while
 * their page is locked. */
typedef struct QelClientRecord* QelClient;
typedef struct QelPageRecord* QelPage;
typedef struct QelRegionRecord* QelRegion;
typedef struct QelLineRecord* QelLine;
typedef struct QelSuspectRecord* QelSuspect;
typedef struct QelStyleRecord* QelStyle;

/* A page image and one of its bands. */
typedef struct QelImageRecord* QelImage;
typedef struct QelImageBandRecord* QelImageBand;

/* A rectangle in pixels: left, top, right, bottom. The image locks and
 * QelImageRectCopy take right and bottom as exclusive. */
typedef struct QelRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
} QelRect;

/* The recognition page: what segmentation cuts from a located page and the
 * recognizer, post-processing and result building read and edit in place. One
 * REBlock per text zone, a singly linked list of RELine per block, of
 * WordRecord per line, of GlyphRecord per word (glyphs also link back).
 * Rectangles are page pixels, right and bottom exclusive. Every record and the
 * alternates pool live in the page's record heap, glyph bitmaps in its bitmap
 * heap; nothing is freed record by record: both heaps go with the page. Some
 * fields change meaning between stages; the unions name both. */
typedef struct GlyphRecord {
    struct GlyphRecord* next;
    struct GlyphRecord* prev;  /* the glyph before it in its word, null for the first */
    QelRect rect;
    uint16_t code;             /* low byte: the character code; 127 reject */
    uint8_t score;             /* 0 best .. 255 none */
    uint8_t flags;
    uint16_t font_id;
    uint8_t* bitmap;           /* (bottom - top) rows of bytes_per_row bytes, MSB
                                  first, the first byte at column (left / 8) * 8;
                                  glyphs cut from one component may share it */
    uint8_t bytes_per_row;     /* (right - 1) / 8 - left / 8 + 1 */
    union {
        uint8_t extra;         /* reduction shift and heap bit while classifying */
        uint8_t sample_index;  /* feature-sample index while a line's font is found, 255 none */
    };
    uint16_t alt_offset;       /* offset of its GlyphAlternates slot in the pool, 0 none */
} GlyphRecord;

typedef struct WordRecord {
    struct WordRecord* next;
    QelRect rect;
    GlyphRecord* first_glyph;
    uint16_t glyph_count;
    uint16_t font_id;
    uint8_t size;              /* work byte of the passes, finally the point size */
    uint8_t blanks_before;     /* blanks between the previous word and this one */
    uint16_t flags;            /* low five bits: bold, italic, underline, super-, subscript */
    uint8_t baseline_offset;   /* word top to baseline in pixels, 255 unknown */
    uint8_t ink_density;
    uint8_t high_size;         /* the word's tall-character (cap) height */
    uint8_t low_size;          /* the word's small-character (x) height */
    union {
        int16_t join_kind;     /* height scale, join kinds, verification, size in tenths */
        uint16_t join_field;
    };
    int16_t width_scale;       /* percentage, 0 none */
} WordRecord;

typedef struct RELine {
    struct RELine* next;
    QelRect rect;
    WordRecord* first_word;
    uint16_t word_count;
    union {
        uint16_t pitch;        /* segmentation: the line's character pitch, 0 when cut */
        uint16_t font_id;      /* recognition: the line's font id */
    };
    uint8_t high_size;         /* tall-character height in pixels */
    uint8_t low_size;          /* small-character (x) height in pixels */
    uint8_t cell_width;
    uint8_t space_threshold;
    uint8_t mean_score;        /* mean score of the line's recognized glyphs */
    uint8_t pass_byte;
    uint16_t flags;
} RELine;

typedef struct REBlock {
    struct REBlock* next;
    QelRect rect;
    RELine* first_line;
    uint16_t line_count;
    uint16_t pitch;            /* character pitch of a fixed-pitch block */
    uint16_t flags;
    uint8_t mark_count;        /* marks removed by post-processing, saturating */
    uint8_t mismatch_percent;  /* poorly matched glyphs of the second pass */
} REBlock;

typedef struct REPage {
    REBlock* first_block;
    uint16_t block_count;
    uint16_t x_dpi;
    uint16_t y_dpi;
    uint32_t bitmap_heap;      /* the engine's sub-heap numbers */
    uint32_t record_heap;
    uint8_t* alt_pool;         /* 20,480 bytes of 8-byte GlyphAlternates slots */
} REPage;

typedef REPage* QelREPage;

/* Page images. A bad image is null or not one of the engine's images. */

/* Sizes an unlocked image (32..8192 pixels each way); 200 x 100 dpi images
 * (within 20 dpi) get doubled rows. 0xF02B / 0xF02C for a bad width / height,
 * 0xF003 for a bad image, 0xF022 for a locked image, or a memory code. */
QEL_API QelStatus QelImageSizeSet(QelImage image, uint16_t width, uint16_t height, uint16_t x_dpi,
                                  uint16_t y_dpi);
/* Four zeros for a bad image. */
QEL_API void QelImageSizeGet(QelImage image, uint16_t* width, uint16_t* height, uint16_t* x_dpi,
                             uint16_t* y_dpi);
/* 0 for a bad image. */
QEL_API uint16_t QelImageBandTotalGet(QelImage image);
/* Band n counted from 0; null for a bad image or n beyond the last band. */
QEL_API QelImageBand QelImageBandNGet(QelImage image, uint16_t n);
/* First and last row of a band; 0 for null. */
QEL_API uint16_t QelImageBandTopGet(QelImageBand band);
QEL_API uint16_t QelImageBandBottomGet(QelImageBand band);
/* The band's first byte, valid while the image is locked; null for null. */
QEL_API uint8_t* QelImageBandFirstByteGet(QelImageBand band);
/* Bytes of the band's rows; 0 for null. */
QEL_API uint16_t QelImageBandTotalBytesGet(QelImageBand band);
/* Locks every band on the first lock: 0xF003 for a bad or unsized image, or
 * the failing band's code (nothing counted). */
QEL_API QelStatus QelImageLock(QelImage image);
/* 0xF003 for a bad image, 0xF023 when it is not locked. */
QEL_API QelStatus QelImageUnlock(QelImage image);
/* 0 for a bad image. */
QEL_API uint16_t QelImageLockCountGet(QelImage image);
/* Drops the pixel memory of an unlocked image after putting it into the
 * image store: 0xF003, 0xF022 for a locked image, or the store's code (the
 * pixels are then kept). */
QEL_API QelStatus QelImageDiscard(QelImage image);
/* Copies whole bytes from left / 8, (right - left) / 8 per row, rows packed,
 * into buffer; rows past the bottom of the image are not copied. 0xF003, or
 * 0xF00B for a null or empty rectangle or one reaching outside the image on
 * the left, top or right. */
QEL_API QelStatus QelImageRectCopy(QelImage image, const QelRect* rect, uint8_t* buffer);

/* Engine life cycle. */

/* The version text "Veltrane OpenQel 3.0XA for Windows NT", major 3, minor 1;
 * works before QelInit. Always 0. */
QEL_API QelStatus QelAbout(char** text, uint16_t* major, uint16_t* minor);
/* Starts the engine from the program folder (vq.db, dict/general.us and the
 * optional proofer.ini) with its temporary files in a private folder made
 * inside temp_folder (the program folder when null). 0, 0xF009 (program
 * folder null or too long, temp folder empty, too long or not writable),
 * 0xF014 (second start or failed start), 0xF029 (no vq.db) or 0xF02A (no
 * dict/general.us). A failed start leaves the engine stopped. */
QEL_API QelStatus QelInit(const char* program_folder, const char* temp_folder);
/* Stops the engine (the client must be destroyed first); 0 when it was not
 * started, 0xF01D when the settings could not be released. */
QEL_API QelStatus QelTerm(void);

/* The client. Every export that takes a client answers 0xF001 for a client
 * that is not the current one (getters answer 0 unless noted). */

/* 0, 0xF026 (a client exists; out null), 0xF014 (engine not started) or
 * 0xF019 (out null). */
QEL_API QelStatus QelClientCreate(QelClient* out);
QEL_API QelStatus QelClientDestroy(QelClient client);
QEL_API uint16_t QelClientCodePageGet(QelClient client);
/* 1 ANSI, 2 OEM; 0xF002 otherwise. */
QEL_API QelStatus QelClientCodePageSet(QelClient client, uint16_t code_page);
/* Copies the user dictionary path (empty when none) into a buffer of at
 * least 128 bytes. */
QEL_API QelStatus QelClientDictUserGet(QelClient client, char* buffer);
/* 0xF008 for null, 0xF00F for a missing file, 0xF015 when it cannot be loaded
 * (the remembered path is then emptied). */
QEL_API QelStatus QelClientDictUserSet(QelClient client, const char* path);
/* 104 "~", 105 "@", 106 "^", 107 "#", 108 "*". */
QEL_API uint16_t QelClientIllegibleGet(QelClient client);
/* 0xF008 outside 104..108. */
QEL_API QelStatus QelClientIllegibleSet(QelClient client, uint16_t code);
QEL_API uint16_t QelClientLocateMethodGet(QelClient client);
/* 1 or 2; 0xF006 otherwise. */
QEL_API QelStatus QelClientLocateMethodSet(QelClient client, uint16_t method);
/* The method plus 0x80 with degraded quality on, 0x40 with it off. */
QEL_API uint16_t QelClientRecognizeMethodGet(QelClient client);
/* 0x80 turns degraded quality on, 0x40 off; the rest must be 3 or 4 (0xF00A). */
QEL_API QelStatus QelClientRecognizeMethodSet(QelClient client, uint16_t method);
QEL_API QelStatus QelClientProcessSmallRegion(QelClient client, uint32_t on);
/* 6 on, 5 off. */
QEL_API uint16_t QelClientLocatePicturesGet(QelClient client);
/* 0xF006 for a value other than 5 or 6. */
QEL_API QelStatus QelClientLocatePicturesSet(QelClient client, uint16_t value);
/* 100 or 101; 0xF001 as the value for a bad client. */
QEL_API uint16_t QelClientPictExportMethodGet(QelClient client);
/* 0xF008 for a value other than 100 or 101. */
QEL_API QelStatus QelClientPictExportMethodSet(QelClient client, uint16_t method);
/* 0xF001 as the value for a bad client. */
QEL_API uint32_t QelClientPictWhiteOutTextGet(QelClient client);
QEL_API QelStatus QelClientPictWhiteOutTextSet(QelClient client, uint32_t value);
/* Puts the image into the client's image store (on) or takes it off it (off);
 * a null client means the current one. 0xF001 without a client, 0xF003 for a
 * bad image, or the store's code. */
QEL_API QelStatus QelClientImageTmpFileSet(QelClient client, QelImage image, uint32_t on);
/* Replaces the client's pages by those of a VQF or VQX document; 0xF02F for a
 * file that is no document of this engine. */
QEL_API QelStatus QelClientFileOpen(QelClient client, const char* path);
/* Writes every page of the client in format 1..15; 0xF00D for another
 * format, 0xF00E when a writer fails, the document's code for 12 and 13. */
QEL_API QelStatus QelClientExport(QelClient client, uint16_t format, const char* path);

/* Pages, counted from 0. */

/* Inserts an empty page at n (n at or beyond the count appends); 0xF019, or
 * 0x6003 for a 1000th page. */
QEL_API QelStatus QelClientPageInsert(QelClient client, uint16_t n);
/* 0xF004 for no page n; the first lock loads the page's saved results. */
QEL_API QelStatus QelClientPageNLock(QelClient client, uint16_t n, QelPage* out);
/* 0xF007 for no page n; the last unlock of a changed page saves it (when the
 * save fails the results stay in memory and the code is answered). */
QEL_API QelStatus QelClientPageNUnlock(QelClient client, uint16_t n);
/* 0xF004 when from or to is not below the count. */
QEL_API QelStatus QelClientPageReorder(QelClient client, uint16_t from, uint16_t to);
/* 0xF001 as the value for a bad client. */
QEL_API uint16_t QelClientPageTotalGet(QelClient client);
/* Null for a bad client or no page n. */
QEL_API QelPage QelClientPageNGet(QelClient client, uint16_t n);
/* 0xF007 for no page n, 0xF027 for a locked page. */
QEL_API QelStatus QelClientPageDelete(QelClient client, uint16_t n);
/* 0xF007 as the value for a null page. */
QEL_API uint16_t QelPageLockCountGet(QelPage page);
/* Null for a null page. */
QEL_API QelImage QelPageImageGet(QelPage page);
/* 0xF007 for a null page. */
QEL_API QelStatus QelPageSizeGet(QelPage page, uint16_t* width, uint16_t* height, uint16_t* x_dpi,
                                 uint16_t* y_dpi);
/* 17 or 18; 0xF007 as the value for a null page. */
QEL_API uint16_t QelPageStyleGet(QelPage page);
/* 0xF007, 0xF016 while the page is being located, 0xF008 for a style other
 * than 17 or 18. */
QEL_API QelStatus QelPageStyleSet(QelPage page, uint16_t style);
/* The status bytes; 0 for a null page. */
QEL_API uint16_t QelPageDeskewStatusGet(QelPage page);
QEL_API uint16_t QelPageLocateStatusGet(QelPage page);
QEL_API uint16_t QelPageRecognizeStatusGet(QelPage page);
/* The page's recognition page, or null. */
QEL_API QelREPage UIPageREPageGet(QelPage page);
/* From now on recognition pages outlive recognition and page unlocks until
 * QelPageInfoExport has written them; it stays so for the life of the
 * process. Always 0. */
QEL_API QelStatus QelPageInfoExportInit(void);
/* Writes the page's recognition page as text (an empty file without one),
 * then frees it: 0xF007 for a null page, 0xF008 for a null or empty path, or
 * the file's code. */
QEL_API QelStatus QelPageInfoExport(QelPage page, const char* path);
/* Inserts a copy of the block with its lines, words, glyphs and glyph
 * bitmaps as block n of the recognition page (0 first, n past the end
 * appends); the lists are followed, not the counts. 0xF008 for a null page or
 * block, 0xF00B for a glyph bitmap that does not fit the glyph's rectangle
 * and bytes per row, or a memory code; the page is then unchanged. */
QEL_API QelStatus QelPageREPageRgnInsert(QelREPage repage, uint16_t n, const REBlock* block);
/* Rebuilds the locked page's regions, lines and texts from its recognition
 * page (appended to the recognized regions) and marks it recognized: 0xF007
 * for a null page or one without a recognition page, 0xF024 for an unlocked
 * page, or a memory code. */
QEL_API QelStatus QelPageREGenerate(QelPage page);
/* Installs repage when not null (the page owns it from then on and frees the
 * one it had, unless it is the same) and gives the locked page new, empty
 * region lists: 0xF007, 0xF024 for an unlocked page, or a memory code. */
QEL_API QelStatus QelPageREPageReset(QelPage page, QelREPage repage);
/* The percentage of the job kind last started. */
QEL_API uint16_t QelPageProgressGet(QelPage page);
/* The deskew job: the first call starts it, every later call runs one step;
 * 0 while it runs, 0xF031 when done (the page is then straight). result, when
 * given, receives on every call answering 0 the page's skew map (skew, x
 * offset, left margin, row shift, height) once a rotation has finished, else
 * zeros. 0xF001, 0xF007, 0xF024 unlocked, 0xF025 / 0xF028 no pixels, 0xF019,
 * 0xF01F / 0xF020 / 0xF021 image too large / narrow / short, 0xF030, 0xF033;
 * after any error the job has been cancelled. */
QEL_API QelStatus QelPageDeskew(QelPage page, QelClient client, uint16_t* result);
/* Ends a running deskew job: 0xF001, 0xF007, 0xF02D while recognizing. */
QEL_API QelStatus QelPageDeskewCancel(QelPage page, QelClient client);
/* Lays out a locked page (text and picture regions in reading order): the
   first call starts the job, every later call runs one step; 0 while work
   remains, 0xF017 when done (the page's text regions then hold the located
   regions unless the caller had set its own), any other code ends the job. */
QEL_API QelStatus QelPageLocate(QelPage page, QelClient client);
/* Stops a running locate job and drops the page's located layout. */
QEL_API QelStatus QelPageLocateCancel(QelPage page, QelClient client);
/* Recognizes a locked page, locating it first when it is not located: the
   first call starts the job, every later call runs one step; 0 while work
   remains, 0xF01C when done (the page's recognized regions then hold its
   lines, texts, suspects and styles, and the page is written to its swap
   file), 0xF035 when it was recognized but its picture regions could not all
   be cut into picture files. 0xF001, 0xF007, 0xF024 unlocked, 0xF025 no
   pixels (nothing changed), 0xF019 out of memory, 0xF033 disk full,
   0xF01F / 0xF020 / 0xF021 image too large / narrow / short, 0xF018, or
   another engine code; after any error the job has been cancelled and its
   page is not recognized. One recognize job runs at a time: while one runs,
   a call steps it whatever page it is given. */
QEL_API QelStatus QelPageRecognize(QelPage page, QelClient client);
/* Ends a running recognize job (its page's recognize status becomes 1):
   0xF001, 0xF007, 0xF016 while the page is being located. Unlocking the
   page of a running job cancels it too. */
QEL_API QelStatus QelPageRecognizeCancel(QelPage page, QelClient client);
/* Reads page `page` (from 0) of an image file into the image; flags & 63 is
 * the file type hint, flags & 192 turns the page (64 a quarter turn
 * clockwise, 128 half a turn, 192 a quarter turn counter-clockwise). 0xF003,
 * 0xF032 when the file has no such page, 0xF019, 0xF033 or the reader's code. */
QEL_API QelStatus QelImageFileRead(QelImage image, const char* path, uint16_t flags, int16_t page);

/* Text regions of a locked page, counted from 0. */

/* 0 for a null page. */
QEL_API uint16_t QelPageTextRgnTotalGet(QelPage page);
/* 0xF007, 0xF00C for no region n. */
QEL_API QelStatus QelPageTextRgnNGet(QelPage page, uint16_t n, QelRect* rect);
/* 0xF007, 0xF00B for a bad rectangle, 0xF004 for n above the count, 0xF016,
 * 0x6004 at 1000 regions. */
QEL_API QelStatus QelPageTextRgnInsert(QelPage page, uint16_t n, const QelRect* rect);
/* 0xF007, 0xF00B, 0xF004, 0xF016. */
QEL_API QelStatus QelPageTextRgnModify(QelPage page, uint16_t n, const QelRect* rect);
/* 0xF007 or 0xF004 as the value. */
QEL_API uint16_t QelPageTextRgnStyleGet(QelPage page, uint16_t n);
/* 0xF007, 0xF004, 0xF016, 0xF008 for a style other than 0, 17, 18, 19, 32. */
QEL_API QelStatus QelPageTextRgnStyleSet(QelPage page, uint16_t n, uint16_t style);
/* 0xF007, 0xF016, 0xF004, 0xF00C. */
QEL_API QelStatus QelPageTextRgnDelete(QelPage page, uint16_t n);

/* Recognized regions, their lines, suspects and styles. Getters answer 0 or
 * null for a null handle or an index beyond the count; the rectangle getters
 * then leave the caller's rectangle unchanged. */
QEL_API uint16_t QelPageRgnTotalGet(QelPage page);
QEL_API QelRegion QelPageRgnNGet(QelPage page, uint16_t n);
/* 0xF007, 0xF00C for no region n. */
QEL_API QelStatus QelPageRgnDelete(QelPage page, uint16_t n);
QEL_API void QelRgnRectGet(QelRegion region, QelRect* rect);
QEL_API uint16_t QelRgnLineTotalGet(QelRegion region);
QEL_API QelLine QelRgnLineNGet(QelRegion region, uint16_t n);
/* 0xF00C for a null region, 0xF005 for no line n. */
QEL_API QelStatus QelRgnLineDelete(QelRegion region, uint16_t n);
QEL_API void QelLineRectGet(QelLine line, QelRect* rect);
QEL_API uint16_t QelLineTextLenGet(QelLine line);
/* Copies the text and its NUL into a buffer of at least the length plus 1
 * bytes (at most 1024); answers the length. */
QEL_API uint16_t QelLineTextGet(QelLine line, char* buffer);
QEL_API uint16_t QelLineSuspectTotalGet(QelLine line);
QEL_API QelSuspect QelLineSuspectNGet(QelLine line, uint16_t n);
QEL_API uint16_t QelLineStyleRunTotalGet(QelLine line);
/* Start and length of run n (both 0 first) and the run's style. */
QEL_API QelStyle QelLineStyleRunNGet(QelLine line, uint16_t n, uint16_t* start, uint16_t* length);
QEL_API uint16_t QelSuspectPositionGet(QelSuspect suspect);
QEL_API void QelSuspectRectGet(QelSuspect suspect, QelRect* rect);
QEL_API uint16_t QelSuspectIsIllegible(QelSuspect suspect);
/* 1 (0-80), 2 (81-120), 3 (121-254), 4 (illegible). */
QEL_API uint16_t QelSuspectConfidenceGet(QelSuspect suspect);
QEL_API uint16_t QelStyleFontGet(QelStyle style);
QEL_API uint16_t QelStyleAttrGet(QelStyle style);
QEL_API uint16_t QelStylePtSizeGet(QelStyle style);

#ifdef __cplusplus
}
#endif

#endif /* QEL_H */
