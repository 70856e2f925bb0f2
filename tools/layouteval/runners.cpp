/*
 * Both functions go the same way: make a private folder, run the program with its output directed
 * there, check the exit code, then hand the text to the matching reader. They differ in where that
 * text comes from: a file for tesseract, standard output for the engine. Each failure returns
 * nothing with a reason in *error.
 */
#include "runners.h"

#include <fstream>
#include <iterator>

#include "hocr_reader.h"
#include "process.h"
#include "regions_reader.h"

namespace layouteval {

std::optional<std::vector<FoundZone>> TesseractZones(const std::string& tesseract,
                                                     const std::string& image, std::string* error) {
    // Must outlive the run and the reading below, because its destructor removes the folder and
    // the hOCR file in it.
    PrivateDir dir;
    if (dir.path().empty()) {
        *error = "cannot make a temporary folder";
        return std::nullopt;
    }
    // Passed without an extension; the result is read back from base + ".hocr".
    const std::string base = dir.path() + "/page";
    // One thread: the result is the same, and a busy machine is not slowed further.
    const auto run =
        RunProcess({tesseract, image, base, "--psm", "1", "hocr"}, {"OMP_THREAD_LIMIT=1"});
    // Also catches a program that could not be started, which reports -1.
    if (run.exit_code != 0) {
        *error = "tesseract failed on " + image;
        return std::nullopt;
    }
    std::ifstream in(base + ".hocr", std::ios::binary);
    const std::string hocr((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty too, so this covers both cases.
    if (hocr.empty()) {
        *error = "tesseract wrote no hOCR for " + image;
        return std::nullopt;
    }
    return ReadHocr(hocr, error);
}

std::optional<std::vector<FoundZone>> EngineZones(const std::string& qelrun,
                                                  const std::string& image, std::string* error,
                                                  const std::vector<std::string>& extra) {
    PrivateDir dir;
    if (dir.path().empty()) {
        *error = "cannot make a temporary folder";
        return std::nullopt;
    }
    std::vector<std::string> argv = {qelrun, "--regions"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The caller's extra options go before -o and the image, which stays last.
    for (const std::string& a : {std::string("-o"), dir.path() + "/out.vqf", image}) {
        argv.push_back(a);
    }
    const auto run = RunProcess(argv);
    if (run.exit_code != 0) {
        *error = "the engine runner failed on " + image + " (does it know --regions?)";
        return std::nullopt;
    }
    // The regions come from standard output; out.vqf is not read and goes away with the folder.
    auto pages = ReadRegions(run.out, error);
    if (!pages) {
        return std::nullopt;
    }
    if (pages->empty()) {
        *error = "the engine runner listed no page for " + image;
        return std::nullopt;
    }
    // A first page without regions is a valid, empty result.
    return pages->front().zones;
}

}  // namespace layouteval
