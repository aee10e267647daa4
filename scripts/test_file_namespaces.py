#!/usr/bin/env python3
"""Keeps every test file's code in a namespace named after the file.

The test programs are unity builds: eight test files share one unit, and which
eight shifts when a file is added. A name a test file declares in an anonymous
namespace, or at the top level, is therefore seen by the files after it in its
unit (a file-local `using Grid = ...` once met `tavlo::Grid` of a header that
came after it), and a file may call a helper it never defines. Everything after
a test file's includes goes into `namespace <outer>::<File>` instead, where
<File> is the file's name without ".cpp": no other file's code reaches it.

  test_file_namespaces.py ROOT          fails, naming the lines, when a test
                                        file declares anything outside its
                                        namespace (CTest runs this);
  test_file_namespaces.py --fix ROOT    renames each top-level
                                        `namespace <outer> {` of a test file
                                        to `namespace <outer>::<File> {`, and
                                        its closing comment with it. Running it
                                        again changes nothing.

The test files are tests/*.cpp of every folder whose CMakeLists.txt calls
tavlo_tests.
"""
import pathlib
import re
import sys

OPENING = re.compile(r"^namespace ([A-Za-z_]\w*(?:::[A-Za-z_]\w*)*) \{\s*(//.*)?$")


def test_files(root):
    for cmake in sorted(root.rglob("CMakeLists.txt")):
        if any(part.startswith("build") for part in cmake.relative_to(root).parts):
            continue
        if "tavlo_tests(" in cmake.read_text():
            yield from sorted((cmake.parent / "tests").glob("*.cpp"))


def code_only(text):
    """The text with comments, literals and preprocessor lines blanked out, its
    line breaks kept, so that only code's braces are left to count."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        end = None
        if text.startswith("//", i):
            end = text.find("\n", i)
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif c == "#" and text[text.rfind("\n", 0, i) + 1:i].strip() == "":
            end = i
            while end < n and not (text[end] == "\n" and text[end - 1] != "\\"):
                end += 1
        else:
            raw = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 32])
            if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
                end = text.find(")" + raw.group(1) + '"', i + raw.end())
                end = n if end < 0 else end + len(raw.group(1)) + 2
            elif c == '"' or (c == "'" and not in_number(text, i)):
                end = i + 1
                while end < n and text[end] != c and text[end] != "\n":
                    end += 2 if text[end] == "\\" else 1
                end += 1
                out.append("0")  # a literal is code
        if end is None:
            out.append(c)
            i += 1
            continue
        end = n if end < 0 else min(end, n)
        out.append("\n" * text.count("\n", i, end))
        i = end
    return "".join(out)


def in_number(text, i):
    """Whether the quote at i separates digits (1'500'000) rather than opening
    a character literal (u'x')."""
    start = i
    while start > 0 and (text[start - 1].isalnum() or text[start - 1] == "_"):
        start -= 1
    return start < i and text[start].isdigit()


def top_level(text):
    """(line number, depth after the line) of each line of code that starts
    outside every brace."""
    depth = 0
    result = []
    for number, line in enumerate(code_only(text).split("\n"), start=1):
        start = depth
        depth += line.count("{") - line.count("}")
        if start == 0 and line.strip():
            result.append((number, depth))
    return result


def problems(path):
    text = path.read_text()
    lines = text.split("\n")
    found = []
    for number, _ in top_level(text):
        opening = OPENING.match(lines[number - 1])
        if opening and opening.group(1).split("::")[-1] == path.stem:
            continue
        found.append(f"{path}:{number}: outside namespace ...::{path.stem}: {lines[number - 1].strip()}")
    return found


def fix(path):
    text = path.read_text()
    lines = text.split("\n")
    name = path.stem
    changed = False
    for number, _ in top_level(text):
        opening = OPENING.match(lines[number - 1])
        if not opening or opening.group(1).split("::")[-1] == name:
            continue
        outer = opening.group(1)
        lines[number - 1] = f"namespace {outer}::{name} {{"
        close = closing(text, number)
        lines[close - 1] = re.sub(r"\s*//.*$|$", f"  // namespace {outer}::{name}", lines[close - 1], count=1)
        changed = True
    if changed:
        path.write_text("\n".join(lines))
    return changed


def closing(text, opening):
    """The line whose brace closes the namespace opened on line `opening`."""
    depth = 0
    for number, line in enumerate(code_only(text).split("\n"), start=1):
        depth += line.count("{") - line.count("}")
        if number > opening and depth == 0:
            return number
    raise SystemExit(f"no closing brace for the namespace on line {opening}")


def main(argv):
    fixing = "--fix" in argv
    roots = [a for a in argv if a != "--fix"]
    if len(roots) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(roots[0]).resolve()
    if fixing:
        for path in test_files(root):
            if fix(path):
                print(f"renamed the namespaces of {path.relative_to(root)}")
        return 0
    found = [p for path in test_files(root) for p in problems(path)]
    for problem in found:
        print(problem)
    if found:
        print("Put everything after a test file's includes into namespace <outer>::<File> "
              "(scripts/test_file_namespaces.py --fix ROOT does it); see ARCHITECTURE.md.")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
