"""The install script's choice of the embedded CPython: an interpreter that
cannot be embedded is named with the reason and passed over, before anything
is built. Fakes in a temporary HOME's pyenv folder stand in front of Debian's
python3.11 (which the install script's packages provide)."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
COMMON = os.path.join(HERE, "..", "deps", "common.sh")
DEBIAN_PYTHON = "/usr/bin/python3.11"


def write_program(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


@unittest.skipUnless(os.access(DEBIAN_PYTHON, os.X_OK), "scripts/deps/apt.sh installs python3.11-dev")
class FindPython(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tavik-find-python-")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def test_interpreters_that_cannot_be_embedded_are_named_and_passed_over(self):
        versions = os.path.join(self.home, ".pyenv", "versions")
        broken = os.path.join(versions, "3.14.0", "bin", "python3.14")
        write_program(broken, "#!/bin/sh\nexit 1\n")
        # A real interpreter whose headers are not installed.
        hide = os.path.join(self.home, "hide-headers")
        write_program(os.path.join(hide, "sitecustomize.py"),
                      "import sysconfig\n_paths = sysconfig.get_paths\n"
                      "sysconfig.get_paths = lambda *a, **k: dict(_paths(*a, **k), include='/nonexistent')\n")
        headless = os.path.join(versions, "3.13.1", "bin", "python3.13")
        write_program(headless, f"#!/bin/sh\nPYTHONPATH={hide} exec {DEBIAN_PYTHON} \"$@\"\n")

        env = dict(os.environ, HOME=self.home, TAVIK_DEPS_PREFIX=os.path.join(self.home, "deps"),
                   XDG_CACHE_HOME=os.path.join(self.home, "cache"))
        result = subprocess.run(["bash", "-c", f"source {COMMON}; find_python"], env=env, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        chosen = result.stdout.strip()
        self.assertNotIn(chosen, (broken, headless))
        self.assertTrue(chosen.startswith("/usr/bin/python3."), chosen)
        self.assertIn(f"passing over {broken} does not run", result.stderr)
        self.assertIn("lacks its headers /nonexistent/Python.h (install python3.11-dev)", result.stderr)


if __name__ == "__main__":
    unittest.main()
