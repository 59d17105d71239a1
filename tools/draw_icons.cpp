// vyn-draw-icons OUTDIR: draws the small pictures the settings panels show
// in their popups, 24 x 24 RGBA PNG files:
//   gui_33.png                 the picture as it is: a frame with the light in
//                              its centre (no mirroring; light in the centre)
//   gui_21.png .. gui_28.png   the light at one of the eight places around
//                              the frame, light positions 1 to 8 in order:
//                              below, lower left, left, upper left, above,
//                              upper right, right, lower right
//   gui_30.png                 mirrored left to right
//   gui_29.png                 mirrored top to bottom
//   gui_551.png                mirrored both ways
//   vyn_ops_600.png            mirrored both ways, the operators' own
//                              picture for hosts without gui_551
// With --sheet SHEET.png also all of them side by side, six times larger.
// The pictures are committed under data/pictures/; run this after changing
// a drawing and look at the result.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 24;

struct Rgba {
    uint8_t r, g, b, a;
};

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kFrame{214, 218, 224, 255};
constexpr Rgba kInside{58, 66, 82, 255};
constexpr Rgba kLight{255, 212, 64, 255};
constexpr Rgba kGlow{255, 236, 150, 255};
constexpr Rgba kAxis{120, 200, 255, 255};
constexpr Rgba kOwnAxis{255, 150, 70, 255};

// The picture's frame: x 5..18, y 6..17, room around it for the light.
constexpr int kLeft = 5, kRight = 18, kTop = 6, kBottom = 17;
constexpr Rgba kShape{240, 240, 240, 255};

class Icon {
public:
    Icon() : pixels_(kSide * kSide, kClear) {}

    void set(int x, int y, Rgba c) {
        if (x >= 0 && y >= 0 && x < kSide && y < kSide) pixels_[static_cast<size_t>(y) * kSide + x] = c;
    }

    void frame() {
        for (int y = kTop; y <= kBottom; ++y)
            for (int x = kLeft; x <= kRight; ++x) {
                const bool edge = x == kLeft || x == kRight || y == kTop || y == kBottom;
                set(x, y, edge ? kFrame : kInside);
            }
    }

    // A round light of `radius` with a lighter core around (cx, cy), in
    // pixels from the icon's corner.
    void light(double cx, double cy, double radius = 2.3) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                if (d <= radius * 0.45) set(x, y, kGlow);
                else if (d <= radius) set(x, y, kLight);
            }
    }

    // The mirror picture: a wedge in the frame's upper left quarter and its
    // mirror images across the axes asked for, the axes dashed.
    void mirrored(bool acrossX, bool acrossY, Rgba axis) {
        // The wedge: a right triangle pointing at the frame's upper left.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4 - y; ++x) {
                const int px = kLeft + 2 + x, py = kTop + 2 + y;
                set(px, py, kShape);
                if (acrossX) set(kLeft + kRight - px, py, kShape);
                if (acrossY) set(px, kTop + kBottom - py, kShape);
                if (acrossX && acrossY) set(kLeft + kRight - px, kTop + kBottom - py, kShape);
            }
        const int midX = (kLeft + kRight) / 2, midY = (kTop + kBottom) / 2;
        if (acrossX)
            for (int y = kTop - 2; y <= kBottom + 2; ++y)
                if ((y - kTop) % 3 != 2) set(midX, y, axis), set(midX + 1, y, axis);
        if (acrossY)
            for (int x = kLeft - 2; x <= kRight + 2; ++x)
                if ((x - kLeft) % 3 != 2) set(x, midY, axis), set(x, midY + 1, axis);
    }

    const std::vector<Rgba>& pixels() const { return pixels_; }

private:
    std::vector<Rgba> pixels_;
};

bool writeRgba(const std::string& path, int width, int height, const std::vector<Rgba>& pixels);

bool write(const std::string& path, const Icon& icon) { return writeRgba(path, kSide, kSide, icon.pixels()); }

// All icons side by side, each scaled `scale` times, on a grey ground.
std::vector<Rgba> sheetOf(const std::vector<const Icon*>& icons, int scale, int& width, int& height) {
    const int cell = kSide * scale + 8;
    width = static_cast<int>(icons.size()) * cell + 8;
    height = cell + 8;
    std::vector<Rgba> pixels(static_cast<size_t>(width) * height, Rgba{128, 128, 128, 255});
    for (size_t i = 0; i < icons.size(); ++i)
        for (int y = 0; y < kSide * scale; ++y)
            for (int x = 0; x < kSide * scale; ++x) {
                const Rgba c = icons[i]->pixels()[static_cast<size_t>(y / scale) * kSide + x / scale];
                if (c.a == 0) continue;
                pixels[static_cast<size_t>(y + 8) * width + 8 + static_cast<int>(i) * cell + x] = c;
            }
    return pixels;
}

bool writeRgba(const std::string& path, int width, int height, const std::vector<Rgba>& pixels) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = pixels[static_cast<size_t>(y) * width + x];
            std::copy_n(&c.r, 4, row.data() + x * 4);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--sheet")) {
        std::fprintf(stderr, "usage: vyn-draw-icons OUTDIR [--sheet SHEET.png]\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Out {
        std::string name;
        Icon icon;
    };
    std::vector<Out> outs;

    Icon centre;
    centre.frame();
    centre.light(12, 12, 3.6);
    outs.push_back({"gui_33.png", centre});

    // Light positions 1..8: where the light stands beside the frame.
    constexpr double kX[3] = {2.5, 12, 21.5};
    constexpr double kY[3] = {2.5, 12, 21.5};
    constexpr std::array<std::pair<int, int>, 8> kPlaces = {{
        {1, 2},
        {0, 2},
        {0, 1},
        {0, 0},
        {1, 0},
        {2, 0},
        {2, 1},
        {2, 2},
    }};
    for (size_t k = 0; k < kPlaces.size(); ++k) {
        Icon icon;
        icon.frame();
        icon.light(kX[kPlaces[k].first], kY[kPlaces[k].second]);
        outs.push_back({"gui_" + std::to_string(21 + k) + ".png", icon});
    }

    const auto mirror = [](bool acrossX, bool acrossY, Rgba axis) {
        Icon icon;
        icon.frame();
        icon.mirrored(acrossX, acrossY, axis);
        return icon;
    };
    outs.push_back({"gui_30.png", mirror(true, false, kAxis)});
    outs.push_back({"gui_29.png", mirror(false, true, kAxis)});
    outs.push_back({"gui_551.png", mirror(true, true, kAxis)});
    outs.push_back({"vyn_ops_600.png", mirror(true, true, kOwnAxis)});

    for (const Out& out : outs) {
        const std::string path = dir + "/" + out.name;
        if (!write(path, out.icon)) {
            std::fprintf(stderr, "vyn-draw-icons: %s: cannot be written\n", path.c_str());
            return 1;
        }
    }
    if (argc == 4) {
        std::vector<const Icon*> icons;
        for (const Out& out : outs) icons.push_back(&out.icon);
        int width = 0, height = 0;
        const std::vector<Rgba> sheet = sheetOf(icons, 6, width, height);
        if (!writeRgba(argv[3], width, height, sheet)) {
            std::fprintf(stderr, "vyn-draw-icons: %s: cannot be written\n", argv[3]);
            return 1;
        }
    }
    return 0;
}
