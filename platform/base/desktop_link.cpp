/*
 * Turns a link into Desktop Entry text and back, and reads, writes and updates such text in files.
 * Writing checks the link, then encodes the target as a file URL or as a quoted Exec line, and
 * applies the string escapes last. Parsing undoes these layers in the opposite order, so a change
 * to one direction needs its mirror in the other. An update is a read, a change of fields and a
 * write, and it stops at the first status that is not kOk.
 */
#include "platform/base/desktop_link.h"

#include <sys/stat.h>

#include "platform/base/file_io.h"
#include "platform/base/ini_document.h"
#include "platform/base/path_util.h"

namespace platform {
namespace {

constexpr std::string_view kGroup = "Desktop Entry";
// One of these characters in an argument makes it quoted. The percent sign is not among them,
// because doubling it is enough.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

std::string EscapeDesktopValue(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == ' ' && (i == 0 || i + 1 == v.size())) {
            // Only a space at either end is escaped, where it could be taken for padding around
            // the value; inner spaces stay as they are. " a b " becomes "\sa b\s".
            out += "\\s";
        } else {
            out += c;
        }
    }
    return out;
}

std::string UnescapeDesktopValue(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept. Before a letter with
        // no meaning here the backslash is dropped, so \q gives q.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        char n = v[++i];
        out += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    }
    return out;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A double percent is not matched, so an argument consisting of just that is kept and later
// becomes a single percent.
bool IsFieldCode(std::string_view arg) {
    return arg.size() == 2 && arg[0] == '%' &&
           std::string_view("fFuUdDnNickvm").find(arg[1]) != std::string_view::npos;
}

// Falls back from the name to the description, then to the target's file name, then to a fixed
// word, so Name= is not written empty.
std::string DefaultName(const DesktopLink& link) {
    if (!link.name.empty()) {
        return link.name;
    }
    if (!link.description.empty()) {
        return link.description;
    }
    std::string base = FileNamePart(link.target);
    return base.empty() ? "link" : base;
}

bool HasNul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

}  // namespace

std::string FileUrlFromPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char ch : path) {
        // The unsigned value matters: with a signed char a byte from 0x80 up would shift to a
        // negative index into kHex.
        auto c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> PathFromFileUrl(std::string_view url) {
    constexpr std::string_view kScheme = "file://";
    if (url.size() < kScheme.size() || !EqualsIgnoreAsciiCase(url.substr(0, 7), kScheme)) {
        return std::nullopt;
    }
    url.remove_prefix(kScheme.size());
    if (url.size() >= 9 && EqualsIgnoreAsciiCase(url.substr(0, 9), "localhost")) {
        url.remove_prefix(9);
    }
    if (url.empty() || url.front() != '/') {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] != '%') {
            out += url[i];
            continue;
        }
        // Both digits must lie inside the URL. In "/a%2" the percent is at index 2 and the size is
        // 4, so 2 + 2 >= 4 refuses it.
        if (i + 2 >= url.size()) {
            return std::nullopt;
        }
        int hi = HexValue(url[i + 1]);
        int lo = HexValue(url[i + 2]);
        // An encoded NUL is refused because C calls that take the path would end it there.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
            return std::nullopt;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string QuoteExecArguments(const std::vector<std::string>& argv) {
    std::string out;
    for (const std::string& arg : argv) {
        if (!out.empty()) {
            out += ' ';
        }
        // An empty argument is written as a pair of quotes; without them it would vanish when the
        // line is split again.
        bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
        if (quote) {
            out += '"';
        }
        for (char c : arg) {
            if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
                out += '\\';
            }
            out += c;
            // The percent is doubled inside quotes too, since splitting halves it in both places.
            // The argument a$b 5% becomes "a\$b 5%%" with its quotes.
            if (c == '%') {
                out += '%';
            }
        }
        if (quote) {
            out += '"';
        }
    }
    return out;
}

std::optional<std::vector<std::string>> SplitExecArguments(std::string_view exec) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < exec.size()) {
        while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) {
            ++i;
        }
        if (i == exec.size()) {
            break;
        }
        std::string arg;
        // Remembers whether any part of the argument was quoted: a bare %f is a field code and is
        // dropped, while "%f" in quotes is ordinary text and is kept.
        bool quoted_any = false;
        while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') {
            if (exec[i] == '"') {
                quoted_any = true;
                ++i;
                while (i < exec.size() && exec[i] != '"') {
                    // Inside quotes a backslash takes the next character literally, so an escaped
                    // quote does not end the quoted part. Outside quotes a backslash is an
                    // ordinary character.
                    if (exec[i] == '\\' && i + 1 < exec.size()) {
                        ++i;
                    }
                    arg += exec[i++];
                }
                if (i == exec.size()) {
                    return std::nullopt;
                }
                ++i;
            } else {
                arg += exec[i++];
            }
        }
        if (!quoted_any && IsFieldCode(arg)) {
            continue;
        }
        // Each pair of percent signs becomes one, read from left to right, so %%%% gives %%. A
        // single percent before another character is kept.
        std::string unpercent;
        for (size_t k = 0; k < arg.size(); ++k) {
            unpercent += arg[k];
            if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') {
                ++k;
            }
        }
        args.push_back(std::move(unpercent));
    }
    // Also reached when the line held nothing but field codes. Callers can therefore rely on at
    // least one argument in a returned list.
    if (args.empty()) {
        return std::nullopt;
    }
    return args;
}

DesktopLink MakeLinkForTarget(const std::string& target, const std::string& description) {
    DesktopLink link;
    link.target = target;
    link.description = description;
    struct stat st {};
    // The regular-file test is needed because folders normally carry execute bits as well. If stat
    // fails, as for a missing target, the link keeps its default type, kLink.
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) {
        link.type = LinkType::kApplication;
        link.icon = FileNamePart(target);
    }
    return link;
}

std::optional<std::string> FormatDesktopLink(const DesktopLink& link) {
    // The empty test must come before front(), which is undefined on an empty string.
    if (link.target.empty() || link.target.front() != '/' || HasNul(link.target) ||
        HasNul(link.description) || HasNul(link.icon) || HasNul(link.name) ||
        HasNul(link.working_folder)) {
        return std::nullopt;
    }
    for (const std::string& a : link.arguments) {
        if (HasNul(a)) {
            return std::nullopt;
        }
    }
    std::string out = "[Desktop Entry]\n";
    out += "Version=1.0\n";
    if (link.type == LinkType::kLink) {
        out += "Type=Link\n";
        out += "Name=" + EscapeDesktopValue(DefaultName(link)) + "\n";
        out += "URL=" + FileUrlFromPath(link.target) + "\n";
    } else {
        std::vector<std::string> argv{link.target};
        argv.insert(argv.end(), link.arguments.begin(), link.arguments.end());
        out += "Type=Application\n";
        out += "Name=" + EscapeDesktopValue(DefaultName(link)) + "\n";
        // Two layers are applied: a backslash in an argument is doubled by the quoting and doubled
        // again by the string escapes, so it appears four times in the file.
        out += "Exec=" + EscapeDesktopValue(QuoteExecArguments(argv)) + "\n";
        out += "Icon=" + EscapeDesktopValue(link.icon) + "\n";
        if (!link.working_folder.empty()) {
            out += "Path=" + EscapeDesktopValue(link.working_folder) + "\n";
        }
    }
    out += "Comment=" + EscapeDesktopValue(link.description) + "\n";
    return out;
}

LinkStatus ParseDesktopLink(std::string_view text, DesktopLink& out) {
    // Cleared first and filled only at the end, so a refused text leaves a default link in out,
    // not old or half-read fields.
    out = DesktopLink{};
    IniDocument doc = IniDocument::Parse(text);
    std::optional<std::string> type = doc.GetVerbatim(kGroup, "Type");
    if (!type) {
        return LinkStatus::kMalformed;
    }
    // A missing key reads as an empty string. That is allowed for the name, comment, icon and
    // path, while an empty URL or Exec is refused by its own parser below.
    auto value = [&](std::string_view key) {
        return UnescapeDesktopValue(doc.GetVerbatim(kGroup, key).value_or(""));
    };
    DesktopLink link;
    link.name = value("Name");
    link.description = value("Comment");
    link.icon = value("Icon");
    link.working_folder = value("Path");
    if (*type == "Link") {
        std::optional<std::string> path = PathFromFileUrl(value("URL"));
        if (!path) {
            return LinkStatus::kMalformed;
        }
        link.type = LinkType::kLink;
        link.target = std::move(*path);
    } else if (*type == "Application") {
        auto argv = SplitExecArguments(value("Exec"));
        // The first argument can still be an empty string, from a pair of quotes, so it is tested
        // before front().
        if (!argv || (*argv)[0].empty() || (*argv)[0].front() != '/') {
            return LinkStatus::kMalformed;
        }
        link.type = LinkType::kApplication;
        link.target = (*argv)[0];
        link.arguments.assign(argv->begin() + 1, argv->end());
    } else {
        return LinkStatus::kMalformed;
    }
    out = std::move(link);
    return LinkStatus::kOk;
}

LinkStatus ReadLinkFile(const std::string& path, DesktopLink& out) {
    std::string text;
    FileStatus status = ReadWholeFile(path, kMaxLinkFileBytes, text);
    if (status == FileStatus::kNotFound) {
        return LinkStatus::kNotFound;
    }
    if (status != FileStatus::kOk) {
        return LinkStatus::kUnreadable;
    }
    return ParseDesktopLink(text, out);
}

LinkStatus WriteLinkFile(const std::string& path, const DesktopLink& link) {
    std::optional<std::string> text = FormatDesktopLink(link);
    if (!text) {
        return LinkStatus::kInvalid;
    }
    return WriteFileAtomically(path, *text) == FileStatus::kOk ? LinkStatus::kOk
                                                               : LinkStatus::kWriteFailed;
}

// The file is rebuilt from the fields of DesktopLink, so keys without a field there are not
// carried over. The type stays as read, even when the target changes.
LinkStatus UpdateLinkFile(const std::string& path, const std::optional<std::string>& target,
                          const std::optional<std::string>& description) {
    DesktopLink link;
    LinkStatus status = ReadLinkFile(path, link);
    if (status != LinkStatus::kOk) {
        return status;
    }
    if (target) {
        link.target = *target;
    }
    if (description) {
        link.description = *description;
        // Cleared so that the name is made again from the new description; otherwise the link
        // would keep showing the old one.
        link.name.clear();
    }
    return WriteLinkFile(path, link);
}

}  // namespace platform
