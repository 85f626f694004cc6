#!/usr/bin/env python3
"""Runs one test binary under the Khronos validation layer and fails when the
layer reported an error, even if every test case passed: the software driver
ignores image layouts, barriers and much else that a real GPU relies on.

    run-validated.py <test binary> [arguments...]

The layer is enabled through the loader's environment and its settings file
(a debug messenger would exist only in our own code); its messages are taken
out of the binary's standard output, which is passed on otherwise."""
import os
import re
import subprocess
import sys
import tempfile

# Slang marks its SPIR-V with a source-language id newer than this layer's
# SPIR-V tools know. The layer reports it once per shader module, and GPU-assisted
# validation, failing to instrument that module for the same reason, adds one
# "Failure to instrument shader" line per module. Neither says anything about
# our code; every other error line fails the run.
KNOWN = "Invalid source language operand: 11"
INSTRUMENT_FAILURE = "Failure to instrument shader"
# The status line each instance writes when the layer is loaded.
ACTIVE = "Khronos Validation Layer Active"
# Indented detail lines the layer writes after each message.
DETAIL = re.compile(r"^\s+(Objects: \d+|\[\d+\] 0x[0-9a-f]+, type: \d+, name: .*|Settings File: .*"
                    r"|Current (Enables|Disables): .*)$")


def unexplained_errors(lines):
    errors = [line for line in lines if "Validation Error" in line]
    known_instrumentation = sum(1 for line in errors if KNOWN in line and "shader instrumentation" in line)
    failures = [line for line in errors if INSTRUMENT_FAILURE in line]
    rest = [line for line in errors if KNOWN not in line and INSTRUMENT_FAILURE not in line]
    # More instrumentation failures than modules with the known id means
    # something else broke the instrumentation.
    return rest + failures[known_instrumentation:]


def main(argv):
    if len(argv) < 2:
        print("usage: run-validated.py <test binary> [arguments...]", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="tavik-validation-") as folder:
        # The layer logs to standard output: a log file would be truncated by
        # every further instance the binary creates.
        settings = os.path.join(folder, "vk_layer_settings.txt")
        with open(settings, "w", encoding="utf-8") as out:
            # GPU-assisted validation checks indirect draws with a pipeline of
            # its own and leaves the dynamic cull mode it set behind, so the
            # engine's per-bin culling would be undone under the layer.
            out.write("khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                      "khronos_validation.report_flags = error,info\n"
                      "khronos_validation.validate_draw_indirect = false\n")
        env = dict(os.environ, VK_LAYER_SETTINGS_PATH=settings, VK_INSTANCE_LAYERS="VK_LAYER_KHRONOS_validation")
        messages = []
        with subprocess.Popen(argv[1:], env=env, stdout=subprocess.PIPE) as child:
            for raw in child.stdout:
                line = raw.decode("utf-8", errors="replace")
                if "Validation Error" in line or ACTIVE in line:
                    messages.append(line.rstrip("\n"))
                elif not DETAIL.match(line):
                    sys.stdout.write(line)
            status = child.wait()
    sys.stdout.flush()
    if not any(ACTIVE in line for line in messages):
        print("validation: the layer did not start; it was not loaded or no Vulkan instance was made",
              file=sys.stderr)
        return 1
    errors = unexplained_errors(messages)
    if errors:
        print(f"validation: the layer reported {len(errors)} error(s):", file=sys.stderr)
        for line in errors:
            print(re.sub(r"^\S+\(ERROR / SPEC\): msgNum: -?\d+ - ", "", line), file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
