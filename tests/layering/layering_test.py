#!/usr/bin/python3
"""docs/ARCHITECTURE.md's table of folders and what each may include, held against the libraries'
declarations (vantrel_folder_library in src/**/CMakeLists.txt) and against the includes in the
files themselves, so that none of the three can drift from the others; and its table of the page's
folders (viewer/) against the modules' imports.

Usage: layering_test.py REPO_FOLDER"""

import re
import sys
import unittest
from pathlib import Path

REPO = Path(sys.argv.pop(1)) if __name__ == "__main__" else Path(__file__).resolve().parents[2]
SOURCE = REPO / "src"
TABLE_HEAD = "| folder | library | its headers include (`EXPOSES`) | only its sources include (`USES`) |"
PAGE = REPO / "viewer"
PAGE_TABLE_HEAD = "| page folder | what lives there | imports from |"
PAGE_ROOT_FILES = {"index.html", "style.css", "main.js", "report.mjs", "package.json", "package-lock.json"}
# A module's static imports and re-exports, dynamic imports, and workers named by new URL(...).
PAGE_IMPORTS = [
    re.compile(r"""^\s*(?:import|export)\b[^;'"]*?\bfrom\s*["'](\.[^"']+)["']""", re.MULTILINE),
    re.compile(r"""^\s*import\s*["'](\.[^"']+)["']""", re.MULTILINE),
    re.compile(r"""\bimport\s*\(\s*["'](\.[^"']+)["']\s*\)"""),
    re.compile(r"""new\s+URL\s*\(\s*["'](\.[^"']+)["']\s*,\s*import\.meta\.url\s*\)"""),
]


def cmake_calls(text, command):
    """The argument words of every call of `command` in a CMake file, comments left out."""
    text = re.sub(r"#[^\n]*", "", text)
    calls = []
    for match in re.finditer(rf"\b{command}\s*\(", text):
        depth, end = 1, match.end()
        while depth:
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        calls.append(text[match.end():end - 1].split())
    return calls


def declared_libraries():
    """folder -> {"library", "exposes", "uses", "entries"} from the CMake files, with the
    EXPOSES and USES libraries named by their folders."""
    keywords = {"FOLDER", "SOURCES", "EXPOSES", "USES", "SYSTEM_LIBS"}
    raw = {}
    for cmake in SOURCE.rglob("CMakeLists.txt"):
        text = cmake.read_text()
        entries = {word for call in cmake_calls(text, "add_executable") for word in call[1:]}
        for words in cmake_calls(text, "vantrel_folder_library"):
            name, lists, keyword = words[0], {k: [] for k in keywords}, None
            for word in words[1:]:
                if word in keywords:
                    keyword = word
                else:
                    lists[keyword].append(word)
            raw[name] = {"folder": lists["FOLDER"][0], "exposes": lists["EXPOSES"], "uses": lists["USES"],
                         "entries": entries}
    folder_of = {name: entry["folder"] for name, entry in raw.items()}
    return {entry["folder"]: {"library": "vantrel_" + name,
                              "exposes": {folder_of[used] for used in entry["exposes"]},
                              "uses": {folder_of[used] for used in entry["uses"]},
                              "entries": entry["entries"]}
            for name, entry in raw.items()}


def documented_libraries():
    """folder -> {"library", "exposes", "uses"}, in the table's order (top to bottom)."""
    lines = (REPO / "docs/ARCHITECTURE.md").read_text().splitlines()
    assert TABLE_HEAD in lines, "ARCHITECTURE.md has no table of what each folder may include"
    rows = {}
    for line in lines[lines.index(TABLE_HEAD) + 2:]:
        if not line.startswith("|"):
            break
        folder, library, exposes, uses = (re.findall(r"`([^`]+)`", cell) for cell in line.strip("|").split("|"))
        rows[folder[0]] = {"library": library[0], "exposes": set(exposes), "uses": set(uses)}
    return rows


def documented_page_folders():
    """page folder -> the page folders it imports from, in the table's order (top to bottom)."""
    lines = (REPO / "docs/ARCHITECTURE.md").read_text().splitlines()
    assert PAGE_TABLE_HEAD in lines, "ARCHITECTURE.md has no table of the page's folders"
    rows = {}
    for line in lines[lines.index(PAGE_TABLE_HEAD) + 2:]:
        if not line.startswith("|"):
            break
        folder, _, imports = (re.findall(r"`([^`]+)`", cell) for cell in line.strip("|").split("|"))
        rows[folder[0]] = set(imports)
    return rows


def imported_page_folders(module):
    """The page folders (or "node_modules") a module of a page folder imports from, its own left out."""
    text = module.read_text()
    found = set()
    for pattern in PAGE_IMPORTS:
        for target in pattern.findall(text):
            resolved = (module.parent / target).resolve().relative_to(PAGE.resolve())
            found.add(resolved.parts[0])
    return found - {module.parent.name}


def included_folders(files, folders, own):
    """The other library folders that `files` include."""
    found = set()
    for path in files:
        for target in re.findall(r'^\s*#\s*include\s+"([^"]+)"', path.read_text(), re.MULTILINE):
            folder = target.rpartition("/")[0]
            if folder in folders and folder != own:
                found.add(folder)
    return found


class LayeringTest(unittest.TestCase):
    def test_the_table_states_what_the_libraries_declare(self):
        declared = declared_libraries()
        documented = documented_libraries()
        self.assertEqual(sorted(documented), sorted(declared))
        for folder, row in documented.items():
            with self.subTest(folder=folder):
                self.assertEqual(row, {k: v for k, v in declared[folder].items() if k != "entries"})

    def test_each_folder_includes_only_folders_above_it_in_the_table(self):
        seen = set()
        for folder, row in documented_libraries().items():
            with self.subTest(folder=folder):
                self.assertLessEqual(row["exposes"] | row["uses"], seen)
            seen.add(folder)

    def test_the_declarations_are_the_folders_the_files_include(self):
        declared = declared_libraries()
        for folder, entry in declared.items():
            with self.subTest(folder=folder):
                files = [f for f in (SOURCE / folder).iterdir() if f.is_file()]
                headers = [f for f in files if f.suffix in (".hpp", ".h")]
                sources = [f for f in files if f.suffix == ".cpp" and f.name not in entry["entries"]]
                by_headers = included_folders(headers, declared, folder)
                self.assertEqual(entry["exposes"], by_headers, "EXPOSES: the folders its headers include")
                self.assertEqual(entry["uses"], included_folders(sources, declared, folder) - by_headers,
                                 "USES: the folders only its sources include")


class PageLayeringTest(unittest.TestCase):
    def test_the_page_is_in_the_documented_folders(self):
        folders = sorted(f.name for f in PAGE.iterdir() if f.is_dir() and f.name != "node_modules")
        self.assertEqual(folders, sorted(documented_page_folders()))
        loose = {f.name for f in PAGE.iterdir() if f.is_file()} - PAGE_ROOT_FILES
        self.assertEqual(loose, set(), "modules belong in a folder; the root holds only the entries")

    def test_each_page_folder_imports_the_documented_folders_above_it(self):
        seen = set()
        for folder, documented in documented_page_folders().items():
            with self.subTest(folder=folder):
                self.assertLessEqual(documented, seen, "a folder imports only from folders above it")
                found = set()
                for module in sorted((PAGE / folder).glob("*.js")):
                    imported = imported_page_folders(module)
                    found |= imported - {"node_modules"}
                    if "node_modules" in imported:
                        self.assertEqual(folder, "views", f"{module.name}: only views load uPlot")
                self.assertEqual(found, documented, "imports from: the folders its modules import")
            seen.add(folder)


if __name__ == "__main__":
    unittest.main()
