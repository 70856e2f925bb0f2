// Writing a folder's changes: every changed image is rewritten through the
// engine as a VQF document under its own name, its side file rebuilt in the
// new page order and stored in the image's private tags, and removed images
// deleted. Everything new is written first, beside its target and created
// exclusively; only when all of it is written are the targets replaced, each
// by one rename. A failure before that replaces nothing.
#pragma once

#include "engine_client.h"

#include <string>
#include <vector>

namespace markora {

struct PageSource {
    std::string image_path;  // the file the page is read from
    std::string side_path;   // that file's side file
    int index = 0;           // the page's index in it
};

struct ImageRewrite {
    std::string image_path;
    std::string side_path;
    std::vector<PageSource> pages;
};

struct SaveOutcome {
    bool ok = true;
    std::string failed_path;  // what could not be read or written
};

// Builds a side file of pages: their thumbnail records, then their marks
// records, each renumbered to its new position.
bool BuildSideFile(const std::string& path, const std::vector<PageSource>& pages);

SaveOutcome SaveFolderChanges(EngineClient& client, const std::vector<ImageRewrite>& rewrites,
                              const std::vector<std::string>& removed_images);

// Stores a side file's records into a copy of the image and puts the copy in
// its place (the image stays as it was on any failure).
bool MergeSideFileSafely(const std::string& image_path, const std::string& side_path);

// Gathers the mark files of pages 0..page_count-1 into the side file as
// marks records behind its thumbnail records (older marks records go).
bool StoreMarkFiles(const std::string& side_path, const std::string& imgtmp, int page_count);
// Writes each marks record of the side file to its page's mark file.
bool ExtractMarkFiles(const std::string& side_path, const std::string& imgtmp);

}  // namespace markora
