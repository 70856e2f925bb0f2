/*
 * Builds constant lookup tables keyed by character code or letter: rule rows with weighted
 * alternatives, lists of paired characters, property bytes and numeric ramps. Row and Alt turn the
 * short text literals of the rule list into fixed-size byte records; BuildRules and BuildPairLists
 * gather the records into arrays once, during static initialisation. The two getters hand out
 * pointers into those arrays, which stay valid for the life of the program. The property and
 * letter tables are plain constants that readers index directly.
 */
#include <array>
#include <initializer_list>
#include <string_view>

#include "postproc/char_rules.h"
#include "postproc/verifiers.h"

namespace qel {
namespace {

constexpr uint8_t kDq = '"';

// One alternative as written in the rule list: up to three character codes given as text, and a
// weight. A default-made one has no codes and weight 0, which is how a row leaves out its digit or
// currency alternative.
struct AltSpec {
    std::string_view codes;
    uint8_t weight;
};
// Source form of a RuleMulti entry; Row copies the kind byte through unchanged.
struct MultiSpec {
    uint8_t kind;
    std::string_view codes;
    uint8_t weight;
};

// Copies at most three codes and drops the rest. The record starts zeroed, so a shorter text
// leaves zero bytes behind it: "rn" becomes 'r', 'n', 0.
RuleAlt Alt(std::string_view codes, uint8_t weight) {
    RuleAlt a{};
    for (size_t i = 0; i < codes.size() && i < 3; ++i) {
        a.codes[i] = static_cast<uint8_t>(codes[i]);
    }
    a.weight = weight;
    return a;
}

// Flattens one rule into a fixed-size record. The counts start at 0 and grow with each entry, so
// alternatives keep the order in which they are written. The trailing arguments are positional: a
// row with multi entries must pass {} for a missing digit and currency.
CharRuleRow Row(uint8_t code, uint8_t index, CharVerifier verifier, uint8_t format,
                std::initializer_list<AltSpec> singles, AltSpec digit = {},
                AltSpec currency = {}, std::initializer_list<MultiSpec> multi = {}) {
    CharRuleRow r{};
    r.code = code;
    r.index_flags = index;
    r.verifier = verifier;
    r.format = format;
    for (const AltSpec& s : singles) {
        // Relies on r.singles having room for the whole list. The longest lists here, for codes
        // 109 and 201, have nine entries, so a longer one needs a larger array in CharRuleRow.
        r.singles[r.single_count++] = Alt(s.codes, s.weight);
    }
    r.digit = Alt(digit.codes, digit.weight);
    r.currency = Alt(currency.codes, currency.weight);
    for (const MultiSpec& m : multi) {
        RuleMulti& out = r.multi[r.multi_count++];
        out.kind = m.kind;
        // The same three-code limit as in Alt; "nrm" and "nmn" in the row for code 110 fill it
        // completely.
        for (size_t i = 0; i < m.codes.size() && i < 3; ++i) {
            out.codes[i] = static_cast<uint8_t>(m.codes[i]);
        }
        out.weight = m.weight;
    }
    return r;
}

// Short names for the index flags keep the rule list readable: S sets both flags, M the multi flag
// alone and N neither.
constexpr uint8_t S = kIndexSingle | kIndexMulti;
constexpr uint8_t M = kIndexMulti;
constexpr uint8_t N = 0;

// Views a single byte as text so that codes above 127 can go where a literal is expected. The view
// points at the caller's byte and copies nothing, so that byte must outlive it. Alt casts the
// character back to uint8_t, so 189 arrives as 189 even where char is signed.
std::string_view Code(const uint8_t& c) {
    return std::string_view(reinterpret_cast<const char*>(&c), 1);
}

// Named objects rather than bare numbers, because Code needs a byte with a lasting address.
const uint8_t kC189 = 189;
const uint8_t kC190 = 190;
const uint8_t kCDq = kDq;

// Rows are added in ascending code order, and each code has one row. The calls and loops below
// make 77 rows, so kRuleRows must be at least that; a larger value would leave zeroed rows with
// code 0 at the end. Keep the order and adjust kRuleRows when adding a rule.
std::array<CharRuleRow, kRuleRows> BuildRules() {
    std::array<CharRuleRow, kRuleRows> t{};
    int n = 0;
    // Appends at n, so a row's position follows from the order of the calls and not from its code.
    auto add = [&](const CharRuleRow& r) { t[static_cast<size_t>(n++)] = r; };
    add(Row(34, M, MarkVerify, 0x10, {}));
    // Worked example: '$' (36) gets the single alternative 'S' with weight 6 and the digit
    // alternative '5' with weight 5. Its currency record stays zero and its multi count 0.
    add(Row(36, S, CurrencyVerify, 0x80, {{"S", 6}}, {"5", 5}));
    add(Row(39, M, MarkVerify, 0x10, {}));
    add(Row(42, M, AsteriskVerify, 0x00, {{"-", 11}}));
    add(Row(44, M, MarkVerify, 0x10, {}));
    add(Row(45, S, MarkVerify, 0x10, {}));
    add(Row(46, M, MarkVerify, 0x10, {}));
    add(Row(47, M, SlashVerify, 0x80, {{"l", 11}, {"I", 9}}, {"1", 9}));
    add(Row(48, M, RoundVerify, 0x00, {}));
    add(Row(49, S, StemVerify, 0x00, {{"l", 18}, {"I", 18}, {"i", 11}, {"t", 3}}));
    add(Row(53, M, DigitVerify, 0x00, {{"S", 3}}));
    // The two empty braces stand for the digit and currency alternatives and are needed to reach
    // the multi list.
    add(Row(55, M, DigitVerify, 0x04, {{"T", 3}}, {}, {}, {{kMultiPair8, " ?", 5}}));
    add(Row(56, M, DigitVerify, 0x04, {{"S", 3}, {"B", 2}}, {}, {}, {{4, "g", 5}}));
    add(Row(57, M, DigitVerify, 0x04, {}, {}, {}, {{4, "g", 6}, {kMultiPair8, " ?", 5}}));
    // The one row with neither index flag: it is in the table, but carries no mark for the single
    // or the multi index.
    add(Row(61, N, GeneralVerify, 0x00, {{"s", 2}}));
    add(Row(63, M, GeneralVerify, 0x80, {}, {"7", 2}));
    add(Row(67, M, CurrencyLetterVerify, 0x40, {}, {}, {Code(kC189), 6}));
    add(Row(68, M, GeneralVerify, 0x00, {}));
    add(Row(72, M, TwoLetterVerify, 0x02,
            {{"ll", 9}, {"li", 9}, {"ri", 9}, {"il", 9}, {"rt", 9}}));
    add(Row(73, M, StemVerify, 0x00, {{"l", 18}, {"f", 6}}));
    add(Row(74, M, HookVerify, 0x00, {}));
    add(Row(79, S, RoundVerify, 0x00, {}));
    add(Row(83, M, CurrencyLetterVerify, 0x40, {}, {}, {"$", 9}));
    add(Row(89, M, CurrencyLetterVerify, 0x40, {}, {}, {Code(kC190), 3}));
    add(Row(91, M, BracketVerify, 0x80, {{"I", 9}, {"l", 6}, {"j", 5}}, {"1", 6}));
    add(Row(93, M, BracketVerify, 0x80, {{"I", 9}, {"l", 6}, {"j", 5}}, {"1", 6}));
    add(Row(95, M, MarkVerify, 0x10, {}));
    add(Row(96, M, MarkVerify, 0x10, {}));
    add(Row(97, M, GeneralVerify, 0x04, {}, {}, {}, {{4, "g", 9}, {4, "q", 9}}));
    add(Row(98, M, GeneralVerify, 0x80, {{"h", 9}}, {"6", 3}));
    add(Row(99, M, CurrencyLetterVerify, 0x40, {{"e", 12}, {"o", 11}, {"t", 2}}, {},
            {Code(kC189), 9}));
    add(Row(100, M, TwoLetterVerify, 0x02,
            {{"cl", 9}, {"al", 9}, {"rl", 9}, {"ri", 9}, {"ti", 9}}));
    add(Row(101, M, GeneralVerify, 0x00, {{"c", 11}}));
    add(Row(102, M, HookVerify, 0x00, {{"l", 9}, {"r", 6}}));
    add(Row(103, M, GeneralVerify, 0x80, {}, {"9", 5}));
    add(Row(104, M, GeneralVerify, 0x00, {{"b", 11}}));
    add(Row(105, M, StemVerify, 0x80, {{"l", 12}, {"j", 5}}, {"1", 12}));
    add(Row(106, M, HookVerify, 0x00, {{"i", 6}}));
    add(Row(108, M, StemVerify, 0x00, {{"i", 18}, {"f", 9}}));
    add(Row(109, M, TwoLetterVerify, 0x02,
            {{"rn", 18}, {"ro", 9}, {"ra", 9}, {"re", 9}, {"ru", 9}, {"tu", 9}, {"to", 9},
             {"ta", 9}, {"in", 9}}));
    add(Row(110, M, ShortLetterVerify, 0x06, {{"h", 12}, {"ri", 12}, {"rt", 11}}, {}, {},
            {{kMultiSpaceThree, "nrm", 11}, {kMultiSpaceThree, "nmn", 11}}));
    add(Row(111, M, RoundVerify, 0x00, {}));
    add(Row(114, M, ShortLetterVerify, 0x04, {{"t", 5}, {"f", 5}}, {}, {},
            {{kMultiPair16, "nm", 12}}));
    add(Row(115, M, CurrencyLetterVerify, 0x40, {}, {}, {"$", 5}));
    add(Row(116, M, GeneralVerify, 0x00, {{"r", 9}, {"i", 9}, {"f", 5}}));
    add(Row(118, M, ShortLetterVerify, 0x04, {{"y", 18}, {"r", 6}}, {}, {},
            {{kMultiPair16, "vw", 11}}));
    add(Row(127, S, RejectVerify, 0x20, {}));
    add(Row(158, S, SingleAltVerify, 0x00, {{"X", 18}}));
    // Consecutive codes with identical rules share a loop; this one adds four rows, 176 to 179.
    for (uint8_t c = 176; c <= 179; ++c) {
        add(Row(c, S, MarkVerify, 0x00, {}));
    }
    for (uint8_t c = 185; c <= 187; ++c) {
        add(Row(c, S, PointClassVerify, 0x00, {}));
    }
    add(Row(188, S, ColonVerify, 0x00, {}));
    add(Row(189, M, CurrencyVerify, 0x00, {{"C", 11}, {"e", 5}}));
    add(Row(190, M, CurrencyVerify, 0x00, {{"Y", 6}}));
    add(Row(191, S, StemVerify, 0x20, {{"f", 11}}));
    add(Row(192, S, StemVerify, 0x20, {}));
    add(Row(193, S, StemVerify, 0x20, {{"f", 11}}));
    add(Row(194, S, StemVerify, 0x20, {{"f", 11}}));
    add(Row(197, S, LigatureVerify, 0x0A,
            {{"fi", 20}, {"fl", 20}, {"ff", 18}, {"ft", 18}, {"ti", 18}, {"ri", 18}, {"rl", 18}}));
    add(Row(200, S, SingleAltVerify, 0x00, {{Code(kCDq), 20}}));
    // Codes 201, 202 and 203 have largely the same alternatives but differ in which one leads:
    // "fi", "fl" and "ff" respectively, with weight 20 against 18 or 6 for the others. Code 197
    // above gives 20 to both "fi" and "fl".
    add(Row(201, S, LigatureVerify, 0x0A,
            {{"fi", 20}, {"fl", 18}, {"ti", 18}, {"ri", 18}, {"rl", 18}, {"ff", 18}, {"ft", 18},
             {"il", 6}, {"tl", 6}}));
    add(Row(202, S, LigatureVerify, 0x0A,
            {{"fl", 20}, {"fi", 18}, {"ff", 18}, {"ft", 18}, {"ti", 18}, {"rl", 18}, {"il", 6},
             {"tl", 6}}));
    add(Row(203, S, LigatureVerify, 0x0A,
            {{"ff", 20}, {"fi", 18}, {"fl", 18}, {"ft", 18}, {"fr", 18}, {"rf", 18}, {"if", 6},
             {"tf", 18}}));
    add(Row(204, S, LongLigatureVerify, 0x09, {{"ffi", 20}}));
    add(Row(205, S, LongLigatureVerify, 0x09, {{"ffl", 20}}));
    add(Row(206, S, SingleAltVerify, 0x00, {{Code(kCDq), 20}}));
    add(Row(207, S, AlternatesVerify, 0x20, {}));
    for (uint8_t c = 217; c <= 220; ++c) {
        add(Row(c, S, RoundVerify, 0x20, {}));
    }
    add(Row(248, M, RoundVerify, 0x00, {}));
    add(Row(254, S, BoxVerify, 0x0A, {{"[]", 20}}));
    return t;
}

// A two-way pair with its weight; BuildPairLists makes a separate list from each.
struct PairSpec {
    uint8_t weight;
    uint8_t a, b;
};

// Lists are numbered from 1 and the number is how callers ask for them, so the order is part of
// the interface. Lists 1 to 7 hold ten pairs each, and the 40 entries of the table further down
// become lists 8 to 47. kConfusionLists must therefore be at least 47.
std::array<ConfusionPairList, kConfusionLists> BuildPairLists() {
    std::array<ConfusionPairList, kConfusionLists> t{};
    // Takes the 1-based list number and stores at n - 1. Pairs are appended to whatever the list
    // already holds, so each number should be set once.
    auto set = [&](int n, uint8_t weight, std::initializer_list<std::array<uint8_t, 2>> pairs) {
        ConfusionPairList& l = t[static_cast<size_t>(n - 1)];
        l.base_weight = weight;
        for (const auto& p : pairs) {
            l.pairs[l.pair_count][0] = p[0];
            l.pairs[l.pair_count][1] = p[1];
            ++l.pair_count;
        }
    };
    set(1, 2, {{'0', 'Q'}, {'O', 'Q'}, {'Q', '0'}, {'Q', 'O'}, {'Q', 'o'}, {'o', 'Q'},
               {217, 'Q'}, {218, 'Q'}, {219, 'Q'}, {220, 'Q'}});
    set(2, 8, {{'1', 'i'}, {'I', 'i'}, {'i', '1'}, {'i', 'I'}, {'i', 'l'}, {'l', 'i'},
               {191, 'i'}, {192, 'i'}, {193, 'i'}, {194, 'i'}});
    // Lists 3 and 4 differ only in the bracket paired with the stem-like characters. Pairs with
    // '1', 'I' and 'l' are entered in both orders, while 191 to 194 appear only as the first
    // member; lists 1, 2, 5, 6 and 7 treat their numeric codes in the same one-sided way.
    auto stem_list = [&](int n, uint8_t weight, uint8_t x) {
        set(n, weight, {{'1', x}, {'I', x}, {x, '1'}, {x, 'I'}, {x, 'l'}, {'l', x},
                        {191, x}, {192, x}, {193, x}, {194, x}});
    };
    stem_list(3, 2, '[');
    stem_list(4, 2, ']');
    set(5, 2, {{'1', 'r'}, {'I', 'r'}, {'l', 'r'}, {'r', '1'}, {'r', 'I'}, {'r', 'l'},
               {191, 'r'}, {192, 'r'}, {193, 'r'}, {194, 'r'}});
    set(6, 8, {{'1', 't'}, {'I', 't'}, {'l', 't'}, {'t', '1'}, {'t', 'I'}, {'t', 'l'},
               {191, 't'}, {192, 't'}, {193, 't'}, {194, 't'}});
    set(7, 8, {{'1', 'f'}, {'I', 'f'}, {'f', '1'}, {'f', 'I'}, {'f', 'l'}, {'l', 'f'},
               {191, 'f'}, {192, 'f'}, {193, 'f'}, {194, 'f'}});
    // An entry's position fixes its list number: {2, 'i', 'j'} becomes list 8 and {2, 'c', 't'}
    // list 47. Inserting in the middle renumbers everything after it, so add new pairs at the end.
    const PairSpec two[] = {
        {2, 'i', 'j'}, {8, 'f', 't'}, {8, 'r', 't'}, {2, 'I', 'J'}, {5, 'J', 'j'},
        {2, 'J', ']'}, {2, ']', 'j'}, {2, 'a', 'u'}, {2, 'a', 'o'}, {2, 'a', 'n'},
        {2, 'n', 'u'}, {8, 'c', 'e'}, {5, 'c', 'o'}, {5, 'e', 'o'}, {5, 'b', 'h'},
        {5, 'v', 'y'}, {2, 'x', 'z'}, {5, 'a', 'e'}, {2, '5', 'S'}, {2, '8', 'S'},
        {2, 'C', 189}, {2, '$', 'S'}, {2, 'Y', 190}, {2, '8', 'B'}, {2, 'D', 'O'},
        {2, '7', 'Y'}, {2, '7', 'T'}, {2, 'M', 'N'}, {2, 'U', 'V'}, {2, 'H', 'N'},
        {2, 'H', 'K'}, {2, 'K', 'N'}, {2, '6', 'G'}, {2, 'C', 'G'}, {2, '9', 'g'},
        {2, 'g', 'q'}, {2, 'g', 'y'}, {2, 'A', 'R'}, {5, 'f', 'r'}, {2, 'c', 't'}};
    int n = 8;
    // Both orders are stored, so a search for either (a, b) or (b, a) finds the pair; list 8 ends
    // up with i-j and j-i, weight 2.
    for (const PairSpec& p : two) {
        set(n++, p.weight, {{p.a, p.b}, {p.b, p.a}});
    }
    return t;
}

// These two arrays are filled by ordinary functions, not constant expressions. Static initialisers
// in other source files should not read them, because the order between files is not fixed.
const std::array<CharRuleRow, kRuleRows> kRules = BuildRules();
const std::array<ConfusionPairList, kConfusionLists> kPairLists = BuildPairLists();

// Property bits per character code; a code not assigned here stays 0. Assignments replace the
// earlier value instead of adding to it, so the general letter loop must run before the lines for
// particular letters.
constexpr std::array<uint8_t, 256> BuildCharProps() {
    std::array<uint8_t, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) {
        t[c] = 0x80;
        // Adding 32 turns an ASCII capital into its small letter.
        t[c + 32] = 0x80;
    }
    t['$'] = 0x20;
    t['%'] = 0x40;
    t['&'] = 0x80;
    t['0'] = t['1'] = 0x68;
    for (int c = '2'; c <= '9'; ++c) {
        t[c] = 0x60;
    }
    t['C'] = t['c'] = 0x90;
    t['I'] = t['i'] = t['l'] = t['o'] = 0x86;
    // 0xE0 joins the 0x80 of ordinary letters with the 0x60 shared by all ten digits. Codes 191 to
    // 194 and 217 to 220 get the same value, but small 'o' does not.
    t['O'] = 0xE0;
    t['S'] = t['s'] = 0x94;
    t[164] = t[189] = t[190] = 0x20;
    for (int c = 191; c <= 194; ++c) {
        t[c] = 0xE0;
    }
    for (int c = 217; c <= 220; ++c) {
        t[c] = 0xE0;
    }
    t[197] = 0x80;
    for (int c = 201; c <= 205; ++c) {
        t[c] = 0x80;
    }
    return t;
}

// A second, separate set of property bits. After the first loop every step only adds bits, so the
// later steps may run in any order. Traced: '1' collects 0x80, 0x01 and 0x20, giving 0xA1; 'i'
// ends as 0xEA and 'I' as 0xEC.
constexpr std::array<uint8_t, 256> BuildMarkProps() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c <= 126; ++c) {
        t[c] = 0x80;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        t[c] |= 0x40 | 0x08 | 0x02;
        // Small and capital letters differ in one bit, 0x02 against 0x04, so 'a' gets 0xCA and 'A'
        // 0xCC.
        t[c - 32] |= 0x40 | 0x08 | 0x04;
    }
    for (int c = '0'; c <= '9'; ++c) {
        t[c] |= 0x01;
    }
    for (int c : {'&', '\'', '-', '.'}) {
        t[c] |= 0x40;
    }
    for (int c : {'I', 'i', 'l', '1'}) {
        t[c] |= 0x20;
    }
    for (int c : {'"', '*', ',', '-', '.', '_', '`', '\''}) {
        t[c] |= 0x10;
    }
    // These codes lie above 126 and so lack the 0x80 bit; their whole value is 0x10.
    for (int c : {176, 177, 178, 179, 185, 186, 187}) {
        t[c] |= 0x10;
    }
    return t;
}


}  // namespace

// Returns the first of kRuleRows rows; the caller takes the length from that constant.
const CharRuleRow* CharRuleTableGet() {
    return kRules.data();
}

// Accepts 1 to kConfusionLists and answers null for any other number, so callers can probe without
// checking first.
const ConfusionPairList* ConfusionPairListGet(int n) {
    return n >= 1 && n <= kConfusionLists ? &kPairLists[static_cast<size_t>(n - 1)] : nullptr;
}

// Both builders are constexpr, so these tables are ready before any run-time initialiser runs,
// unlike the rule and pair arrays.
const std::array<uint8_t, 256> kCharPropsTable = BuildCharProps();
const std::array<uint8_t, 256> kMarkProps = BuildMarkProps();

// a b c d e f g h i j k l m n o p q r s t u v w x y z
const uint8_t kLetterKinds[26] = {3, 1, 1, 1, 3, 1, 1, 1, 3, 1, 1, 1, 1,
                                  1, 3, 1, 1, 2, 1, 1, 3, 1, 1, 1, 2, 1};

// Low four bits: how a letter's case is read off its glyph; high four bits:
// its height classes. b, d, h, k and l carry the cap class (0x20) besides the
// ascender class (0x40): their capitals are as trustworthy cap-height samples
// as those of a, e, f, g, m, n, q, r and t, and a word in capitals such as
// "BOLD" would otherwise give no cap-height sample at all.
const uint8_t kLetterCaseKindsTable[26] = {
    0x30, 0x60, 0x01, 0x60, 0x30, 0x20, 0x20, 0x60, 0x04, 0x04, 0x60, 0x60, 0x30,
    0x30, 0x01, 0x02, 0x20, 0x30, 0x01, 0x20, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01};

// Indexed from 'a'. The values follow the groups of the table above: letters with 0x60 there have
// 12 and those with 0x30 have 11. The 0x20 letters split into 8 for f and t and 11 for g and q.
// Low values 1 and 2 give 1, and i and j have 0.
const uint8_t kLetterTopClass[26] = {11, 12, 1,  12, 11, 8, 11, 12, 0, 0, 12, 12, 11,
                                     11, 1,  1,  11, 11, 1, 8,  1,  1, 1, 1,  1,  1};

// Weights of small-letter pairs, row = first letter: English bigram
// frequencies scaled so that "th" is 255.
const uint8_t kLetterPairTable[680] = {
    /* a */ 1, 28, 42, 28, 3, 7, 22, 2, 24, 1, 9, 78, 27, 143, 1, 25, 1, 77, 62, 107, 12, 11, 7, 2, 11, 3,
    /* b */ 24, 7, 1, 1, 42, 1, 1, 1, 20, 1, 1, 33, 1, 1, 21, 1, 0, 15, 7, 1, 15, 1, 1, 0, 2, 0,
    /* c */ 52, 0, 6, 1, 47, 1, 0, 43, 27, 0, 30, 16, 1, 1, 57, 0, 1, 23, 5, 29, 19, 1, 0, 0, 4, 1,
    /* d */ 14, 2, 1, 7, 54, 1, 5, 1, 54, 1, 1, 10, 2, 2, 16, 1, 1, 11, 17, 1, 10, 2, 2, 0, 3, 1,
    /* e */ 49, 7, 36, 84, 26, 14, 12, 4, 8, 1, 2, 48, 27, 104, 7, 19, 3, 169, 96, 41, 4, 13, 8, 16, 6, 1,
    /* f */ 12, 1, 1, 1, 16, 12, 1, 1, 24, 1, 0, 14, 0, 1, 16, 1, 0, 10, 2, 5, 13, 0, 1, 0, 3, 0,
    /* g */ 19, 1, 1, 1, 34, 1, 9, 13, 20, 1, 1, 13, 2, 7, 10, 1, 0, 21, 11, 1, 10, 0, 1, 0, 3, 1,
    /* h */ 67, 1, 1, 1, 242, 1, 1, 1, 54, 1, 1, 3, 2, 2, 33, 1, 1, 7, 4, 9, 9, 0, 1, 0, 6, 0,
    /* i */ 26, 11, 50, 23, 62, 16, 24, 1, 1, 1, 3, 41, 26, 182, 59, 15, 2, 22, 81, 80, 2, 23, 1, 2, 1, 22,
    /* j */ 4, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0,
    /* k */ 3, 1, 1, 1, 26, 1, 1, 1, 17, 1, 1, 4, 1, 3, 1, 1, 0, 1, 11, 1, 1, 0, 1, 0, 2, 0,
    /* l */ 56, 2, 3, 8, 60, 3, 2, 1, 44, 1, 3, 42, 3, 2, 41, 2, 1, 1, 18, 10, 18, 3, 1, 1, 47, 1,
    /* m */ 41, 13, 1, 1, 57, 1, 1, 1, 40, 0, 1, 1, 11, 2, 26, 25, 1, 1, 9, 1, 11, 1, 1, 0, 2, 0,
    /* n */ 37, 2, 37, 97, 49, 9, 68, 3, 42, 1, 10, 4, 2, 11, 22, 2, 2, 2, 58, 74, 8, 5, 1, 1, 3, 1,
    /* o */ 12, 11, 19, 15, 5, 84, 18, 1, 10, 1, 6, 35, 39, 126, 26, 21, 1, 92, 27, 25, 62, 15, 19, 3, 4, 1,
    /* p */ 31, 1, 1, 1, 47, 1, 1, 15, 26, 1, 1, 22, 1, 1, 29, 16, 0, 37, 11, 10, 12, 0, 1, 0, 2, 0,
    /* q */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 18, 0, 0, 0, 0, 0,
    /* r */ 49, 8, 12, 17, 133, 4, 8, 2, 52, 1, 7, 7, 15, 12, 52, 7, 1, 16, 57, 27, 20, 5, 2, 0, 13, 1,
    /* s */ 21, 1, 26, 1, 67, 2, 1, 38, 39, 1, 6, 15, 12, 7, 19, 25, 3, 1, 50, 75, 23, 1, 6, 0, 6, 0,
    /* t */ 50, 2, 7, 1, 86, 2, 1, 255, 96, 1, 1, 12, 2, 2, 74, 1, 0, 47, 43, 21, 21, 1, 4, 0, 16, 1,
    /* u */ 12, 11, 13, 10, 12, 4, 8, 1, 12, 1, 1, 31, 21, 50, 3, 12, 1, 39, 41, 27, 1, 1, 1, 1, 1, 1,
    /* v */ 14, 0, 0, 1, 59, 0, 1, 0, 20, 0, 0, 0, 0, 0, 7, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0,
    /* w */ 18, 1, 1, 1, 14, 1, 1, 6, 14, 0, 1, 2, 1, 4, 10, 1, 0, 4, 5, 1, 1, 0, 1, 0, 1, 1,
    /* x */ 1, 1, 2, 0, 4, 1, 1, 1, 4, 0, 0, 1, 0, 1, 1, 4, 1, 1, 1, 4, 1, 1, 1, 1, 1, 0,
    /* y */ 3, 2, 3, 1, 5, 1, 1, 1, 6, 1, 1, 3, 3, 3, 2, 4, 0, 2, 8, 2, 1, 0, 1, 1, 0, 1,
    /* z */ 4, 1, 0, 1, 18, 0, 0, 0, 8, 0, 1, 1, 1, 0, 2, 1, 0, 0, 0, 0, 1, 1, 1, 0, 1, 3,
    0, 0, 0, 0};

// Takes an index from 0 to 20. The values never rise, falling from 40 to 0 with a flat stretch of
// 30 at indexes 10 to 13.
const uint8_t kLimitRamp[21] = {40, 40, 38, 38, 36, 36, 34, 34, 32, 32, 30,
                                30, 30, 30, 28, 26, 24, 20, 16, 15, 0};

// Also indexed 0 to 20. Index 0 gives 0; from 1 on the value is 150 + 5 * index, so 1 gives 155
// and 20 gives 250.
const uint8_t kConfidenceRamp[21] = {0,   155, 160, 165, 170, 175, 180, 185, 190, 195, 200,
                                     205, 210, 215, 220, 225, 230, 235, 240, 245, 250};

}  // namespace qel
