/*
 * Generates a chess set on disk: textures computed from seeded noise, one mesh layer for each kind
 * of piece, and a root layer that references them and holds the board and materials.
 * WriteTexturedSet drives it in order: the list of images, the piece layers, the root layer, then
 * the images on several threads and a stamp last. A matching stamp lets a later run skip the
 * pieces and images, while the root layer is written every time. Images and materials meet only
 * through file names built separately in both places, so these must change together.
 */
#include "hydra/benchmarks/TexturedSetFixture.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavik::hydra::benchmark {

namespace {

// Stored in the stamp with the image size. Change it when texture or piece generation changes, or
// a finished folder keeps its old files.
constexpr char kStampText[] = "textured set 1";
constexpr double kPi = 3.14159265358979323846;

// ---- Images ---------------------------------------------------------------------------

uint32_t Hash(int32_t x, int32_t y, uint32_t seed)
{
    // Unsigned arithmetic wraps, so negative coordinates are fine and the same input gives the
    // same texture on every run. The shifts carry high bits down into the low ones, which Lattice
    // keeps.
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// The low 24 bits over their largest value give [0, 1] with both ends included.
double Lattice(int32_t x, int32_t y, uint32_t seed) { return (Hash(x, y, seed) & 0xffffff) / double(0xffffff); }

// Smoothly interpolated value noise in [0, 1].
double Noise(double x, double y, uint32_t seed)
{
    // floor, not a cast, because Normal samples just below 0 at the image's edge: -0.25 must fall
    // in cell -1 at fraction 0.75, where a cast would pick cell 0.
    const double fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    double tx = x - fx, ty = y - fy;
    // Eases the fraction so the slope is zero at the cell borders and neighbouring cells join
    // without a crease: 0.25 becomes 0.15625 and 0.5 stays 0.5.
    tx = tx * tx * (3.0 - 2.0 * tx);
    ty = ty * ty * (3.0 - 2.0 * ty);
    const double a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
    const double c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
    // Blends along x on the lower and upper rows, then between the rows by ty. A blend of values
    // in [0, 1] stays in that range.
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Adds five layers of noise, each about twice as fine and half as strong as the one before. The
// weights sum to 0.96875, so dividing by their total brings the result back to the full [0, 1].
double Fractal(double x, double y, uint32_t seed)
{
    double sum = 0.0, weight = 0.5, total = 0.0;
    for (int octave = 0; octave < 5; ++octave) {
        // Each octave has its own seed, so the layers do not repeat one pattern at different
        // scales.
        sum += weight * Noise(x, y, seed + octave * 101u);
        total += weight;
        // A factor slightly off 2 keeps the cell borders of the octaves from lining up.
        x *= 2.03;
        y *= 2.03;
        weight *= 0.5;
    }
    return sum / total;
}

// What one image holds; its texels are made from (u, v) in [0, 1).
enum class Content { Grain, Normal, Roughness, Metalness, Squares };

struct ImageJob {
    std::string file;
    Content content;
    // Must match what the content writes: 3 for Grain, Normal and Squares, 1 for Roughness and
    // Metalness. It sizes the pixel buffer.
    int channels;
    uint32_t seed;
    // A colour for Grain and Squares. Roughness reads the first number as its lowest value, and
    // Normal and Metalness ignore it.
    double tint[3];
};

// Clamps before rounding, since shades may pass 1 and would wrap in a byte. 0.5 becomes 128.
uint8_t Byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Turned wood or stone: rings along v bent by noise, in the tint.
void Grain(const ImageJob& job, double u, double v, uint8_t* out)
{
    const double n = Fractal(u * 24.0, v * 24.0, job.seed);
    // The sine completes 20 rings over the image, and the noise shifts them by up to three rings.
    const double rings = 0.5 + 0.5 * std::sin((v * 40.0 + n * 6.0) * kPi);
    // Runs from 0.70 to 1.05, so the tint is mostly darkened.
    const double shade = 0.75 + 0.25 * rings * n + 0.1 * (n - 0.5);
    for (int c = 0; c < 3; ++c)
        out[c] = Byte(job.tint[c] * shade);
}

// Can leave [0, 1], which does no harm because Normal uses only differences of heights.
double Height(double u, double v, uint32_t seed)
{
    return Fractal(u * 32.0, v * 32.0, seed) + 0.15 * std::sin((u * 60.0 + v * 20.0) * kPi);
}

void Normal(const ImageJob& job, double u, double v, double texel, uint8_t* out)
{
    // The difference between the texels on both sides is divided by their distance, so the slope
    // is per unit of u and the relief keeps its strength at other image sizes.
    const double dx = (Height(u + texel, v, job.seed) - Height(u - texel, v, job.seed)) / (2.0 * texel);
    const double dy = (Height(u, v + texel, job.seed) - Height(u, v - texel, job.seed)) / (2.0 * texel);
    // Scales slopes down to a gentle tilt: the sine alone reaches a slope of about 28 along u,
    // which becomes 0.11.
    const double strength = 0.004;
    // The normal leans away from rising height, hence the minus signs.
    double n[3] = {-dx * strength, -dy * strength, 1.0};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Packs each component from [-1, 1] into a byte; a flat spot gives 128, 128, 255.
    for (int c = 0; c < 3; ++c)
        out[c] = Byte(0.5 + 0.5 * n[c] / length);
}

void Squares(const ImageJob& job, double u, double v, uint8_t* out)
{
    // Eight squares each way: (0.05, 0.05) gives 0 + 0 and is dark, (0.15, 0.05) gives 1 + 0 and
    // is light.
    const bool dark = (int(u * 8.0) + int(v * 8.0)) % 2 == 0;
    // The noise is four times finer along u than along v, which draws it out into streaks along v.
    const double n = Fractal(u * 48.0, v * 12.0, job.seed);
    const double light = dark ? 0.25 + 0.1 * n : 0.8 + 0.15 * n;
    for (int c = 0; c < 3; ++c)
        out[c] = Byte(job.tint[c] * light);
}

void WriteImage(const std::filesystem::path& folder, const ImageJob& job, int size)
{
    // Widening the first factor makes the whole product size_t, so a large image does not overflow
    // int.
    std::vector<uint8_t> pixels(size_t(size) * size * job.channels);
    const double texel = 1.0 / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Samples texel centres: a size of 4 gives 0.125 to 0.875. Staying below 1 keeps the
            // square numbers in Squares within 0 to 7.
            const double u = (x + 0.5) * texel, v = (y + 0.5) * texel;
            uint8_t* out = pixels.data() + (size_t(y) * size + x) * job.channels;
            switch (job.content) {
            case Content::Grain: Grain(job, u, v, out); break;
            case Content::Normal: Normal(job, u, v, texel, out); break;
            case Content::Squares: Squares(job, u, v, out); break;
            case Content::Roughness:
                // Noise adds up to 0.45, so a lowest value of 0.25 spreads to 0.70.
                out[0] = Byte(job.tint[0] + 0.45 * Fractal(u * 16.0, v * 16.0, job.seed));
                break;
            case Content::Metalness:
                // A hard threshold makes separate metal patches with no values in between.
                out[0] = Fractal(u * 8.0, v * 8.0, job.seed) > 0.62 ? 230 : 10;
                break;
            }
        }
    }
    const std::string path = (folder / job.file).string();
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(path);
    const OIIO::ImageSpec spec(size, size, job.channels, OIIO::TypeDesc::UINT8);
    // The order matters, as each step needs the one before. The close is checked too, because a
    // writer may still have data to put out there. The exception reaches the caller through
    // ForAll.
    if (!output || !output->open(path, spec) || !output->write_image(OIIO::TypeDesc::UINT8, pixels.data()) ||
        !output->close())
        throw std::runtime_error("cannot write " + path + ": " + OIIO::geterror());
}

// Runs `work(i)` for i in [0, count) on all cores; rethrows the first failure.
void ForAll(size_t count, const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto loop = [&] {
        // The atomic increment gives each index to one thread. After a failure the others finish
        // the item in hand and take no more.
        for (size_t i = next++; i < count && !failed; i = next++) {
            try {
                work(i);
            } catch (...) {
                // Only the first thread to set the flag stores its exception, so the pointer has a
                // single writer and needs no lock.
                if (!failed.exchange(true))
                    failure = std::current_exception();
            }
        }
    };
    // One thread fewer than the cores, as the caller runs the loop too. An unknown core count is
    // reported as 0 and leaves the caller working alone.
    std::vector<std::thread> threads(std::max(1u, std::thread::hardware_concurrency()) - 1);
    for (std::thread& thread : threads)
        thread = std::thread(loop);
    loop();
    // Joining comes before reading the failure: it makes the stored exception visible here, and
    // the threads use locals of this function.
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// ---- Geometry -------------------------------------------------------------------------

struct Kind {
    // Names the piece's layer and textures and, with a capital, its materials, so it must be
    // usable in a prim name.
    const char* name;
    int segments; // around
    int rings;    // up
    double height;
    // Radius at height fraction t; the knight's head leans forward (angle a).
    double (*radius)(double t, double a);
};

// The foot shared by all kinds: radius 0.36 at the bottom, 0.324 near t = 0.12, then 0. Profiles
// take the maximum of their parts, so a part returning 0 gives way to the others.
double Base(double t) { return t < 0.12 ? 0.36 - 0.3 * t : 0.0; }

// The pawn must stay first, as the pawn rows count their triangles from entry 0. WriteTexturedSet
// also loops to a fixed 6, and the back rank finds its kinds by name.
const Kind kKinds[] = {
    {"pawn", 64, 80, 0.9,
     [](double t, double) {
         // The head is widest, 0.16, at t = 0.82 and closes to 0 at t = 1. The inner maximum keeps
         // the root's argument from going negative.
         return std::max(Base(t), t < 0.7 ? 0.26 - 0.14 * t : 0.16 * std::sqrt(std::max(0.0, 1.0 - std::pow((t - 0.82) / 0.18, 2))));
     }},
    {"rook", 96, 100, 1.1,
     [](double t, double a) {
         // Six battlements of 60 degrees: radius 0.26 over the first 36 and 0.208 over the other
         // 24.
         const double crown = t > 0.85 ? 0.26 * (std::fmod(a / (2 * kPi) * 6.0, 1.0) < 0.6 ? 1.0 : 0.8) : 0.0;
         // A zero radius on the last ring draws its points together on the axis, which closes the
         // top.
         return t >= 0.999 ? 0.0 : std::max({Base(t), 0.22 - 0.04 * t, crown});
     }},
    {"bishop", 96, 120, 1.3,
     [](double t, double) {
         const double head = t > 0.55 ? 0.2 * std::sqrt(std::max(0.0, 1.0 - std::pow((t - 0.78) / 0.22, 2))) : 0.0;
         return std::max({Base(t), t < 0.6 ? 0.24 - 0.2 * t : 0.0, head});
     }},
    {"knight", 128, 117, 1.25,
     [](double t, double a) {
         const double body = t < 0.999 ? 0.22 - 0.06 * t : 0.0;
         // The cosine counts only where positive, so the snout grows towards +x. It starts at t =
         // 0.45, peaks at 0.725 and fades out at the top.
         const double snout = t > 0.45 ? 0.12 * std::max(0.0, std::cos(a)) * std::sin((t - 0.45) / 0.55 * kPi) : 0.0;
         return std::max(Base(t), body + snout);
     }},
    {"queen", 128, 110, 1.5,
     [](double t, double a) {
         // Nine waves around the crown. The factor in the return falls from 1 at t = 0.8 to 0 at
         // the top.
         const double crown = t > 0.8 ? 0.2 + 0.04 * std::cos(a * 9.0) : 0.0;
         return t >= 0.999 ? 0.0 : std::max({Base(t), t < 0.8 ? 0.25 - 0.15 * t : 0.0, crown * (1.0 - t) * 5.0});
     }},
    {"king", 128, 117, 1.65,
     [](double t, double a) {
         // The absolute cosine of twice the angle makes four arms, with radii from 0.05 to 0.09.
         const double cross = t > 0.9 ? 0.05 + 0.04 * std::abs(std::cos(2.0 * a)) : 0.0;
         return t >= 0.999 ? 0.0 : std::max({Base(t), t < 0.88 ? 0.26 - 0.14 * t : 0.0, cross});
     }},
};

// Indexed by side, where 0 is white. Prim and material names use these as they stand; texture
// names use them in lower case.
constexpr const char* kSides[] = {"White", "Black"};

void Vec(std::ostream& out, const double* v, int n)
{
    out << '(';
    for (int i = 0; i < n; ++i)
        out << (i ? ", " : "") << v[i];
    out << ')';
}

// A mesh of quads over a (segments + 1) x (rings + 1) grid of points with
// smooth normals and vertex st; `at(i, j, p)` places point (i, j). Bound to
// `material` under /Set/Looks when one is named.
long long WriteGridMesh(std::ostream& out, const char* name, int segments, int rings,
                        const std::function<void(int, int, double*)>& at, const char* indent,
                        const std::string& material = "")
{
    // One column more than segments, so a closed shape has two points at its seam, one with st 0
    // and one with st 1.
    const int columns = segments + 1;
    std::vector<double> points(size_t(columns) * (rings + 1) * 3);
    for (int j = 0; j <= rings; ++j)
        for (int i = 0; i <= segments; ++i)
            at(i, j, &points[(size_t(j) * columns + i) * 3]);
    std::vector<double> normals(points.size(), 0.0);
    auto p = [&](int i, int j) { return &points[(size_t(j) * columns + i) * 3]; };
    for (int j = 0; j < rings; ++j) {
        for (int i = 0; i < segments; ++i) {
            const double *a = p(i, j), *b = p(i + 1, j), *c = p(i + 1, j + 1), *d = p(i, j + 1);
            // The cross product of the two diagonals points along the face normal and is twice the
            // face's area long, so larger faces weigh more in the sum. It still works when a quad
            // collapses to a triangle at a closed tip.
            const double e[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const double f[3] = {d[0] - b[0], d[1] - b[1], d[2] - b[2]};
            const double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
            for (const auto& [ci, cj] : {std::pair{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}})
                for (int k = 0; k < 3; ++k)
                    normals[(size_t(cj) * columns + ci) * 3 + k] += n[k];
        }
    }
    out << indent << "def Mesh \"" << name << "\"";
    // The binding relationship needs this schema applied to the prim to take effect.
    if (!material.empty())
        out << " (\n" << indent << "    prepend apiSchemas = [\"MaterialBindingAPI\"]\n" << indent << ")";
    out << "\n" << indent << "{\n";
    if (!material.empty())
        out << indent << "    rel material:binding = </Set/Looks/" << material << ">\n";
    out << indent << "    int[] faceVertexCounts = [";
    for (int q = 0; q < segments * rings; ++q)
        out << (q ? ", 4" : "4");
    out << "]\n" << indent << "    int[] faceVertexIndices = [";
    // Uses the corner order a, b, c, d of the normal pass, so winding and normals agree.
    for (int j = 0; j < rings; ++j)
        for (int i = 0; i < segments; ++i)
            out << (i || j ? ", " : "") << j * columns + i << ", " << j * columns + i + 1 << ", "
                << (j + 1) * columns + i + 1 << ", " << (j + 1) * columns + i;
    out << "]\n" << indent << "    point3f[] points = [";
    for (size_t k = 0; k < points.size() / 3; ++k) {
        out << (k ? ", " : "");
        Vec(out, &points[k * 3], 3);
    }
    out << "]\n" << indent << "    normal3f[] normals = [";
    for (size_t k = 0; k < normals.size() / 3; ++k) {
        double* n = &normals[k * 3];
        // The lower limit avoids dividing by zero where every face around a point has collapsed.
        const double length = std::max(1e-12, std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
        const double unit[3] = {n[0] / length, n[1] / length, n[2] / length};
        out << (k ? ", " : "");
        Vec(out, unit, 3);
    }
    out << "] (\n" << indent << "        interpolation = \"vertex\"\n" << indent << "    )\n";
    out << indent << "    texCoord2f[] primvars:st = [";
    for (int j = 0; j <= rings; ++j) {
        for (int i = 0; i <= segments; ++i) {
            const double st[2] = {double(i) / segments, double(j) / rings};
            out << (i || j ? ", " : "");
            Vec(out, st, 2);
        }
    }
    out << "] (\n" << indent << "        interpolation = \"vertex\"\n" << indent << "    )\n";
    // USD's default scheme is catmullClark, which would smooth the mesh, ignore these normals and
    // make the returned triangle count wrong.
    out << indent << "    uniform token subdivisionScheme = \"none\"\n" << indent << "}\n";
    // Two triangles per quad: the pawn's 64 x 80 gives 10240.
    return 2ll * segments * rings;
}

long long WritePiece(const std::filesystem::path& path, const Kind& kind)
{
    std::ofstream out(path);
    out.precision(6);
    // The root layer references this file without naming a prim, which resolves through
    // defaultPrim. No material is bound here, so one file can serve both sides.
    out << "#usda 1.0\n(\n    defaultPrim = \"Piece\"\n    upAxis = \"Y\"\n)\n\ndef Xform \"Piece\"\n{\n";
    const long long triangles = WriteGridMesh(
        out, "Body", kind.segments, kind.rings,
        [&](int i, int j, double* p) {
            const double t = double(j) / kind.rings;
            // The seam repeats the first column, so st runs over [0, 1].
            const double a = 2.0 * kPi * (i % kind.segments) / kind.segments;
            const double r = kind.radius(t, a);
            // The negative sine on z makes the grid's faces wind outwards, as angle and height
            // grow together.
            p[0] = r * std::cos(a);
            p[1] = t * kind.height;
            p[2] = -r * std::sin(a);
        },
        "    ");
    out << "}\n";
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return triangles;
}

// ---- Materials ------------------------------------------------------------------------

struct MaterialInputs {
    // File names in the textures folder. An empty metalness or coat leaves out both its image node
    // and its connection; the other three are needed.
    std::string base, normal, roughness, metalness, coat;
};

void WriteImageNode(std::ostream& out, const char* node, const char* id, const char* type, const std::string& file)
{
    // The caller's type must be the output type of the node id, and the node name must match the
    // connection in WriteMaterial. The file path is relative to the root layer.
    out << "        def Shader \"" << node << "\"\n        {\n"
        << "            uniform token info:id = \"" << id << "\"\n"
        << "            asset inputs:file = @textures/" << file << "@\n"
        << "            " << type << " outputs:out\n        }\n";
}

void WriteMaterial(std::ostream& out, const std::string& name, const MaterialInputs& in)
{
    // Connections are written as absolute paths, so this must follow the place where
    // WriteTexturedSet opens the Looks scope.
    const std::string path = "/Set/Looks/" + name;
    out << "    def Material \"" << name << "\"\n    {\n"
        << "        token outputs:mtlx:surface.connect = <" << path << "/Surface.outputs:out>\n\n"
        << "        def Shader \"Surface\"\n        {\n"
        << "            uniform token info:id = \"ND_standard_surface_surfaceshader\"\n"
        << "            color3f inputs:base_color.connect = <" << path << "/Base.outputs:out>\n"
        << "            float inputs:specular_roughness.connect = <" << path << "/Roughness.outputs:out>\n"
        << "            vector3f inputs:normal.connect = <" << path << "/NormalMap.outputs:out>\n";
    if (!in.metalness.empty())
        out << "            float inputs:metalness.connect = <" << path << "/Metalness.outputs:out>\n";
    if (!in.coat.empty())
        out << "            float inputs:coat = 0.5\n"
            << "            color3f inputs:coat_color.connect = <" << path << "/Coat.outputs:out>\n";
    out << "            token outputs:out\n        }\n";
    WriteImageNode(out, "Base", "ND_image_color3", "color3f", in.base);
    WriteImageNode(out, "Roughness", "ND_image_float", "float", in.roughness);
    WriteImageNode(out, "NormalImage", "ND_image_vector3", "vector3f", in.normal);
    // The image stores directions packed into [0, 1]; this node unpacks them, which is why the
    // surface connects here and not to the image.
    out << "        def Shader \"NormalMap\"\n        {\n"
        << "            uniform token info:id = \"ND_normalmap_float\"\n"
        << "            vector3f inputs:in.connect = <" << path << "/NormalImage.outputs:out>\n"
        << "            vector3f outputs:out\n        }\n";
    // Repeats the tests made for the connections above, so no connection is left without its node.
    if (!in.metalness.empty())
        WriteImageNode(out, "Metalness", "ND_image_float", "float", in.metalness);
    if (!in.coat.empty())
        WriteImageNode(out, "Coat", "ND_image_color3", "color3f", in.coat);
    out << "    }\n";
}

std::string Lower(std::string text)
{
    // tolower is undefined for negative values, hence the cast through unsigned char.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Where the pieces of one side stand: back rank z = 3.5 (white) or -3.5.
const char* const kBackRank[] = {"rook", "knight", "bishop", "queen", "king", "bishop", "knight", "rook"};

void WriteBinding(std::ostream& out, const std::string& material, const char* indent)
{
    // An over adds to the Body that comes in through the reference, so each side gives the shared
    // mesh its own material. The name must stay that used in WritePiece.
    out << indent << "over \"Body\" (\n" << indent << "    prepend apiSchemas = [\"MaterialBindingAPI\"]\n"
        << indent << ")\n" << indent << "{\n" << indent << "    rel material:binding = </Set/Looks/" << material
        << ">\n" << indent << "}\n";
}

long long WriteBoard(std::ostream& out)
{
    out << "    def Xform \"Board\"\n    {\n";
    long long triangles = WriteGridMesh(
        out, "Squares", 64, 64,
        [](int i, int j, double* p) {
            // 64 cells over 8 units put eight quads on each square's edge. z falls as j grows,
            // which turns the faces up.
            p[0] = -4.0 + 8.0 * i / 64;
            p[1] = 0.0;
            p[2] = 4.0 - 8.0 * j / 64;
        },
        "        ", "Squares");
    // The frame: a band around the squares, sloping down outwards.
    triangles += WriteGridMesh(
        out, "Frame", 128, 4,
        [](int i, int j, double* p) {
            // Starting at 45 degrees puts a point on each corner of the square, at i = 0, 32, 64
            // and 96.
            const double a = 2.0 * kPi * (i % 128) / 128 + kPi / 4.0;
            // Pushes a point of the circle out onto a square: at 45 degrees the factor is 1.414
            // and gives the corner (1, 1), at 90 degrees it is 1.
            const double square = 1.0 / std::max(std::abs(std::cos(a)), std::abs(std::sin(a)));
            // The inner edge meets the board at 4.0, and the outer one lies at 4.6 and 0.2 lower.
            const double reach = 4.0 + 0.15 * j;
            p[0] = reach * square * std::cos(a);
            p[1] = -0.05 * j;
            p[2] = -reach * square * std::sin(a);
        },
        "        ", "Frame");
    out << "    }\n";
    return triangles;
}

} // namespace

std::filesystem::path WriteTexturedSet(const std::filesystem::path& folder, int imageSize, TexturedSetCounts* counts)
{
    const std::filesystem::path root = folder / "set.usda";
    const std::filesystem::path stamp = folder / "complete.txt";
    const std::string stampText = std::string(kStampText) + " " + std::to_string(imageSize);

    // Built even when the files exist, because the image counts come from this list.
    std::vector<ImageJob> images;
    for (int side = 0; side < 2; ++side) {
        for (const Kind& kind : kKinds) {
            const std::string suffix = Lower(kSides[side]) + "_" + kind.name + ".png";
            const double white[3] = {0.92, 0.86, 0.74}, black[3] = {0.16, 0.12, 0.1};
            const double* tint = side == 0 ? white : black;
            // Seeds follow the length of the list so far: 13, then 15851. Adding an image in
            // between changes those after it.
            const uint32_t seed = uint32_t(images.size() * 7919 + 13);
            images.push_back({"base_" + suffix, Content::Grain, 3, seed, {tint[0], tint[1], tint[2]}});
            images.push_back({"rough_" + suffix, Content::Roughness, 1, seed + 1, {side == 0 ? 0.25 : 0.4, 0, 0}});
        }
    }
    for (const Kind& kind : kKinds) {
        // Normal and metalness images are made once per kind, and both sides use them.
        const uint32_t seed = uint32_t(images.size() * 7919 + 17);
        images.push_back({std::string("normal_") + kind.name + ".png", Content::Normal, 3, seed, {}});
        images.push_back({std::string("metal_") + kind.name + ".png", Content::Metalness, 1, seed + 1, {}});
    }
    images.push_back({"squares_base.png", Content::Squares, 3, 501, {0.95, 0.88, 0.72}});
    images.push_back({"squares_normal.png", Content::Normal, 3, 502, {}});
    images.push_back({"squares_rough.png", Content::Roughness, 1, 503, {0.3, 0, 0}});
    images.push_back({"frame_base.png", Content::Grain, 3, 504, {0.45, 0.25, 0.12}});
    images.push_back({"frame_normal.png", Content::Normal, 3, 505, {}});
    images.push_back({"frame_coat.png", Content::Grain, 3, 506, {0.9, 0.8, 0.6}});

    TexturedSetCounts made;
    // Goes by channels, so normal maps count as colour: 23 colour and 19 single-channel images.
    for (const ImageJob& image : images)
        (image.channels == 1 ? made.greyImages : made.colourImages) += 1;
    made.pieces = 32;

    // A missing stamp leaves the text empty, which cannot match, so a new folder is filled.
    std::ifstream existing(stamp);
    std::string found;
    std::getline(existing, found);
    const bool complete = found == stampText;

    std::filesystem::create_directories(folder / "textures");
    std::filesystem::create_directories(folder / "pieces");
    long long pieceTriangles[6] = {};
    for (size_t k = 0; k < 6; ++k) {
        const std::filesystem::path path = folder / "pieces" / (std::string(kKinds[k].name) + ".usda");
        // When the file is kept, its count comes from the formula WriteGridMesh returns; the two
        // must stay alike.
        pieceTriangles[k] = complete ? 2ll * kKinds[k].segments * kKinds[k].rings : WritePiece(path, kKinds[k]);
    }

    std::ostringstream stage;
    stage.precision(6);
    stage << "#usda 1.0\n(\n    defaultPrim = \"Set\"\n    metersPerUnit = 0.05\n    upAxis = \"Y\"\n)\n\n"
          << "def Xform \"Set\"\n{\n    def Scope \"Looks\"\n    {\n";
    for (int side = 0; side < 2; ++side) {
        for (const Kind& kind : kKinds) {
            const std::string suffix = Lower(kSides[side]) + "_" + kind.name + ".png";
            // Makes names such as WhitePawn, which the bindings below build again in the same way.
            WriteMaterial(stage, std::string(kSides[side]) + char(std::toupper(kind.name[0])) + (kind.name + 1),
                          {"base_" + suffix, std::string("normal_") + kind.name + ".png", "rough_" + suffix,
                           std::string("metal_") + kind.name + ".png", ""});
        }
    }
    WriteMaterial(stage, "Squares", {"squares_base.png", "squares_normal.png", "squares_rough.png", "", ""});
    WriteMaterial(stage, "Frame", {"frame_base.png", "frame_normal.png", "squares_rough.png", "", "frame_coat.png"});
    stage << "    }\n\n";
    made.triangles += WriteBoard(stage);

    for (int side = 0; side < 2; ++side) {
        const double z = side == 0 ? 3.5 : -3.5;
        for (int file = 0; file < 8; ++file) {
            const std::string kind = kBackRank[file];
            std::string material = std::string(kSides[side]) + char(std::toupper(kind[0])) + kind.substr(1);
            // The file number keeps names unique, as in WhiteRook0 and WhiteRook7. The piece turns
            // about its own axis before it is moved, so black's half turn leaves it on its square.
            stage << "    def Xform \"" << kSides[side] << char(std::toupper(kind[0])) << kind.substr(1) << file
                  << "\" (\n        prepend references = @pieces/" << kind << ".usda@\n    )\n    {\n"
                  << "        double3 xformOp:translate = (" << file - 3.5 << ", 0, " << z << ")\n"
                  << "        float xformOp:rotateY = " << (side == 0 ? 0 : 180) << "\n"
                  << "        uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateY\"]\n";
            WriteBinding(stage, material, "        ");
            stage << "    }\n";
            for (size_t k = 0; k < 6; ++k)
                if (kind == kKinds[k].name)
                    made.triangles += pieceTriangles[k];
        }
        const std::string name = std::string(kSides[side]) + "Pawns";
        // The relationship must name the exact path of the Pawn prim written further down inside
        // this instancer.
        stage << "    def PointInstancer \"" << name << "\"\n    {\n"
              << "        rel prototypes = [</Set/" << name << "/Prototypes/Pawn>]\n"
              << "        int[] protoIndices = [0, 0, 0, 0, 0, 0, 0, 0]\n        point3f[] positions = [";
        for (int file = 0; file < 8; ++file)
            stage << (file ? ", " : "") << '(' << file - 3.5 << ", 0, " << (side == 0 ? 2.5 : -2.5) << ')';
        stage << "]\n\n        def Scope \"Prototypes\"\n        {\n"
              << "            def Xform \"Pawn\" (\n                prepend references = @pieces/pawn.usda@\n"
              << "            )\n            {\n";
        WriteBinding(stage, std::string(kSides[side]) + "Pawn", "                ");
        stage << "            }\n        }\n    }\n";
        made.triangles += 8 * pieceTriangles[0];
    }
    stage << "}\n";
    {
        // Written on every run, so changes to layout or materials show without a new stamp.
        std::ofstream out(root);
        out << stage.str();
        if (!out)
            throw std::runtime_error("cannot write " + root.string());
    }

    if (!complete) {
        ForAll(images.size(), [&](size_t i) { WriteImage(folder / "textures", images[i], imageSize); });
        // Comes after all the images, so if one fails, the next run at this size makes everything
        // again.
        std::ofstream(stamp) << stampText << "\n";
    }
    // The counts are optional. The triangles come to 578048: 284416 for each side and 9216 for the
    // board.
    if (counts)
        *counts = made;
    return root;
}

} // namespace tavik::hydra::benchmark
