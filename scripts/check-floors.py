#!/usr/bin/env python3
"""Checks that the areas of the editor and of the delegate include only
their own floor and the floors below it (the order is the README's).

    check-floors.py [--root <repository>]

Reads every #include of editor/src, editor/plugins, delegate/src and
delegate/entry, resolves the ones that name a file of the repository, and
prints file, line and the two areas of each that points up a floor, into the
other program, into an editor plug-in from outside it, into the test-only
helpers from code that is not a test, or from the delegate's Hydra layer into
vyncore (outside its tests and benchmarks). A folder that is in no floor is an
error too, so that a new area is placed before it grows. Exit status 1 when
anything was printed."""
import argparse
import os
import re
import sys

# Bottom to top; an area may include its own floor and those below. The
# longest matching folder names the area.
EDITOR_FLOORS = [
    ("services", ["editor/src/services", "editor/src/logging", "editor/src/testsupport"]),
    ("scripting", ["editor/src/scripting"]),
    # The editor's OpenUSD plug-ins stand on OpenUSD alone; their tests reach
    # them through the USD access layer.
    ("usd", ["editor/src/usd", "editor/plugins"]),
    ("scene", ["editor/src/scene"]),
    ("render", ["editor/src/render"]),
    ("ui", ["editor/src/ui"]),
    ("hydra", ["editor/src/hydra"]),
    # The viewport panel drives the viewport engine; the application shell
    # registers it in the panel registry below.
    ("viewport", ["editor/src/viewport"]),
    ("app", ["editor/src/app"]),
]
DELEGATE_FLOORS = [
    ("core", ["delegate/src/core"]),
    # With its public headers (include/) and the material generation (material/).
    ("engine", ["delegate/src/engine"]),
    ("hydra", ["delegate/src/hydra"]),
]
# The plug-in's public entry header: a floor of its own beside both programs.
# The delegate and the editor's viewport engine (and the floors above it) may
# include it; it includes no header of either program. The entry's own
# sources sit on top of the delegate.
ENTRY_HEADERS = "delegate/entry/include"
ENTRY_EDITOR_FLOOR = "hydra"
DELEGATE_FLOORS.append(("entry", ["delegate/entry"]))
# Helpers of the tests: included only from a tests/ folder or from each other.
TEST_ONLY = "editor/src/testsupport"
# OpenUSD loads each plug-in at run time; no header of one is included from
# outside its own folder.
PLUGINS = "editor/plugins"
# The delegate's Hydra layer describes frames and reaches the engine through
# vynengine's public headers (delegate/src/engine/include), not vyncore's.
# Its tests and benchmarks may look at the device directly.
DELEGATE_HYDRA = "delegate/src/hydra"
DELEGATE_CORE = "delegate/src/core"

# Folders an #include "..." is looked up in, after the including file's own.
INCLUDE_ROOTS = {
    "editor": ["editor/src", PLUGINS, ENTRY_HEADERS],
    "delegate": ["delegate/src/core", "delegate/src/engine/include", "delegate/src/engine/material",
                 "delegate/src/engine", "delegate/src/hydra", "delegate/src", ENTRY_HEADERS],
}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


class Area:
    def __init__(self, program, name, floor, folder):
        self.program, self.name, self.floor, self.folder = program, name, floor, folder

    def describe(self):
        return f"{self.folder} ({self.program} floor {self.floor}, {self.name})"


def build_areas():
    areas = []
    for program, floors in (("editor", EDITOR_FLOORS), ("delegate", DELEGATE_FLOORS)):
        for floor, (name, folders) in enumerate(floors):
            areas.extend(Area(program, name, floor, folder) for folder in folders)
    # Longest folder first, so that the innermost area wins.
    return sorted(areas, key=lambda area: len(area.folder), reverse=True)


def area_of(relative, areas):
    for area in areas:
        if relative == area.folder or relative.startswith(area.folder + "/"):
            return area
    return None


def program_of(relative):
    return relative.split("/", 1)[0]


def plugin_of(relative):
    """The plug-in's folder holding the file, or None outside the plug-ins."""
    if not relative.startswith(PLUGINS + "/"):
        return None
    return "/".join(relative.split("/")[:3])


def is_test(relative):
    return "/tests/" in relative or relative.startswith(TEST_ONLY + "/")


def hydra_reaches_core(relative, target):
    """True when a Hydra-layer source outside the tests and the benchmarks
    includes a vyncore header."""
    return (relative.startswith(DELEGATE_HYDRA + "/") and target.startswith(DELEGATE_CORE + "/")
            and not is_test(relative) and "/benchmarks/" not in relative)


def resolve(root, relative, name, quoted):
    """The repository-relative path the include names, or None when it names
    no file of the repository (a library's header)."""
    own = program_of(relative)
    other = "delegate" if own == "editor" else "editor"
    candidates = []
    if quoted:
        candidates.append(os.path.join(os.path.dirname(relative), name))
    candidates += [os.path.join(base, name) for base in INCLUDE_ROOTS[own] + INCLUDE_ROOTS[other]]
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def source_files(root):
    for top in ("editor/src", PLUGINS, "delegate/src", "delegate/entry"):
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders.sort()
            for file in sorted(files):
                if file.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, file), root)


def check(root):
    areas = build_areas()
    entry_editor_floor = [name for name, _ in EDITOR_FLOORS].index(ENTRY_EDITOR_FLOOR)
    problems = []
    unplaced = set()
    for relative in source_files(root):
        area = area_of(relative, areas)
        if area is None:
            unplaced.add(os.path.dirname(relative))
            continue
        with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(1) or match.group(2)
                target = resolve(root, relative, name, match.group(1) is not None)
                if target is None:
                    continue
                where = f'{relative}:{number}: includes "{name}"'
                if relative.startswith(ENTRY_HEADERS + "/"):
                    if not target.startswith(ENTRY_HEADERS + "/"):
                        problems.append(f"{where}: the entry header may include no header of either program "
                                        f"({target})")
                    continue
                if target.startswith(ENTRY_HEADERS + "/"):
                    if area.program == "editor" and area.floor < entry_editor_floor:
                        problems.append(f"{where}: {area.describe()} may not include the plug-in's entry "
                                        f"{target}; only the viewport engine and the floors above may")
                    continue
                if program_of(target) != area.program:
                    problems.append(f"{where}: {area.describe()} may not include the {program_of(target)}'s "
                                    f"{target}")
                    continue
                if plugin_of(target) and plugin_of(target) != plugin_of(relative):
                    problems.append(f"{where}: {area.describe()} may not include the plug-in's {target}; "
                                    f"OpenUSD loads it at run time")
                    continue
                if target.startswith(TEST_ONLY + "/") and not is_test(relative):
                    problems.append(f"{where}: {area.describe()} is not a test; {TEST_ONLY} is for tests only")
                    continue
                included = area_of(target, areas)
                if included is None:
                    continue  # reported as unplaced below
                if included.floor > area.floor:
                    problems.append(f"{where}: {area.describe()} may not include {included.describe()}, "
                                    f"a higher floor")
                elif hydra_reaches_core(relative, target):
                    problems.append(f"{where}: {area.describe()} reaches the engine through vynengine's public "
                                    f"headers, not vyncore's {target}")
    for folder in sorted(unplaced):
        problems.append(f"{folder}: in no floor of the table in scripts/check-floors.py (and the README)")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    root = os.path.abspath(parser.parse_args().root)
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"floors: {len(problems)} include(s) against the order of the areas", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
