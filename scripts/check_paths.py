#!/usr/bin/env python3
"""Checks that the programs' code makes no path from narrow text, shows no path through its
narrow text and opens no file by a narrow name. On Windows the standard library reads narrow
text in the ANSI code page, so a UTF-8 name (a user folder named Jörg, a dump typed in the
setup window) names another file there, and its narrow text of a path throws for a name that is
not valid UTF-16. Text becomes a path only through
ks::platform::utf8_path and a path becomes text only through ks::platform::path_utf8
(runtime/platform/utf8_path.h); a file is opened by its path (platform::open_stream, the
streams' path constructors), never by fopen.

Prints each fault as "file:line: what"; the status is 1 when there is one. Without arguments it
reads the programs' folders (runtime/, tsfhdr/; tools/ holds build helpers and test fixtures,
none of which ships); with file arguments, those files. A file or folder it cannot read (one of
those folders missing among them) ends it with status 2, naming it: what it did not read, it
cannot vouch for.

It reads the source's text, not its types. It names: a path constructed from anything but safe
literals or nothing; path::string() and its kin, on a path or through a pointer
(p.string(), p->u8string()); std::u8path; fopen and freopen (std::, :: or
bare); a stream or a std::filesystem call given a C string, a std::string made on the spot, or a
variable of narrow text; and a path joined ('/' or '/=') with such a variable, its C string or a
piece of it (substr). A variable is of narrow text when the declaration seen at that point of the
same file says so: std::string or std::string_view (value, reference or pointer), a char pointer
not set from safe literals only, a char array; that covers parameters, locals, range-for
variables and members used inside the class's own body. What it cannot see, and leaves to the
reader's eye: a variable declared auto or in another file (a member used through an object,
plan.folder, or in a member function defined outside its class, a global of a header); text
that comes as a function's result (fs::exists(name_of(x))); a declaration it does not read as
one (a macro, a typedef of std::string); and every implicit conversion into a function of our
own that takes a path (platform::read_whole_file(text, ...) with a std::string text).

Allowed: a path from nothing, or from literals that are wide, UTF-8 (u8"") or plain ASCII
(the same in every code page); a construction, stream, std::filesystem call or join whose line
says "// native text" (a name in the system's own form: UTF-16 on Windows as a Win32 call gives
it, or a narrow name the system gave, such as a program's argument, taken back in that form);
and anything in *_posix.cpp, where a name is the system's bytes."""
import errno
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
FOLDERS = ["runtime", "tsfhdr"]
SOURCES = (".cpp", ".h", ".c", ".hpp", ".inc")
# The conversion itself.
CONVERSION = {"runtime/platform/utf8_path_posix.cpp", "runtime/platform/utf8_path_win32.cpp"}
NATIVE_MARK = "// native text"

# A literal's characters and escapes, one at a time.
LITERAL_PIECE = re.compile(r'\\(?:x[0-9a-fA-F]+|[0-7]{1,3}|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|.)|[^\\]', re.S)
LITERAL = re.compile(r'(?P<prefix>u8|[LuU])?(?:R"(?P<delim>[^(\s]*)\((?P<raw>.*?)\)(?P=delim)"|"(?P<text>(?:\\.|[^"\\\n])*)")', re.S)
# A path made with a function-style cast or a direct initialisation: fs::path(x), fs::path{x},
# fs::path name(x), const std::filesystem::path name{x}.
CONSTRUCTION = re.compile(r'\b(?:std::)?(?:filesystem|fs)::path\s*(?:(?P<name>[A-Za-z_]\w*)\s*)?(?P<open>[({])')
U8PATH = re.compile(r'\bu8path\s*\(')
TO_TEXT = re.compile(r'(?:\.|->)\s*(?P<call>(?:generic_)?(?:u8)?string)\s*\(\s*\)')
FOPEN = re.compile(r'(?<![\w:])(?:std::|::)?(?:fopen|freopen)\s*\(')
# A stream opened by a name given as a C string or a narrow string made on the spot.
STREAM = re.compile(r'\b(?:std::)?(?:basic_)?[io]?fstream\s*(?:[A-Za-z_]\w*\s*)?\(|\.\s*open\s*\(')
NARROW_NAME = re.compile(r'(?:\.\s*(?:c_str|data)\s*\(\s*\)|\bstd::string\s*[({])')
# A parameter: a type, then a name (fs::path join(const fs::path& a, std::string_view b) {...}).
PARAMETER = re.compile(r'^\s*(?:(?:const|volatile|unsigned|signed|struct|class)\s+)*[A-Za-z_][\w:]*\s*(?:<.*>)?'
                       r'(?:\s+const)?(?:\s+|\s*[&*]+\s*)[A-Za-z_]\w*\s*(?:\[[^\]]*\])?\s*(?:=.*)?$', re.S)
# A parameter without a name, or a pointer declarator: std::function<fs::path(const fs::path&)>,
# fs::path (*)(std::string_view).
UNNAMED_PARAMETER = re.compile(r'^\s*(?:const\s.*|[\w:]+\s*(?:<.*>)?\s*(?:const\s*)?[&*]+|\*)\s*$', re.S)
KEYWORDS = {"return", "co_return", "throw", "new", "delete", "sizeof", "case", "else"}
# A variable of narrow text as its declaration in the file shows it: std::string or
# std::string_view (a value, a reference or a pointer), char pointers and arrays.
NARROW_DECLARATION = re.compile(
    r'(?<![\w:.>])(?:(?:const|constexpr|static|inline|volatile)\s+)*(?:'
    r'(?:std::)?(?:string|string_view)\b\s*(?:const\b\s*)?(?:&&|&|\*)?\s*(?:const\b\s*)?'
    r'|(?:unsigned\s+|signed\s+)?char\b\s*(?:const\b\s*)?\*\s*(?:const\b\s*)?'
    r'|(?:unsigned\s+|signed\s+)?char\b\s*(?=[A-Za-z_]\w*\s*\[))'
    r'(?P<name>[A-Za-z_]\w*)\s*(?P<after>[=;,)({\[:])')
# A variable of path type, which makes a narrow name of an outer block its own again.
PATH_DECLARATION = re.compile(
    r'(?<![\w:.>])(?:(?:const|static|inline)\s+)*(?:std::)?(?:filesystem|fs)::path\b\s*(?:const\b\s*)?(?:&&|&|\*)?'
    r'\s*(?:const\b\s*)?(?P<name>[A-Za-z_]\w*)\s*(?P<after>[=;,)({\[:])')
# The file-system library's calls; each argument of narrow text is taken as a path (its
# exception type's first argument is a message).
FS_CALL = re.compile(r'\b(?:std::)?(?:filesystem|fs)::(?P<fn>(?!path\b|u8path\b|filesystem_error\b)[A-Za-z_]\w*)\s*\(')
BRACKET = re.compile(r'[(){}\[\]]')
# What may stand between a parameter list and its body: qualifiers, a trailing return type.
SIGNATURE_END = re.compile(r'\s*(?:(?:const|noexcept|override|final|mutable)\b\s*|->\s*[\w:<>,&*\s]+?(?=\{))*')
# Text made from a narrow variable on the spot: its C string, its data, a piece of it.
NARROW_USE = r'(?P<id>[A-Za-z_]\w*)(?:\s*\.\s*(?:c_str|data)\s*\(\s*\)|\s*\.\s*substr\s*\()?'
# An operand of '/' or '/=' (the path join: text has no division).
JOIN_RIGHT = re.compile(r'(?<![/*])/=?\s*' + NARROW_USE + r'(?!\s*(?:\(|\[|->|::|\.(?!\s*(?:c_str|data|substr)\b)))')
JOIN_LEFT = re.compile(r'(?<![\w.:>])(?P<id>[A-Za-z_]\w*)\s*/(?![/*])')


def ascii_piece(piece):
    """Whether a character or escape of a narrow literal stands for an ASCII character."""
    if not piece.startswith("\\") or len(piece) == 2 and piece[1] not in "01234567":
        return all(ord(c) < 0x80 for c in piece)
    if piece[1] in "uU":
        return False
    value = int(piece[2:], 16) if piece[1] == "x" else int(piece[1:], 8)
    return value < 0x80


def mask(text):
    """The text with comments blanked and each string literal's content replaced by S (safe:
    wide, UTF-8 or ASCII) or N (narrow text beyond ASCII); newlines stay, so lines keep their
    numbers. Character literals are blanked."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == '"' or (c in "LuUR" and LITERAL.match(text, i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_"))):
            m = LITERAL.match(text, i)
            if not m:
                out.append(c)
                i += 1
                continue
            body = m.group("raw") if m.group("raw") is not None else m.group("text")
            prefix = m.group("prefix") or ""
            safe = prefix != "" or all(ascii_piece(p.group()) for p in LITERAL_PIECE.finditer(body))
            out.append(prefix + '"' + ("S" if safe else "N") + '"' + "\n" * body.count("\n"))
            i = m.end()
        elif c == "'" and not (i > 0 and text[i - 1].isalnum()):  # not a digit separator
            m = re.compile(r"'(?:\\.|[^'\\\n])*'").match(text, i)
            if not m:
                out.append(c)
                i += 1
                continue
            out.append("' '")
            i = m.end()
        else:
            out.append(c)
            i += 1
    return "".join(out)


def balanced(text, start):
    """The text between the bracket at start and its match, or None when it has none."""
    close = {"(": ")", "{": "}"}[text[start]]
    depth, i = 0, start
    while i < len(text):
        if text[i] in "({[":
            depth += 1
        elif text[i] in ")}]":
            depth -= 1
            if depth == 0:
                return text[start + 1:i] if text[i] == close else None
        i += 1
    return None


def top_level_parts(arg):
    parts, depth, last = [], 0, 0
    for i, c in enumerate(arg):
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(arg[last:i])
            last = i + 1
    parts.append(arg[last:])
    return parts


def safe_argument(arg):
    """A path from nothing, from safe literals only, or from an expression that starts with a
    wide literal."""
    stripped = arg.strip()
    if not stripped:
        return True
    if re.fullmatch(r'(?:\s*(?:u8|[LuU])?"S")+', stripped):
        return True
    return bool(re.match(r'(?:L|u8|u|U)"S"', stripped))


def declares_parameters(arg):
    first = top_level_parts(arg)[0]
    if UNNAMED_PARAMETER.match(first):
        return True
    m = re.match(r"\s*([A-Za-z_]\w*)", first)
    return bool(PARAMETER.match(first)) and not (m and m.group(1) in KEYWORDS)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def blocks(text):
    """Each bracket's match: {offset of an opening bracket: offset of its closing one}."""
    match, stack = {}, []
    for m in BRACKET.finditer(text):
        if m.group() in "({[":
            stack.append(m.start())
        elif stack:
            match[stack.pop()] = m.start()
    return match


def open_at(text, offsets):
    """The brackets still open at each of the offsets, outermost first, in one pass."""
    wanted, stack, result, k = sorted(set(offsets)), [], {}, 0
    for m in BRACKET.finditer(text):
        i = m.start()
        while k < len(wanted) and wanted[k] <= i:
            result[wanted[k]] = list(stack)
            k += 1
        if m.group() in "({[":
            stack.append(i)
        elif stack:
            stack.pop()
    for offset in wanted[k:]:
        result[offset] = list(stack)
    return result


def scope_of(text, offset, opened, match):
    """Where a declaration at offset is seen: to the end of its block; a parameter's (or a for
    or if statement's) to the end of the body or statement that follows its parentheses."""
    braces = [b for b in opened if text[b] == "{"]
    parens = [b for b in opened if text[b] == "(" and (not braces or b > braces[-1])]
    if parens and parens[0] in match:
        close = match[parens[0]]
        at = SIGNATURE_END.match(text, close + 1).end()
        if at < len(text) and text[at] == "{" and at in match:
            return offset, match[at]
        stop = text.find(";", close)
        return offset, (len(text) if stop < 0 else stop)
    return offset, (match[braces[-1]] if braces and braces[-1] in match else len(text))


def literal_initialiser(text, m):
    """A char pointer set from safe literals only (const char* sub = "code"; for (const char* sub :
    {"code", "meta"})): ASCII, the same in every code page."""
    rest = text[m.end("after"):]
    if m.group("after") == "=":
        return bool(re.match(r'\s*(?:(?:u8)?"S"\s*)+[;,)]', rest))
    if m.group("after") == ":":
        return bool(re.match(r'\s*\{\s*(?:(?:u8)?"S"\s*,?\s*)+\}', rest))
    return False


def narrow_variables(text):
    """A lookup of the narrow text variables the file declares: for a name and an offset, whether
    the declaration that is seen there (the innermost) is of narrow text."""
    declarations = []
    for pattern, narrow in ((NARROW_DECLARATION, True), (PATH_DECLARATION, False)):
        for m in pattern.finditer(text):
            if m.group("name") in KEYWORDS or m.group("name") in ("operator", "const"):
                continue
            if narrow and "char" in m.group(0) and literal_initialiser(text, m):
                continue
            declarations.append((m.group("name"), m.start("name"), narrow))
    match = blocks(text) if declarations else {}
    opened = open_at(text, [offset for _, offset, _ in declarations])
    seen = {}
    for name, offset, narrow in declarations:
        start, end = scope_of(text, offset, opened[offset], match)
        seen.setdefault(name, []).append((start, end, narrow))

    def is_narrow(name, offset):
        inside = [d for d in seen.get(name, ()) if d[0] <= offset <= d[1]]
        return bool(inside) and max(inside, key=lambda d: d[0])[2]
    return is_narrow


def faults_in(path, shown, relative):
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    if relative in CONVERSION or path.endswith("_posix.cpp"):
        return []
    text = mask(raw)
    lines = raw.split("\n")
    faults = []

    def fault(offset, what):
        faults.append((line_of(text, offset), what))

    for m in CONSTRUCTION.finditer(text):
        arg = balanced(text, m.start("open"))
        if arg is None or safe_argument(arg):
            continue
        if m.group("open") == "(" and declares_parameters(arg):
            continue  # a function (or a function type) returning a path
        if NATIVE_MARK in lines[line_of(text, m.start()) - 1]:
            continue
        fault(m.start(), "a path made from narrow text: make it with ks::platform::utf8_path "
                         "(platform/utf8_path.h), or copy a path with =")
    for m in U8PATH.finditer(text):
        fault(m.start(), "std::filesystem::u8path: make the path with ks::platform::utf8_path")
    for m in TO_TEXT.finditer(text):
        fault(m.start(), f"path::{m.group('call')}() is not the layer's conversion (on Windows it may give the ANSI "
                         "code page or throw): show or keep the path's text through ks::platform::path_utf8")
    for m in FOPEN.finditer(text):
        fault(m.start(), "fopen of a narrow name: open the file by its path (platform::open_stream)")
    is_narrow = narrow_variables(text)

    def narrow_argument(arg, offset):
        """Narrow text made on the spot, or a narrow variable (its C string or a piece of it)."""
        if NARROW_NAME.search(arg):
            return True
        m = re.fullmatch(r'\s*' + NARROW_USE + r'(?:[^()]*\))?\s*', arg)
        return bool(m) and is_narrow(m.group("id"), offset)

    def marked(offset):
        return NATIVE_MARK in lines[line_of(text, offset) - 1]

    for m in STREAM.finditer(text):
        arg = balanced(text, m.end() - 1)
        if arg is not None and narrow_argument(top_level_parts(arg)[0], m.start()) and not marked(m.start()):
            fault(m.start(), "a stream opened by a narrow name: open it by its path "
                             "(ks::platform::utf8_path of the text)")
    for m in FS_CALL.finditer(text):
        arg = balanced(text, m.end() - 1)
        if arg is None or marked(m.start()):
            continue
        if any(narrow_argument(part, m.start()) for part in top_level_parts(arg)):
            fault(m.start(), f"std::filesystem::{m.group('fn')} of narrow text, which it takes as a path: make the path "
                             "with ks::platform::utf8_path")
    joins = set()
    for m in JOIN_RIGHT.finditer(text):
        if is_narrow(m.group("id"), m.start("id")) and not marked(m.start()):
            joins.add(line_of(text, m.start()))
    for m in JOIN_LEFT.finditer(text):
        if is_narrow(m.group("id"), m.start("id")) and not marked(m.start()):
            joins.add(line_of(text, m.start()))
    for line in joins:
        faults.append((line, "a path joined with narrow text: join ks::platform::utf8_path of the text"))
    return [f"{shown}:{line}: {what}" for line, what in sorted(faults)]


def raise_error(error):
    raise error


def product_files(root):
    for folder in FOLDERS:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            raise NotADirectoryError(errno.ENOTDIR, "no such folder", top)
        # os.walk passes over a folder it cannot list unless told otherwise.
        for directory, subfolders, files in os.walk(top, onerror=raise_error):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(SOURCES):
                    yield os.path.join(directory, name)


def main(argv):
    faults = []
    try:
        files = argv[1:] or list(product_files(ROOT))
        for path in files:
            shown = os.path.relpath(path, ROOT).replace(os.sep, "/") if not argv[1:] else path
            faults += faults_in(path, shown, os.path.relpath(path, ROOT).replace(os.sep, "/"))
    except OSError as error:
        print(f"check_paths: cannot read {error.filename}: {error.strerror}", file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    print(f"{len(faults)} faults" if faults else f"paths hold: {len(files)} files make no path from narrow text")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
