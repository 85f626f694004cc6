"""The library cycle check on two small CMake projects, one with a cycle of
static libraries that the linker would let through."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "check-target-cycles.py")
spec = importlib.util.spec_from_file_location("check_target_cycles", SCRIPT)
check_target_cycles = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_target_cycles)


def run_check(project):
    with tempfile.TemporaryDirectory() as build:
        return subprocess.run([sys.executable, SCRIPT, "--source", os.path.join(HERE, "targets", project),
                               "--build", build], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


class CheckTargetCycles(unittest.TestCase):
    def test_a_cycle_through_a_private_link_fails_and_is_named(self):
        run = run_check("cycle")
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(run.stdout, "cycle between the libraries a, b, c\n")

    def test_a_chain_passes(self):
        run = run_check("chain")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stdout, "")

    def test_a_project_cmake_refuses_is_reported_as_such(self):
        with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as build:
            with open(os.path.join(source, "CMakeLists.txt"), "w") as lists:
                lists.write("cmake_minimum_required(VERSION 3.25)\nproject(broken NONE)\nmessage(FATAL_ERROR \"no\")\n")
            run = subprocess.run([sys.executable, SCRIPT, "--source", source, "--build", build],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(run.returncode, 2)
        self.assertIn("CMake failed", run.stderr)

    def test_groups_are_the_strongly_connected_libraries_only(self):
        graph = {"a": {"b"}, "b": {"a", "c"}, "c": {"d"}, "d": {"c"}, "e": {"e"}, "f": {"a"}}
        self.assertEqual(check_target_cycles.cycles(graph), [["a", "b"], ["c", "d"], ["e"]])


if __name__ == "__main__":
    unittest.main()
