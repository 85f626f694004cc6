"""The floor check on a small tree holding one include of each kind it must
refuse, beside includes it must let through."""
import importlib.util
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("check_floors", os.path.join(HERE, "..", "check-floors.py"))
check_floors = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_floors)


class CheckFloors(unittest.TestCase):
    def test_reports_each_refused_include_with_file_line_and_both_areas(self):
        problems = check_floors.check(os.path.join(HERE, "floors"))
        self.assertEqual(problems, [
            'editor/src/logging/Logger.cpp:2: includes "app/Identity.h": editor/src/logging (editor floor 0, '
            'services) may not include editor/src/app (editor floor 8, app), a higher floor',
            'editor/src/render/Device.cpp:3: includes "testsupport/TempDirectory.h": editor/src/render '
            '(editor floor 4, render) is not a test; editor/src/testsupport is for tests only',
            'editor/src/render/Device.cpp:5: includes "Buffer.h": editor/src/render (editor floor 4, render) '
            "may not include the delegate's delegate/src/core/Buffer.h",
            'editor/src/scene/Stage.cpp:3: includes "formatPlugin/FileFormat.h": editor/src/scene (editor floor 3, '
            "scene) may not include the plug-in's editor/plugins/formatPlugin/FileFormat.h; OpenUSD loads it at "
            'run time',
            'editor/plugins/formatPlugin/FileFormat.cpp:3: includes "scene/Stage.h": editor/plugins (editor floor 2, '
            'usd) may not include editor/src/scene (editor floor 3, scene), a higher floor',
            'delegate/src/core/Context.cpp:3: includes "Engine.h": delegate/src/core (delegate floor 0, core) '
            'may not include delegate/src/engine (delegate floor 1, engine), a higher floor',
            'delegate/src/core/Pipeline.cpp:2: includes "vynengine/Renderer.h": delegate/src/core (delegate floor 0, '
            'core) may not include delegate/src/engine (delegate floor 1, engine), a higher floor',
            'delegate/src/core/Pipeline.cpp:3: includes "MaterialGenerator.h": delegate/src/core (delegate floor 0, '
            'core) may not include delegate/src/engine (delegate floor 1, engine), a higher floor',
            'delegate/src/hydra/Frames.cpp:2: includes "Buffer.h": delegate/src/hydra (delegate floor 2, hydra) '
            "reaches the engine through vynengine's public headers, not vyncore's delegate/src/core/Buffer.h",
            'delegate/src/hydra/VulkanHost.cpp:1: includes "Buffer.h": delegate/src/hydra (delegate floor 2, hydra) '
            "reaches the engine through vynengine's public headers, not vyncore's delegate/src/core/Buffer.h",
            'editor/src/newarea: in no floor of the table in scripts/check-floors.py (and the README)',
        ])

    def test_the_innermost_folder_names_the_area(self):
        areas = check_floors.build_areas()
        self.assertEqual(check_floors.area_of("editor/src/hydra/X.h", areas).name, "hydra")
        self.assertEqual(check_floors.area_of("editor/src/viewport/X.h", areas).name, "viewport")
        self.assertEqual(check_floors.area_of("editor/plugins/mtlxFileFormat/X.h", areas).name, "usd")
        self.assertEqual(check_floors.area_of("delegate/src/engine/material/X.h", areas).name, "engine")
        self.assertEqual(check_floors.area_of("editor/src/render/capture/X.h", areas).name, "render")
        self.assertEqual(check_floors.area_of("editor/src/rendering/X.h", areas), None)


if __name__ == "__main__":
    unittest.main()
