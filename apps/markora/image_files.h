// Names of Markora's files: which names are images, the side file and mark
// files of ImgTmp, names for new scans, and the test of a typed file name.
#pragma once

#include <string>
#include <vector>

namespace markora {

// .vqf, .tif and .tiff, in any case.
bool IsImageFileName(const std::string& name);
// The image files of a folder (regular files only), sorted by name.
std::vector<std::string> ListFolderImages(const std::string& folder);
// The side file of an image in the ImgTmp folder: one per image file (the
// whole file name, so a.tif and a.vqf never share one).
std::string SideFilePath(const std::string& imgtmp, const std::string& image_path);
// "~~mark<page>.qmk" in ImgTmp.
std::string MarkFilePath(const std::string& imgtmp, int page);
// Deletes the ImgTmp files that match the suffix (".qmk", ".sub").
void DeleteImgTmpFiles(const std::string& imgtmp, const std::string& suffix);
// "NewScan<n>.tif" with the smallest n whose file does not exist in folder.
std::string NewScanName(const std::string& folder);
// A name that a user may type for an image: a plain name (no folder part,
// not "." or ".."), not longer than the 259 bytes a stored path allows, that
// can be created in folder without touching anything (tested by exclusive
// creation of a private probe, then removed). Existing files are refused.
bool TestNewFileName(const std::string& folder, const std::string& name);

}  // namespace markora
