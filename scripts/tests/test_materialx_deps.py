"""MaterialX lives in the project's prefix, not in the user's cache: deleting the
cache leaves it working, and a prefix with files missing is installed again.
Runs scripts/deps/materialx.sh on a temporary prefix and cache whose build tree
is a stand-in: its cmake_install.cmake installs two small files."""
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "deps", "materialx.sh")
BUILD_ID = "materialx-1.39.5-r1"
LIBRARY = os.path.join("lib", "libMaterialXCore.so.1")
CONFIG = os.path.join("lib", "cmake", "MaterialX", "MaterialXConfig.cmake")

INSTALL_SCRIPT = """
file(INSTALL "${CMAKE_CURRENT_LIST_DIR}/libMaterialXCore.so.1" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib")
file(INSTALL "${CMAKE_CURRENT_LIST_DIR}/MaterialXConfig.cmake"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/cmake/MaterialX")
"""


class MaterialXPrefix(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tavik-materialx-deps-")
        self.prefix = os.path.join(self.root, "deps")
        self.cache_home = os.path.join(self.root, "cache")
        self.cache = os.path.join(self.cache_home, "tavikzuro")
        self.installed = os.path.join(self.prefix, "materialx")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def build_tree(self):
        build = os.path.join(self.cache, BUILD_ID + "-build", "build")
        os.makedirs(build)
        for name, text in [("cmake_install.cmake", INSTALL_SCRIPT), ("libMaterialXCore.so.1", "library\n"),
                           ("MaterialXConfig.cmake", "# config\n")]:
            with open(os.path.join(build, name), "w", encoding="utf-8") as out:
                out.write(text)
        open(os.path.join(build, "..", ".built"), "w").close()

    def run_script(self):
        # No venv in the prefix: a run that tried to download or build fails.
        env = dict(os.environ, TAVIK_DEPS_PREFIX=self.prefix, XDG_CACHE_HOME=self.cache_home)
        result = subprocess.run(["bash", SCRIPT], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stdout

    def assert_installed(self):
        self.assertTrue(os.path.isdir(self.installed))
        self.assertFalse(os.path.islink(self.installed))
        for name in (LIBRARY, CONFIG):
            self.assertTrue(os.path.isfile(os.path.join(self.installed, name)), name)

    def test_installed_into_the_prefix_and_kept_when_the_cache_is_deleted(self):
        self.build_tree()
        self.assertIn("installed into " + self.installed, self.run_script())
        self.assert_installed()
        shutil.rmtree(self.cache_home)
        self.assertIn("reused from " + self.installed, self.run_script())
        self.assert_installed()

    def test_a_prefix_missing_files_or_left_as_a_link_is_installed_again(self):
        self.build_tree()
        self.run_script()
        os.remove(os.path.join(self.installed, LIBRARY))
        output = self.run_script()
        self.assertIn("lacks " + LIBRARY, output)
        self.assertIn("installing it again", output)
        self.assert_installed()

        # The earlier layout: the prefix a link to an install in the cache.
        shutil.rmtree(self.installed)
        old = os.path.join(self.cache, BUILD_ID)
        os.makedirs(old)
        os.symlink(old, self.installed)
        self.run_script()
        self.assert_installed()

    def test_an_install_of_the_earlier_layout_is_copied_without_a_build(self):
        old = os.path.join(self.cache, BUILD_ID)
        for name in (LIBRARY, CONFIG):
            os.makedirs(os.path.dirname(os.path.join(old, name)), exist_ok=True)
            with open(os.path.join(old, name), "w", encoding="utf-8") as out:
                out.write(name)
        open(os.path.join(old, ".complete"), "w").close()
        self.assertIn("copied from " + old, self.run_script())
        self.assert_installed()
        self.assertFalse(os.path.exists(os.path.join(self.installed, ".complete")))


if __name__ == "__main__":
    unittest.main()
