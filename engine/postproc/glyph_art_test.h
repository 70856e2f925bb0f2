// Glyph drawings shared by the shape tests and the character rule tests:
// rows of text, '#' for ink.
#pragma once

#include <string>
#include <vector>

namespace qel::testing {

// A vulgar half and a percent sign as a sans face of 11 points sets them at
// 300 dpi.
inline const std::vector<std::string>& HalfArt() {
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
    static const std::vector<std::string> art = {
        "   #####  ", "  ##   ## ", " ##       ", " ##       ", "  ###     ", "   ####   ",
        "  ##  ##  ", " ##    ## ", " ##    ## ", "  ##  ##  ", "   ####   ", "     ###  ",
        "       ## ", "       ## ", " ##   ##  ", "  #####   "};
    return art;
}

// An at sign, and an e of the same size.
inline const std::vector<std::string>& AtArt() {
    static const std::vector<std::string> art = {
        "   ######   ", "  ##    ##  ", " ##      ## ", "##  ####  ##", "## ##  ## ##", "## ##  ## ##",
        "## ##  ## ##", "##  ##### ##", " ##       # ", "  ##        ", "   ######   "};
    return art;
}

inline const std::vector<std::string>& SmallEArt() {
    static const std::vector<std::string> art = {
        "   ######   ", "  ##    ##  ", " ##      ## ", "##        ##", "############", "##          ",
        "##          ", "##        ##", " ##      ## ", "  ##    ##  ", "   ######   "};
    return art;
}

// Caladea's 4, open at its top, as it sets it at 11 points and 300 dpi.
inline const std::vector<std::string>& OpenFourArt() {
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

}  // namespace qel::testing
