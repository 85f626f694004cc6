/*
 * Builds the text of one USD layer in memory, for the caller to save and open as a stage. Nested
 * loops write each cube in full, with no references or instancing, so the text grows with groups
 * times meshes and equal arguments give equal text.
 */
#pragma once

// The viewport benchmarks' stage: `groups` Xforms of `meshes` cubes each,
// every cube with its own translate, in a grid two units apart.

#include <sstream>
#include <string>

namespace tavik::hydra::benchmark {

// Numbering starts at 0, giving paths such as /World/Group7/Cube7. A count of zero or less writes
// no children at its level.
inline std::string GeneratedStage(int groups, int meshes)
{
    std::ostringstream text;
    text << "#usda 1.0\n(\n    upAxis = \"Y\"\n)\n\ndef Xform \"World\"\n{\n";
    for (int g = 0; g < groups; ++g) {
        text << "    def Xform \"Group" << g << "\"\n    {\n";
        for (int m = 0; m < meshes; ++m) {
            // Cube 7 of group 7 gets the translate (14, 0, 14).
            text << "        def Mesh \"Cube" << m << "\"\n        {\n"
                 << "            int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]\n"
                 << "            int[] faceVertexIndices = [0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 1, 0, 1, 7, 5, 3, 6, 0, 2, 4]\n"
                 << "            point3f[] points = [(-0.5, -0.5, 0.5), (0.5, -0.5, 0.5), (-0.5, 0.5, 0.5), (0.5, 0.5, 0.5), "
                    "(-0.5, 0.5, -0.5), (0.5, 0.5, -0.5), (-0.5, -0.5, -0.5), (0.5, -0.5, -0.5)]\n"
                 << "            double3 xformOp:translate = (" << m * 2 << ", 0, " << g * 2 << ")\n"
                 << "            uniform token[] xformOpOrder = [\"xformOp:translate\"]\n        }\n";
        }
        text << "    }\n";
    }
    text << "}\n";
    return text.str();
}

} // namespace tavik::hydra::benchmark
