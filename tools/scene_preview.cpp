// scene_preview.cpp - drawing scenes with test pictures into a contact sheet.
#include "tools/scene_preview.h"

#include "engine/anim/placement.h"
#include "engine/scene/scene_files.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vyn::tools {

namespace {

// Loads each requested scene through the engine, draws it at evenly spaced times and collects the
// frames on one PNG sheet. scenePreviewCommand checks the arguments and calls writePreview, which
// prepares a fresh Frame for every scene and time; drawScene then projects the faces and
// drawTriangle fills the pixels. A Look derived from the file name selects the background, the
// pictures and the back-face rule. The world array is scratch space shared by all entries, so an
// entry's faces must be drawn before the next entry is placed.
struct Rgb {
    uint8_t r, g, b;
};

// A 64 x 48 test picture: a grid and an "F" in the upper left.
struct TestPicture {
    static constexpr int w = 64, h = 48;
    std::array<Rgb, w * h> texels;

    TestPicture(Rgb ground, Rgb mark) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                bool grid = x % 16 == 0 || y % 16 == 0 || x == w - 1 || y == h - 1;
                bool f = (x >= 8 && x < 13 && y >= 6 && y < 40) || (y >= 6 && y < 11 && x >= 8 && x < 34) ||
                         (y >= 20 && y < 25 && x >= 8 && x < 26);
                texels[y * w + x] = grid || f ? mark : ground;
            }
        }
    }
    Rgb sample(double u, double v) const {
        // The clamp repeats the edge texel outside 0..1 instead of wrapping: u = 1 gives floor(64)
        // = 64, which becomes column 63.
        int x = std::clamp(static_cast<int>(std::floor(u * w)), 0, w - 1);
        int y = std::clamp(static_cast<int>(std::floor(v * h)), 0, h - 1);
        return texels[y * w + x];
    }
};

struct Frame {
    int width, height;
    std::vector<Rgb> pixels;
    // Holds 1/z, not z: 0 stands for infinitely far and a larger value is nearer.
    std::vector<double> depth;
};

struct Look {
    bool planar = false;     // VYN4
    bool backFaces = false;  // VYN3
    bool incomingOnly = false; // VYN1: both surfaces show B over A
};

// Matches lower-case prefixes at the very start of the file name, without its directories. A name
// with none of the four prefixes keeps the default look: pictures mapped by the stored
// coordinates, back faces dropped, A and B on their own surfaces.
Look lookOf(const std::string& file) {
    std::string name = std::filesystem::path(file).filename().string();
    Look look;
    if (name.rfind("vyn4", 0) == 0) look.planar = true;
    if (name.rfind("vyn3", 0) == 0) look.backFaces = true;
    if (name.rfind("vyn1", 0) == 0 || name.rfind("vyn2", 0) == 0) look.incomingOnly = true;
    return look;
}

// 1/z, u/z and v/z vary linearly across the screen, while u and v themselves do not, so the vertex
// carries the divided values.
struct Vertex {
    double x, y;          // screen
    double iz, uz, vz;    // 1/z, u/z, v/z
};

void drawTriangle(Frame& frame, const Vertex (&v)[3], const TestPicture* picture, Rgb flat, double shade) {
    // Twice the signed area. Dividing the weights by it makes them positive inside the triangle
    // for either winding, so back faces fill correctly too. Triangles seen edge-on would divide by
    // almost nothing and are skipped.
    double area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    if (std::fabs(area) < 1e-9 || !std::isfinite(area)) return;
    int x0 = std::max(0, static_cast<int>(std::floor(std::min({v[0].x, v[1].x, v[2].x}))));
    int x1 = std::min(frame.width - 1, static_cast<int>(std::ceil(std::max({v[0].x, v[1].x, v[2].x}))));
    int y0 = std::max(0, static_cast<int>(std::floor(std::min({v[0].y, v[1].y, v[2].y}))));
    int y1 = std::min(frame.height - 1, static_cast<int>(std::ceil(std::max({v[0].y, v[1].y, v[2].y}))));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double w1 = ((px - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (py - v[0].y)) / area;
            double w2 = ((v[1].x - v[0].x) * (py - v[0].y) - (px - v[0].x) * (v[1].y - v[0].y)) / area;
            double w0 = 1 - w1 - w2;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            double iz = w0 * v[0].iz + w1 * v[1].iz + w2 * v[2].iz;
            size_t at = static_cast<size_t>(y) * frame.width + x;
            // On equal depth the pixel drawn first stays, so the order of the entries decides
            // between coplanar faces.
            if (iz <= frame.depth[at]) continue;
            frame.depth[at] = iz;
            Rgb c = flat;
            if (picture) {
                // Dividing by the interpolated 1/z undoes the division made per vertex and gives
                // perspective-correct coordinates.
                double u = (w0 * v[0].uz + w1 * v[1].uz + w2 * v[2].uz) / iz;
                double t = (w0 * v[0].vz + w1 * v[1].vz + w2 * v[2].vz) / iz;
                c = picture->sample(u, t);
            }
            frame.pixels[at] = {static_cast<uint8_t>(c.r * shade), static_cast<uint8_t>(c.g * shade),
                                static_cast<uint8_t>(c.b * shade)};
        }
    }
}

const TestPicture& pictureA() {
    static const TestPicture a({200, 50, 50}, {255, 255, 255});
    return a;
}
const TestPicture& pictureB() {
    static const TestPicture b({40, 70, 200}, {255, 230, 40});
    return b;
}

void drawScene(Scene& scene, const Look& look, std::vector<Point3>& world, Frame& frame) {
    const double scaleX = 0.8 * frame.width, scaleY = frame.height;
    const double cx = 0.5 * frame.width, cy = 0.5 * frame.height;
    for (int e = 0; e < kEntryCapacity && scene.entries[e].name[0] != 0; ++e) {
        const Model& m = scene.models[e];
        if (std::string(scene.entries[e].name) == "NULL" || m.empty()) continue;
        placeEntry(scene, e, world.data());
        for (int f = 0; f < m.faceCount; ++f) {
            const Face& face = m.faces[f];
            const Point3* c[3] = {&world[face.vertex0], &world[face.vertex1], &world[face.vertex2]};
            double a[3] = {c[1]->x - c[0]->x, c[1]->y - c[0]->y, c[1]->z - c[0]->z};
            double b[3] = {c[2]->x - c[1]->x, c[2]->y - c[1]->y, c[2]->z - c[1]->z};
            double n[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
            // The viewer is at the origin and n is b x a, so a positive product means the face
            // looks away. For corners (0,0,3), (1,0,3), (0,1,3) n is (0,0,-1) and the product is
            // -3: the face is drawn.
            double facing = c[0]->x * n[0] + c[0]->y * n[1] + c[0]->z * n[2];
            if (facing > 0 && !look.backFaces) continue;
            double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            double shade = length > 0 ? 0.55 + 0.45 * std::fabs(n[2]) / length : 1.0;
            const float uv[3][2] = {{face.u0, face.v0}, {face.u1, face.v1}, {face.u2, face.v2}};
            Vertex v[3];
            for (int k = 0; k < 3; ++k) {
                // Keeps points at or behind the viewer from dividing by zero or flipping sign.
                double z = std::max(c[k]->z, 0.01);
                double fz = 1.4007 / z;
                // Model x grows to the left and y upward, hence both subtractions. In a 160 x 120
                // frame, x = 1.44 at depth 3.2272 lies 128 x 1.44 x 1.4007 / 3.2272 = 80 pixels
                // left of the centre, on the frame's edge.
                v[k] = {cx - scaleX * c[k]->x * fz, cy - scaleY * c[k]->y * fz, 1 / z, uv[k][0] / z, uv[k][1] / z};
            }
            const TestPicture* picture = nullptr;
            if (face.surface == 1) picture = look.incomingOnly ? &pictureB() : &pictureA();
            if (face.surface == 2) picture = &pictureB();
            drawTriangle(frame, v, picture, {122, 122, 122}, shade);
        }
    }
}

bool writePng(const std::string& path, int width, int height, const std::vector<Rgb>& pixels, std::ostream& messages) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        messages << path << ": cannot be written\n";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero and runs
    // the cleanup. Create no object with a destructor between here and the end of encoding, since
    // the jump would skip it.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        messages << path << ": PNG encoding failed\n";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(pixels.data() + static_cast<size_t>(y) * width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a write that fails this late still makes the result false.
    return std::fclose(file) == 0;
}

} // namespace

bool writePreview(const PreviewRequest& request, std::ostream& messages) {
    const int gap = 4;
    const int fw = request.frameWidth, fh = request.frameHeight, n = request.frames;
    const int rows = static_cast<int>(request.sceneFiles.size());
    // A gap surrounds every frame: six frames of 160 x 120 in one row need 6 x 164 + 4 = 988 by
    // 128 pixels.
    const int width = n * (fw + gap) + gap, height = rows * (fh + gap) + gap;
    std::vector<Rgb> sheet(static_cast<size_t>(width) * height, Rgb{255, 255, 255});
    std::vector<Point3> world(kPointArraySize);
    for (int row = 0; row < rows; ++row) {
        const std::string& file = request.sceneFiles[row];
        Scene scene;
        if (loadScene(scene, file.c_str(), request.objectsDirectory.c_str()) != 0) {
            messages << file << ": cannot be read\n";
            releaseScene(scene);
            return false;
        }
        Look look = lookOf(file);
        if (look.planar) generatePlanarCoordinates(scene, world.data());
        for (int k = 0; k < n; ++k) {
            Frame frame{fw, fh, {}, {}};
            frame.depth.assign(static_cast<size_t>(fw) * fh, 0.0);
            frame.pixels.assign(static_cast<size_t>(fw) * fh, Rgb{24, 24, 24});
            if (look.incomingOnly) // the outgoing picture as the background
                for (int y = 0; y < fh; ++y)
                    for (int x = 0; x < fw; ++x)
                        frame.pixels[static_cast<size_t>(y) * fw + x] = pictureA().sample((x + 0.5) / fw, (y + 0.5) / fh);
            // The last frame falls exactly on the scene's end. A single frame shows time 0, which
            // also avoids dividing by n - 1 = 0.
            scene.time = n == 1 ? 0.0f : static_cast<float>(k) / static_cast<float>(n - 1) * kSceneEndTime;
            drawScene(scene, look, world, frame);
            int ox = gap + k * (fw + gap), oy = gap + row * (fh + gap);
            for (int y = 0; y < fh; ++y)
                std::copy_n(frame.pixels.begin() + static_cast<size_t>(y) * fw, fw,
                            sheet.begin() + static_cast<size_t>(oy + y) * width + ox);
        }
        releaseScene(scene);
    }
    return writePng(request.output, width, height, sheet, messages);
}

int scenePreviewCommand(int argc, char** argv, std::ostream&, std::ostream& err) {
    PreviewRequest request;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option at the end of the line yields an empty string; for --frames or --size that
        // becomes 0 and ends in the usage text below.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "-o") {
            request.output = value();
        } else if (arg == "--objects") {
            request.objectsDirectory = value();
        } else if (arg == "--frames") {
            request.frames = std::atoi(value().c_str());
        } else if (arg == "--size") {
            std::string size = value();
            if (std::sscanf(size.c_str(), "%dx%d", &request.frameWidth, &request.frameHeight) != 2) request.frameWidth = 0;
        } else {
            request.sceneFiles.push_back(arg);
        }
    }
    if (request.output.empty() || request.sceneFiles.empty() || request.frames < 1 || request.frames > 50 ||
        request.frameWidth < 8 || request.frameWidth > 1920 || request.frameHeight < 8 || request.frameHeight > 1080) {
        err << "usage: scene preview -o SHEET.png [--objects DIR] [--frames N] [--size WxH] SCENE.sce...\n"
               "  (DIR defaults to the objects directory beside the scenes' directory)\n";
        return 2;
    }
    // The first scene alone decides the default: data/scenes/a.sce leads to data/objects.
    if (request.objectsDirectory.empty())
        request.objectsDirectory =
            (std::filesystem::path(request.sceneFiles[0]).parent_path().parent_path() / "objects").string();
    return writePreview(request, err) ? 0 : 1;
}

} // namespace vyn::tools
