#!/usr/bin/python3
"""architecture_links_test.py SOURCE_DIR

docs/architecture.svg and the layers table of docs/architecture.md against what CMake
links. The links are read from the sources: every folder that the top CMakeLists.txt adds
and that defines the library lumiva_<folder> is one library; every other lumiva_* library
defined in that folder is a part of it (cli's lumiva_check_cli); its links are the lumiva_*
libraries named by target_link_libraries of any of its parts, links inside a folder left
out.

The drawing: each library is one box, an element with data-library="<folder>"; each link
one arrow, a <line> or <polyline> with data-from and data-to, drawn from a point of the
first box's outline to a point of the second's, through no other box. The page: one row of
the table under "## Layers" per library, bottom up (a row names only libraries of rows
above it), whose last cell names exactly the libraries it links ("–" for none); and every
source path the page quotes (folder/file.h and the like) is a file of the sources.

Prints every difference and exits 1 if there is one.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

problems = []


def problem(text):
    problems.append(text)


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def cmake_commands(text, command):
    """The arguments of every call of `command`, comments removed, as lists of words."""
    text = re.sub(r"#[^\n]*", "", text)
    calls = []
    for match in re.finditer(r"\b" + command + r"\s*\(([^)]*)\)", text, re.IGNORECASE):
        calls.append(match.group(1).split())
    return calls


def cmake_links(source):
    """(library folders in the top CMakeLists.txt's order, {folder: set of folders}, the
    names of the libraries' parts)."""
    subdirectories = [call[0] for call in cmake_commands(read(os.path.join(source, "CMakeLists.txt")),
                                                         "add_subdirectory") if call]
    texts = {}
    folder_of = {}
    folders = []
    for folder in subdirectories:
        path = os.path.join(source, folder, "CMakeLists.txt")
        if not os.path.isfile(path):
            continue
        text = read(path)
        defined = [call[0] for command in ("lumiva_library", "add_library")
                   for call in cmake_commands(text, command) if call and call[0].startswith("lumiva_")]
        if "lumiva_" + folder not in defined:
            continue
        folders.append(folder)
        texts[folder] = text
        for target in defined:
            folder_of[target] = folder
    links = {folder: set() for folder in folders}
    for folder in folders:
        for call in cmake_commands(texts[folder], "target_link_libraries"):
            if not call or folder_of.get(call[0]) != folder:
                continue  # an executable's links, or another folder's
            for word in call[1:]:
                if not word.startswith("lumiva_"):
                    continue  # PUBLIC, PRIVATE, outside libraries
                if word not in folder_of:
                    problem(f"{folder}/CMakeLists.txt: {call[0]} links {word}, which no library folder defines")
                elif folder_of[word] != folder:
                    links[folder].add(folder_of[word])
    return folders, links, set(folder_of)


def compare(where, folders, expected, found):
    for folder in folders:
        for target in sorted(expected[folder] - found.get(folder, set())):
            problem(f"{where}: missing {folder} -> {target} (CMake links lumiva_{folder} to lumiva_{target})")
        for target in sorted(found.get(folder, set()) - expected[folder]):
            problem(f"{where}: extra {folder} -> {target} (CMake does not link lumiva_{folder} to lumiva_{target})")


def points_of(element):
    tag = element.tag.rsplit("}", 1)[-1]
    if tag == "line":
        return [(float(element.get("x1", 0)), float(element.get("y1", 0))),
                (float(element.get("x2", 0)), float(element.get("y2", 0)))]
    if tag == "polyline":
        numbers = [float(n) for n in re.split(r"[\s,]+", element.get("points", "").strip()) if n]
        return list(zip(numbers[0::2], numbers[1::2]))
    return None


def near(point, box, slack=3.0):
    """Whether the point lies on the box's outline (within slack)."""
    x, y = point
    left, top, right, bottom = box
    inside_outer = left - slack <= x <= right + slack and top - slack <= y <= bottom + slack
    inside_inner = left + slack < x < right - slack and top + slack < y < bottom - slack
    return inside_outer and not inside_inner


def crosses(start, end, box):
    """Whether the segment passes through the inside of the box (shrunk by 1)."""
    left, top, right, bottom = box[0] + 1, box[1] + 1, box[2] - 1, box[3] - 1
    (x0, y0), (x1, y1) = start, end
    low, high = 0.0, 1.0
    for delta, lower, upper, origin in ((x1 - x0, left, right, x0), (y1 - y0, top, bottom, y0)):
        if delta == 0:
            if not lower < origin < upper:
                return False
            continue
        a, b = (lower - origin) / delta, (upper - origin) / delta
        low, high = max(low, min(a, b)), min(high, max(a, b))
    return low < high


def check_drawing(path, folders, links):
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        problem(f"{path}: {error}")
        return
    boxes = {}
    found = {}
    arrows = []
    for element in root.iter():
        library = element.get("data-library")
        if library is not None:
            if library in boxes:
                problem(f"{path}: two boxes for {library}")
            try:
                x, y = float(element.get("x")), float(element.get("y"))
                boxes[library] = (x, y, x + float(element.get("width")), y + float(element.get("height")))
            except (TypeError, ValueError):
                problem(f"{path}: the box of {library} is no rect with x, y, width and height")
        source, target = element.get("data-from"), element.get("data-to")
        if source is None and target is None:
            continue
        if source is None or target is None:
            problem(f"{path}: an arrow with only one end named ({source or target})")
            continue
        if target in found.get(source, set()):
            problem(f"{path}: two arrows {source} -> {target}")
        found.setdefault(source, set()).add(target)
        arrows.append((source, target, points_of(element)))
    for library in sorted(set(boxes) - set(folders)):
        problem(f"{path}: a box for {library}, which is no library")
    for library in folders:
        if library not in boxes:
            problem(f"{path}: no box for {library}")
    for source in sorted(set(found) - set(folders)):
        problem(f"{path}: arrows from {source}, which is no library")
    compare(path, folders, links, found)
    for source, target, points in arrows:
        name = f"{path}: the arrow {source} -> {target}"
        if points is None or len(points) < 2:
            problem(f"{name} is no <line> or <polyline>")
            continue
        if source in boxes and not near(points[0], boxes[source]):
            problem(f"{name} does not start on the box of {source}")
        if target in boxes and not near(points[-1], boxes[target]):
            problem(f"{name} does not end on the box of {target}")
        for library, box in boxes.items():
            if library in (source, target):
                continue
            if any(crosses(a, b, box) for a, b in zip(points, points[1:])):
                problem(f"{name} passes through the box of {library}")


def check_page(source, path, folders, links, parts):
    text = read(path)
    section = re.search(r"^## Layers\n(.*?)(?=^## )", text, re.MULTILINE | re.DOTALL)
    if not section:
        problem(f"{path}: no section ## Layers")
        return
    rows = []
    for line in section.group(1).splitlines():
        match = re.match(r"\|\s*`([^`/]+)/`\s*\|", line)
        if match:
            rows.append((match.group(1), line.rstrip().rstrip("|").rsplit("|", 1)[-1]))
    found = {}
    above = set()
    for folder, cell in rows:
        if folder not in folders:
            problem(f"{path}: a row for {folder}/, which is no library folder")
            continue
        if folder in found:
            problem(f"{path}: two rows for {folder}/")
        words = set(re.findall(r"[A-Za-z0-9_]+", cell))
        for word in sorted(words - set(folders) - parts):
            problem(f"{path}: the row of {folder}/ names {word}, which is no library")
        named = words & set(folders)
        found[folder] = named
        for target in sorted(named - above):
            problem(f"{path}: the row of {folder}/ names {target}, which is not in a row above it")
        above.add(folder)
    for folder in folders:
        if folder not in found:
            problem(f"{path}: no row for {folder}/")
    compare(f"{path} (table)", [f for f in folders if f in found], links, found)
    for quoted in sorted(set(re.findall(r"(?<![\w./-])([a-z_]+/[\w.-]+\.(?:h|cpp|sh|py|txt))\b", text))):
        if not os.path.isfile(os.path.join(source, quoted)):
            problem(f"{path}: quotes {quoted}, which is no file of the sources")


def main():
    if len(sys.argv) != 2:
        print("usage: architecture_links_test.py SOURCE_DIR", file=sys.stderr)
        return 2
    source = sys.argv[1]
    folders, links, parts = cmake_links(source)
    if not folders:
        problem(f"{source}: no library folder found in CMakeLists.txt")
    check_drawing(os.path.join(source, "docs", "architecture.svg"), folders, links)
    check_page(source, os.path.join(source, "docs", "architecture.md"), folders, links, parts)
    for text in problems:
        print("architecture_links_test: " + text)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
