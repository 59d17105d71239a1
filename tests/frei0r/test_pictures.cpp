// test_pictures - writes the two PNG pictures that the frei0r host tests
// give melt and vyn as clips A and B:
//
//   test_pictures WIDTH HEIGHT A.png B.png
//
// A is a colour ramp with a fine checker, B coarse bars: both full of edges
// and colours, so that a shifted, mirrored or mixed-up picture is seen.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/media/png_io.h"
#include "colour/ycbcr.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: test_pictures WIDTH HEIGHT A.png B.png\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    if (width < 8 || height < 8 || width > 1024 || height > 1024) {
        std::fprintf(stderr, "test_pictures: size 8..1024 each\n");
        return 2;
    }
    for (int kind = 0; kind < 2; ++kind) {
        hostsim::Picture picture;
        picture.width = width;
        picture.height = height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int r, g, b;
                if (kind == 0) {
                    r = x * 255 / (width - 1);
                    g = y * 255 / (height - 1);
                    b = ((x / 4 + y / 4) % 2) * 160 + 40;
                } else {
                    const int bar = x * 7 / width;
                    r = (bar & 1) ? 230 : 30;
                    g = (bar & 2) ? 220 : 20;
                    b = (bar & 4) ? 210 : 10;
                    if (y > height * 3 / 4) r = g = b = 255 - x * 255 / width;
                }
                picture.pixels.push_back(
                    vyn::bgrToYcbcr(static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)));
            }
        std::string why;
        if (!vyn::app::media::writePng(argv[3 + kind], picture, why)) {
            std::fprintf(stderr, "test_pictures: %s\n", why.c_str());
            return 1;
        }
    }
    return 0;
}
