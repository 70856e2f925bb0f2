#!/usr/bin/env python3
"""Shares a target's sources out among unity files (scrivix_unity_sources:
the test programs and the Qt programs' libraries).

Usage: unity_groups.py MAX_SIZE HEADER_LIST PROGRAMS
HEADER_LIST names the project's headers, one a line; PROGRAMS has a line
"PROGRAM<TAB>SOURCE<TAB>SOURCE..." for each target. Prints a line
"PROGRAM<TAB>GROUP<TAB>SOURCE" for every source that shares a unity file with
at least one other; a source printed on no line compiles alone.

Sources of one unity file are one translation unit: a name one of them
declares at namespace scope (its helpers, fixtures, constants and macros in
an unnamed namespace) is seen by the sources after it. Two sources therefore
share a file only when neither declares a name that the other one so much as
mentions, so that a helper can neither clash with nor silently join the
overloads of a name used in another source; what a source mentions includes
the project's headers it includes, followed from include to include. Nor do
two sources share a file when their headers declare one name in two places
(two headers' constants of one name, or overloads one source never saw);
forward declarations of a class, and a function's declaration repeated word
for word, are no second place. Nor when one opens a namespace whose name the
other mentions without opening it. The declarations are the lines that start in
column 0 (the code is formatted without namespace indentation). A source with
a using-directive at namespace scope, its own or a header's, compiles alone,
and so does one that cannot be read.
"""
import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_]\w*")
DECLS = [
    re.compile(r"#\s*define\s+(\w+)"),
    re.compile(r"(?:template\s*<.*>\s*)?(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+(\w+)"),
    re.compile(r"namespace\s+(\w+)\s*="),
    re.compile(r"using\s+(\w+)\s*="),
    re.compile(r"typedef\s.*?\b(\w+)\s*;"),
    # functions: the name before the first parenthesis
    re.compile(r"(?!return\b|else\b|case\b|namespace\b|using\b|template\b|static_assert\b)"
               r"[\w:<>,\s\*&\[\]]*?\b(\w+)\s*\("),
    # variables and constants
    re.compile(r"(?:\w[\w:<>,\s\*&]*?)\b(\w+)\s*(?:\[[^\]]*\]\s*)*(?:=|\{|;)"),
]
FUNCTION = 5  # the entry of DECLS that finds functions
USING_DECL = re.compile(r"using\s+(?:typename\s+)?([\w:]+::(\w+))\s*;")
USING_DIRECTIVE = re.compile(r"using\s+namespace\b")
# Words that start a column-0 line without declaring anything of the file's own.
NOT_NAMES = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P",
             "INSTANTIATE_TEST_SUITE_P", "TYPED_TEST_SUITE", "REGISTER_TYPED_TEST_SUITE_P",
             "Q_DECLARE_METATYPE", "main", "operator"} | set("""
    alignas alignof asm auto bool break case catch char char8_t char16_t char32_t class
    concept const consteval constexpr constinit const_cast continue co_await co_return
    co_yield decltype default delete do double dynamic_cast else enum explicit export
    extern false float for friend goto if inline int long mutable namespace noexcept
    nullptr private protected public register reinterpret_cast requires return short
    signed sizeof static static_assert static_cast struct switch template this
    thread_local throw true try typedef typeid typename union unsigned using virtual
    void volatile wchar_t while""".split())


INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


class Headers:
    """The project's headers, found by the path an include names."""

    def __init__(self, header_list):
        self.by_name = {}
        with open(header_list, encoding="utf-8") as f:
            for path in f.read().split("\n"):
                if path:
                    self.by_name.setdefault(os.path.basename(path), []).append(path)
        self.tokens = {}

    def find(self, name):
        key = "/" + name.lstrip("./")
        return [p for p in self.by_name.get(os.path.basename(name), []) if p.endswith(key)]

    def mentioned(self, text):
        """Tokens of the headers the text includes, followed transitively, and
        the names they declare with the headers that declare each, and the
        names of the namespaces they open; None when one of them has a
        using-directive at namespace scope."""
        out = (set(), {}, set())
        todo = [m.group(1) for m in INCLUDE.finditer(text)]
        seen = set()
        while todo:
            for path in self.find(todo.pop()):
                if path in seen:
                    continue
                seen.add(path)
                if path not in self.tokens:
                    try:
                        body = open(path, encoding="utf-8", errors="replace").read()
                    except OSError:
                        body = ""
                    declared, _, opened = declarations(body, detail=True)
                    self.tokens[path] = (set(IDENT.findall(body)),
                                         [m.group(1) for m in INCLUDE.finditer(body)],
                                         declared, opened)
                tokens, includes, declared, opened = self.tokens[path]
                if declared is None:
                    return None
                out[0].update(tokens)
                out[2].update(opened)
                for name, how in declared.items():
                    if how is not None:
                        out[1].setdefault(name, set()).add((path, how))
                todo.extend(includes)
        return out


NAMESPACE = re.compile(r"(?:inline\s+)?namespace\s+([\w:]+)\s*\{")
FORWARD = re.compile(r"(?:class|struct|union)\s+\w+\s*;")


def declarations(text, detail=False):
    """(names declared at namespace scope, using-declarations {name: target},
    names of the namespaces opened); Nones when a using-directive stands at
    namespace scope. With
    detail, the names map to None for a forward declaration, to the line of a
    function's declaration without a body, and to "" for a definition."""
    declared = {} if detail else set()
    used_from = {}
    opened = set()
    for line in text.split("\n"):
        if not line or line[0] in " \t/*}{)":
            continue
        if USING_DIRECTIVE.match(line):
            return None, None, None
        m = USING_DECL.match(line)
        if m:
            used_from[m.group(2)] = m.group(1)
            continue
        if line.startswith("#") and not re.match(r"#\s*define\b", line):
            continue
        m = NAMESPACE.match(line)
        if m:
            opened.update(m.group(1).split("::"))
            continue
        if re.match(r"(?:inline\s+)?namespace\b|extern\s+\"", line):
            continue
        for n, pattern in enumerate(DECLS):
            m = pattern.match(line)
            if m:
                name = m.group(1)
                if name in NOT_NAMES:
                    break
                if not detail:
                    declared.add(name)
                    break
                if FORWARD.match(line):
                    how = None
                elif n == FUNCTION and line.rstrip().endswith((";", ",")):
                    how = " ".join(line.split())
                else:
                    how = ""
                if name not in declared or declared[name] is None:
                    declared[name] = how
                elif declared[name] != how:
                    declared[name] = ""
                break
    return declared, used_from, opened


def scan(path, headers):
    """(declared names, using-declarations, tokens, {name: declaring headers})
    or None when the source must compile alone."""
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return None
    declared, used_from, opened = declarations(text)
    if declared is None:
        return None
    mentioned = headers.mentioned(text)
    if mentioned is None:
        return None
    tokens, header_names, header_opened = mentioned
    return (declared, used_from, set(IDENT.findall(text)) | tokens, header_names,
            opened | header_opened)


def clash(a, b):
    a_declared, a_using, a_tokens, a_headers, a_opened = a
    b_declared, b_using, b_tokens, b_headers, b_opened = b
    if a_declared & b_tokens or b_declared & a_tokens:
        return True
    # A namespace one opens that the other mentions without opening it (a
    # qualified name of the other would look there first).
    if (a_opened - b_opened) & b_tokens or (b_opened - a_opened) & a_tokens:
        return True
    # The same short name brought in from two different places.
    if any(b_using.get(name, target) != target for name, target in a_using.items()):
        return True
    # A name two different headers declare, other than one function's
    # declaration repeated word for word.
    for name, places in a_headers.items():
        other = b_headers.get(name)
        if other:
            places = places | other
            if len({path for path, _ in places}) > 1 and (
                    len({how for _, how in places}) > 1 or "" in {how for _, how in places}):
                return True
    return False


def groups_of(sources, max_size, headers):
    groups = []  # [[(source, scan), ...], ...]
    for source in sources:
        info = scan(source, headers)
        if info is None:
            continue
        for group in groups:
            if len(group) < max_size and not any(clash(info, other) for _, other in group):
                group.append((source, info))
                break
        else:
            groups.append([(source, info)])
    return [[source for source, _ in group] for group in groups if len(group) > 1]


def main():
    max_size, header_list, programs = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    headers = Headers(header_list)
    with open(programs, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            fields = line.split("\t")
            if len(fields) < 3:
                continue
            for n, group in enumerate(groups_of(fields[1:], max_size, headers)):
                for source in group:
                    print(f"{fields[0]}\t{fields[0]}.{n}\t{source}")


if __name__ == "__main__":
    main()
