// Glyph drawings shared by the shape tests and the character rule tests:
// rows of text, '#' for ink.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace qel::testing {

// n rows alike, and drawings put one under the other.
inline std::vector<std::string> Rows(int n, const std::string& row) {
    // The cast turns a negative n into a huge count, so n must be zero or more; with 0 the part is
    // empty and Join adds nothing for it.
    return std::vector<std::string>(static_cast<size_t>(n), row);
}
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    // Parts go in from top to bottom in the order of the list. Nothing pads or checks their
    // widths, so the caller has to keep all rows of a drawing equally long.
    std::vector<std::string> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A vulgar half and a percent sign as a sans face of 11 points sets them at
// 300 dpi.
inline const std::vector<std::string>& HalfArt() {
    // Built on the first call and shared by later ones. The 28 rows of 25 columns hold the 1 in
    // the upper 14 and the 2 in the lower 14; the bar runs through all of them and touches neither
    // figure.
    static const std::vector<std::string> art = {
        "   ###               ##  ", "  ####              ###  ", " #####             ###   ",
        "######            ###    ", "## ###            ##     ", "   ###           ###     ",
        "   ###          ###      ", "   ###          ##       ", "   ###         ##        ",
        "   ###        ###        ", "   ###       ###         ", "   ###       ##          ",
        " #######    ##           ", "########   ###           ", "          ###    ######  ",
        "          ##    ######## ", "         ##    ###   ### ", "        ###    ##     ## ",
        "       ###            ## ", "       ##            ### ", "      ##             ##  ",
        "     ###            ###  ", "    ###            ###   ", "    ##            ###    ",
        "   ##            ###     ", "  ###           ###      ", " ###           ##########",
        " ##            ##########"};
    return art;
}

inline const std::vector<std::string>& PercentArt() {
    // As tall as the half, 28 rows, and only two columns wider. Here both figures are closed rings
    // clear of the bar, where the half has no closed hole at all.
    static const std::vector<std::string> art = {
        "   ######             ###  ", "  ########           ###   ",
        " ###    ###          ##    ", " ###     ###        ###    ",
        "###      ###       ###     ", "###      ###      ###      ",
        "###      ###      ##       ", "###      ###     ###       ",
        "###      ###    ###        ", " ##      ###   ###         ",
        " ###    ###    ##          ", "  #########   ###          ",
        "   #######   ###           ", "     ##     ###            ",
        "            ##      ###    ", "           ###    #######  ",
        "          ###    ######### ", "         ###    ###    ### ",
        "         ##     ##      ###", "        ###    ###      ###",
        "       ###     ###      ###", "      ###      ###      ###",
        "      ##       ###      ###", "     ###       ###      ###",
        "    ###         ###     ###", "    ##          ####   ### ",
        "   ##            ########  ", "  ###             ######   "};
    return art;
}

// A section sign: two stacked esses.
inline const std::vector<std::string>& SectionArt() {
    // The 16 rows stay the same under a half turn: the first read backwards is the last. The one
    // closed hole lies in rows 7 to 10, so a change to one half needs the same change, turned, in
    // the other.
    static const std::vector<std::string> art = {
        "   #####  ", "  ##   ## ", " ##       ", " ##       ", "  ###     ", "   ####   ",
        "  ##  ##  ", " ##    ## ", " ##    ## ", "  ##  ##  ", "   ####   ", "     ###  ",
        "       ## ", "       ## ", " ##   ##  ", "  #####   "};
    return art;
}

// An at sign, and an e of the same size.
inline const std::vector<std::string>& AtArt() {
    // The first three rows and the last are those of the e below. The difference lies inside,
    // where a small ring stands clear of the outer stroke in rows 4 to 8.
    static const std::vector<std::string> art = {
        "   ######   ", "  ##    ##  ", " ##      ## ", "##  ####  ##", "## ##  ## ##", "## ##  ## ##",
        "## ##  ## ##", "##  ##### ##", " ##       # ", "  ##        ", "   ######   "};
    return art;
}

inline const std::vector<std::string>& SmallEArt() {
    // The bar in row 5 runs over all 12 columns and closes the upper bowl; the two rows under it
    // have ink at the left alone.
    static const std::vector<std::string> art = {
        "   ######   ", "  ##    ##  ", " ##      ## ", "##        ##", "############", "##          ",
        "##          ", "##        ##", " ##      ## ", "  ##    ##  ", "   ######   "};
    return art;
}

// Caladea's 4, open at its top, as it sets it at 11 points and 300 dpi.
inline const std::vector<std::string>& OpenFourArt() {
    // The slanted stroke and the stem, which starts as one pixel in row 9, meet nowhere above the
    // crossbar in rows 19 and 20, so this 4 has no closed hole.
    static const std::vector<std::string> art = {
        "         ####       ", "         ####       ", "        ####        ",
        "        ####        ", "       ####         ", "       ####         ",
        "      ####          ", "      ###           ", "     ####      #    ",
        "     ###      ##    ", "    ####    ####    ", "    ###     ####    ",
        "   ###      ####    ", "   ###      ####    ", "  ###       ####    ",
        "  ###       ####    ", " ###        ####    ", " ###        ####    ",
        "##################  ", "################### ", "            ####    ",
        "            ####    ", "            ####    ", "            ####    ",
        "            ####    ", "            ####    ", "            ####    ",
        "            ####    "};
    return art;
}

// Caladea's 3, its top curled down on the left, at 11 points and 300 dpi 
inline const std::vector<std::string>& CurledThreeArt() {
    // The six columns at the left have ink in rows 2 to 9, from the curl, and again from row 24
    // down; the 14 rows between are blank there.
    static const std::vector<std::string> art = {
        "       ####        ", "    ##########     ", "  #############    ",
        " #####      ####   ", " ####        ####  ", " ####        ####  ",
        " ####        ####  ", " ####        ##### ", "  ##         ##### ",
        "             ####  ", "             ####  ", "            #####  ",
        "           #####   ", "         ######    ", "      #######      ",
        "      #######      ", "          #####    ", "            ####   ",
        "             ####  ", "             ####  ", "              #### ",
        "              #### ", "              #### ", "####          #### ",
        "####          #### ", "####          #### ", "####         ####  ",
        "#####       #####  ", " #####     #####   ", "  #############    ",
        "    #########      "};
    return art;
}

// A question mark whose dot stands apart under its hook, and a 7 of one
// stroke drawn over the same rows.
inline const std::vector<std::string>& QuestionMarkArt() {
    // Rows 13 to 15 are blank and part the dot from the hook; the dot stands in the same two
    // columns as the stem above it.
    static const std::vector<std::string> art = {
        " ######### ", "##       ##", "         ##", "         ##", "        ## ", "       ##  ",
        "      ##   ", "     ##    ", "     ##    ", "     ##    ", "     ##    ", "     ##    ",
        "           ", "           ", "           ", "     ##    ", "     ##    ", "     ##    "};
    return art;
}

inline const std::vector<std::string>& SevenArt() {
    // From row 10 down this differs from the question mark only in the three rows that are blank
    // there and inked here.
    static const std::vector<std::string> art = {
        "###########", "###########", "         ##", "        ## ", "        ## ", "       ##  ",
        "       ##  ", "      ##   ", "      ##   ", "     ##    ", "     ##    ", "     ##    ",
        "     ##    ", "     ##    ", "     ##    ", "     ##    ", "     ##    ", "     ##    "};
    return art;
}

}  // namespace qel::testing
