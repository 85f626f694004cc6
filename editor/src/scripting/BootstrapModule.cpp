/*
 * Does the Python side of scripting: prepares the interpreter, moves it into a venv, builds venvs
 * and runs user scripts with their output captured. _setup comes before the rest, since it drops
 * variables that child processes started by _create_venv would inherit. _activate changes
 * sys.path, sys.prefix and PATH for the whole process, so later _run calls import from the venv,
 * while the pxr directory that _setup put at the front still wins. _run gives both _Sink objects
 * one shared list, which keeps stdout and stderr text in the order the script wrote it.
 */
#include "scripting/BootstrapModule.h"

namespace tavik::scripting {

// The globals must hold __file__ equal to the name this text is compiled under:
// _strip_bootstrap_frames drops leading traceback frames by that match, so an error report starts
// at the script's own frame. _run treats SystemExit with None or 0 as success, while sys.exit(3)
// gives ok False and the error text "SystemExit: 3". _create_venv returns an empty string on full
// success and a note if it had to leave out pip; an exception from its last attempt reaches the
// caller.
const char* const kBootstrapSource = R"PY(
import io
import os
import sys
import traceback
import types


def _setup(pxr_dir):
    # Child processes (pip, venv) must not pick up the machine's Python either.
    os.environ.pop("PYTHONHOME", None)
    os.environ.pop("PYTHONPATH", None)
    # The editor's own USD bindings come first, so a pxr inside a venv never
    # shadows the USD the editor runs on.
    if pxr_dir and pxr_dir not in sys.path:
        sys.path.insert(0, pxr_dir)
    sys.argv = [""]


def _activate(venv_root, site_packages, executable, bin_dir):
    import site
    for folder in site.getsitepackages([sys.base_prefix]):
        while folder in sys.path:
            sys.path.remove(folder)
    site.addsitedir(site_packages)
    sys.prefix = venv_root
    sys.exec_prefix = venv_root
    sys.executable = executable
    os.environ["VIRTUAL_ENV"] = venv_root
    old_path = os.environ.get("PATH", "")
    os.environ["PATH"] = bin_dir if not old_path else bin_dir + os.pathsep + old_path


def _create_venv(root, upgrade):
    import venv
    symlinks = os.name != "nt"
    if upgrade == "1":
        venv.EnvBuilder(symlinks=symlinks, upgrade=True).create(root)
        return ""
    try:
        venv.EnvBuilder(with_pip=True, symlinks=symlinks, clear=True).create(root)
        return ""
    except Exception as error:
        reason = type(error).__name__ + ": " + str(error)
    venv.EnvBuilder(with_pip=False, symlinks=symlinks, clear=True).create(root)
    return "created without pip (" + reason + ")"


class _Sink(io.TextIOBase):
    def __init__(self, chunks, is_error):
        super().__init__()
        self._chunks = chunks
        self._is_error = is_error

    def writable(self):
        return True

    def write(self, text):
        text = str(text)
        if text:
            self._chunks.append((self._is_error, text))
        return len(text)


def _strip_bootstrap_frames(tb):
    while tb is not None and tb.tb_frame.f_code.co_filename == __file__:
        tb = tb.tb_next
    return tb


def _run(source, filename):
    chunks = []
    out = _Sink(chunks, False)
    err = _Sink(chunks, True)
    saved_stdout, saved_stderr = sys.stdout, sys.stderr
    saved_main = sys.modules.get("__main__")
    saved_argv = sys.argv
    script_dir = os.path.dirname(os.path.abspath(filename)) if os.path.isfile(filename) else ""
    sys.stdout, sys.stderr = out, err
    ok = True
    try:
        main = types.ModuleType("__main__")
        main.__file__ = filename
        main.__builtins__ = __builtins__
        sys.modules["__main__"] = main
        sys.argv = [filename]
        if script_dir:
            sys.path.insert(0, script_dir)
        try:
            code = compile(source, filename, "exec")
            exec(code, main.__dict__, main.__dict__)
        finally:
            if script_dir and script_dir in sys.path:
                sys.path.remove(script_dir)
    except SystemExit as done:
        if done.code is not None and done.code != 0:
            ok = False
            err.write("SystemExit: " + str(done.code) + "\n")
    except BaseException as error:
        ok = False
        err.write("".join(traceback.format_exception(
            type(error), error, _strip_bootstrap_frames(error.__traceback__))))
    finally:
        sys.stdout, sys.stderr = saved_stdout, saved_stderr
        sys.argv = saved_argv
        if saved_main is not None:
            sys.modules["__main__"] = saved_main
    return (ok, chunks)
)PY";

} // namespace tavik::scripting
