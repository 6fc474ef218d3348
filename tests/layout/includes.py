#!/usr/bin/env python3
"""The layout as the includes make it, checked against what it must be:

    includes.py SOURCE_DIR

- no circle of files: a header and its source are one unit, and no units
  include each other, however long the way round (a header without a
  source of its own, types or a table, is the way between the units it
  includes and those that include it, never a unit of a circle itself);
- each folder includes only those below it: cpu/ nothing of the others,
  convert/ cpu/ alone, report/ and explain/ cpu/ and convert/, never each
  other; and explain's parts only those before them in the order
  explain/CMakeLists.txt adds them (its own folder, the program, last),
  and explain/generated/, which scripts write.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Where a part of the tree may reach: the folders below it.
BELOW = {"cpu": set(), "convert": {"cpu"}, "report": {"cpu", "convert"}}


def explain_parts(root):
    """explain's parts, bottom first, as its CMakeLists.txt adds them."""
    with open(os.path.join(root, "explain", "CMakeLists.txt"), encoding="utf-8") as listed:
        text = listed.read()
    found = re.search(r"foreach\(part ([^)]*)\)\s*\n\s*add_subdirectory", text)
    if not found:
        sys.exit("FAIL: explain/CMakeLists.txt adds no parts with foreach(part ...)")
    return found.group(1).split()


def sources(root):
    for top in ("cpu", "convert", "report", "explain"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith((".h", ".cpp", ".inc", ".h.in")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, path, included):
    """The tree's file an include names, or None for one outside it."""
    for candidate in (os.path.join(os.path.dirname(path), included), included,
                      re.sub(r"^avx_report/", "", included)):
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, candidate)) or \
                os.path.isfile(os.path.join(root, candidate + ".in")):
            return candidate
    return None


def unit(path):
    """A header and its source, one unit: "explain/causes/causes"."""
    for ending in (".h.in", ".cpp", ".h", ".inc"):
        if path.endswith(ending):
            return path[: -len(ending)]
    return path


def room(path):
    """The folder a file belongs to: "cpu", "explain/causes", "explain"."""
    parts = path.split("/")
    if parts[0] == "explain" and len(parts) > 2:
        return "explain/" + parts[1]
    return parts[0]


def through_headers(edges, with_source):
    """The edges between units with a source, each header-only unit on a
    way replaced by the units it reaches."""
    def reach(node, seen):
        for target in edges.get(node, ()):
            if target in seen:
                continue
            seen.add(target)
            if target not in with_source:
                reach(target, seen)
        return seen
    contracted = {}
    for node in edges:
        if node in with_source:
            contracted[node] = {t for t in reach(node, set()) if t in with_source and t != node}
    return contracted


def circles(edges):
    """The strongly connected sets of more than one unit (Tarjan's)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for target in sorted(edges.get(node, ())):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            members = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                members.append(member)
                if member == node:
                    break
            if len(members) > 1:
                found.append(sorted(members))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def main(root):
    parts = ["explain/" + part for part in explain_parts(root)] + ["explain"]
    below = dict(BELOW)
    for place, part in enumerate(parts):
        # explain/generated/ holds what scripts write, for any part to read.
        below[part] = {"cpu", "convert", "explain/generated"} | set(parts[:place])
    failures = []
    edges = {}
    with_source = set()
    for path in sources(root):
        if path.endswith(".cpp"):
            with_source.add(unit(path))
        with open(os.path.join(root, path), encoding="utf-8") as source:
            text = source.read()
        for included in INCLUDE.findall(text):
            target = resolve(root, path, included)
            if target is None:
                continue
            if unit(target) != unit(path):
                edges.setdefault(unit(path), set()).add(unit(target))
            if room(target) != room(path) and room(target) not in below.get(room(path), set()):
                failures.append(f"{path} includes {included}: {room(path)} may not reach "
                                f"{room(target)}")
    for members in circles(through_headers(edges, with_source)):
        failures.append("a circle of files: " + " -> ".join(members))
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if not failures:
        print(f"{len(edges)} units, no circle, each folder reaching only those below it")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
