#!/usr/bin/env python3
"""Checks that no libraries of the project depend on each other in a cycle.

    check-target-cycles.py --source <project> --build <folder> [--cmake <cmake>]

Configures the project into a build folder of its own with CMake's graphviz
output, reads the target graph CMake writes (the libraries each target links,
privately or not) and prints each cycle among the libraries, one line per
cycle naming its libraries. Static libraries may link in a cycle without the
linker noticing, which is why the graph is read rather than the link. Exit
status 1 when a cycle was printed, 2 when CMake failed."""
import argparse
import os
import re
import shutil
import subprocess
import sys

# Shapes of the graph's library nodes: static, shared, module, interface and
# object libraries (executables, custom targets and imported libraries differ).
LIBRARY_SHAPES = {"octagon", "doubleoctagon", "tripleoctagon", "pentagon", "hexagon"}
NODE = re.compile(r'^\s*"(node\d+)" \[ label = "([^"]+)", shape = (\w+) \];')
EDGE = re.compile(r'^\s*"(node\d+)" -> "(node\d+)"')
OPTIONS = """set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
"""


def configure(cmake, source, build):
    """The graph file CMake wrote, or None and CMake's output on failure."""
    os.makedirs(build, exist_ok=True)
    with open(os.path.join(build, "CMakeGraphVizOptions.cmake"), "w") as options:
        options.write(OPTIONS)
    graph = os.path.join(build, "targets.dot")
    run = subprocess.run([cmake, "-S", source, "-B", build, "-G", "Ninja", "-Wno-dev", f"--graphviz={graph}"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return (graph, None) if run.returncode == 0 else (None, run.stdout)


def library_graph(text):
    """{library: set of the libraries it links} from graphviz text."""
    names, edges = {}, []
    for line in text.splitlines():
        node = NODE.match(line)
        if node and node.group(3) in LIBRARY_SHAPES and "::" not in node.group(2):
            names[node.group(1)] = node.group(2)
            continue
        edge = EDGE.match(line)
        if edge:
            edges.append(edge.groups())
    graph = {name: set() for name in names.values()}
    for source, target in edges:
        if source in names and target in names:
            graph[names[source]].add(names[target])
    return graph


def cycles(graph):
    """The strongly connected groups of more than one library (or of one that
    depends on itself), each in sorted order; Tarjan's algorithm."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in sorted(graph.get(node, ())):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            group = []
            while True:
                other = stack.pop()
                on_stack.discard(other)
                group.append(other)
                if other == node:
                    break
            if len(group) > 1 or node in graph.get(node, ()):
                groups.append(sorted(group))

    sys.setrecursionlimit(max(1000, 4 * len(graph)))
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return sorted(groups)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", default=shutil.which("cmake") or "cmake")
    args = parser.parse_args()
    graph_file, failure = configure(args.cmake, os.path.abspath(args.source), os.path.abspath(args.build))
    if failure is not None:
        print(failure)
        print("targets: CMake failed to configure the project", file=sys.stderr)
        return 2
    with open(graph_file) as text:
        found = cycles(library_graph(text.read()))
    for group in found:
        print("cycle between the libraries " + ", ".join(group))
    if found:
        print(f"targets: {len(found)} cycle(s) between libraries", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
