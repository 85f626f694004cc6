"""Which lines of the validation layer fail the run."""
import importlib.util
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("run_validated", os.path.join(HERE, "..", "run-validated.py"))
run_validated = importlib.util.module_from_spec(spec)
spec.loader.exec_module(run_validated)

KNOWN_MODULE = ("UNASSIGNED-CoreValidation-Shader-InconsistentSpirv(ERROR / SPEC): msgNum: 7060244 - Validation "
                "Error: [ UNASSIGNED-CoreValidation-Shader-InconsistentSpirv ] | SPIR-V module not valid: Invalid "
                "source language operand: 11")
KNOWN_INSTRUMENTATION = ("UNASSIGNED-GPU-Assisted(ERROR / SPEC): msgNum: -46025290 - Validation Error: "
                         "[ UNASSIGNED-GPU-Assisted ] | Error during shader instrumentation: line 5: Invalid source "
                         "language operand: 11")
INSTRUMENT_FAILURE = ("UNASSIGNED-GPU-Assisted-Validation(ERROR / SPEC): msgNum: -359834619 - Validation Error: "
                      "[ UNASSIGNED-GPU-Assisted-Validation ] | Setup Error. Detail: (Failure to instrument shader.  "
                      "Proceeding with non-instrumented shader.)")
LAYOUT = ("VUID-vkCmdBlitImage-srcImageLayout-00221(ERROR / SPEC): msgNum: 1 - Validation Error: "
          "[ VUID-vkCmdBlitImage-srcImageLayout-00221 ] | vkCmdBlitImage: Cannot use VkImage (layer=1 mip=0)")
ACTIVE = "UNASSIGNED-khronos-validation-createinstance-status-message(INFO / SPEC): Khronos Validation Layer Active:"


class UnexplainedErrors(unittest.TestCase):
    def test_only_the_known_message_and_its_instrumentation_failures_pass(self):
        cases = [
            ("nothing", [ACTIVE], []),
            ("the known message", [ACTIVE, KNOWN_MODULE, KNOWN_MODULE], []),
            ("one instrumentation failure per known module",
             [KNOWN_MODULE, KNOWN_INSTRUMENTATION, INSTRUMENT_FAILURE], []),
            ("an instrumentation failure without the known cause",
             [KNOWN_MODULE, KNOWN_INSTRUMENTATION, INSTRUMENT_FAILURE, INSTRUMENT_FAILURE], [INSTRUMENT_FAILURE]),
            ("any other error", [KNOWN_MODULE, LAYOUT], [LAYOUT]),
        ]
        for what, lines, expected in cases:
            with self.subTest(what):
                self.assertEqual(run_validated.unexplained_errors(lines), expected)

    def test_detail_lines_of_a_message_are_not_test_output(self):
        for detail in ["    Objects: 1", "        [0] 0x55aa4247e860, type: 3, name: NULL"]:
            self.assertTrue(run_validated.DETAIL.match(detail), detail)
        for output in ["  Actual: false", "    Which is: 1", "[  PASSED  ] 34 tests."]:
            self.assertFalse(run_validated.DETAIL.match(output), output)


if __name__ == "__main__":
    unittest.main()
