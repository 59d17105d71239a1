// frame_compare - compares two pictures sample by sample, for the tests that
// run frei0r hosts (melt) on the VYN plug-ins.
//
//   frame_compare [--tolerance N | --mean-tolerance M] EXPECTED ACTUAL
//
// Each picture is FILE.png (read as 8-bit R'G'B', alpha dropped) or
// FILE.y4m:INDEX (frame INDEX from 0 of a Y4M clip, converted to R'G'B'
// with the operators' output formula, as the host writes PNG pictures).
// Prints the largest difference of any sample, the mean absolute difference
// of the samples and how many pixels differ. Exits 0 when the sizes match
// and no sample differs by more than N (default 0), or with --mean-tolerance
// when the mean absolute difference is at most M (for pictures that are
// alike but not equal: a transition's ends today show A and B scaled by the
// scene's overscan); 1 otherwise, 2 on a usage or read error.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/media/sequence.h"
#include "colour/ycbcr.h"

namespace {

struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> samples; // R, G, B per pixel
};

bool readPngRgb(const std::string& path, Rgb& out, std::string& why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        why = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.samples.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.samples.data(), 0, nullptr)) {
        why = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool readY4mFrame(const std::string& path, uint32_t index, Rgb& out, std::string& why) {
    vyn::app::media::OpenedClip opened;
    if (!vyn::app::media::openClip(path, opened, why)) return false;
    if (!opened.isY4m) {
        why = path + " is not a Y4M clip";
        return false;
    }
    if (index >= static_cast<uint32_t>(opened.clip->frameCount())) {
        why = path + " has " + std::to_string(opened.clip->frameCount()) + " frames, no frame " + std::to_string(index);
        return false;
    }
    hostsim::Picture picture;
    if (!opened.clip->frame(index, picture)) {
        why = path + ": frame " + std::to_string(index) + " unreadable";
        return false;
    }
    out.width = picture.width;
    out.height = picture.height;
    for (const uint32_t word : picture.pixels) {
        const vyn::Bgr c = vyn::ycbcrToBgr(word);
        out.samples.insert(out.samples.end(), {c.red, c.green, c.blue});
    }
    return true;
}

bool readPicture(const std::string& given, Rgb& out, std::string& why) {
    const auto colon = given.rfind(':');
    if (colon != std::string::npos && given.size() > 4 && given.compare(colon - 4, 4, ".y4m") == 0) {
        char* end = nullptr;
        const unsigned long index = std::strtoul(given.c_str() + colon + 1, &end, 10);
        if (end == given.c_str() + colon + 1 || *end != '\0') {
            why = "bad frame index in " + given;
            return false;
        }
        return readY4mFrame(given.substr(0, colon), static_cast<uint32_t>(index), out, why);
    }
    return readPngRgb(given, out, why);
}

} // namespace

int main(int argc, char** argv) {
    int tolerance = 0;
    double meanTolerance = -1.0;
    int first = 1;
    if (argc == 5 && std::string(argv[1]) == "--tolerance") {
        tolerance = std::atoi(argv[2]);
        first = 3;
    } else if (argc == 5 && std::string(argv[1]) == "--mean-tolerance") {
        meanTolerance = std::atof(argv[2]);
        first = 3;
    } else if (argc != 3) {
        std::fprintf(stderr, "usage: frame_compare [--tolerance N | --mean-tolerance M] EXPECTED ACTUAL\n");
        return 2;
    }
    Rgb expected, actual;
    std::string why;
    if (!readPicture(argv[first], expected, why) || !readPicture(argv[first + 1], actual, why)) {
        std::fprintf(stderr, "frame_compare: %s\n", why.c_str());
        return 2;
    }
    if (expected.width != actual.width || expected.height != actual.height) {
        std::printf("sizes differ: %dx%d and %dx%d\n", expected.width, expected.height, actual.width, actual.height);
        return 1;
    }
    int largest = 0;
    long differing = 0;
    double sum = 0.0;
    for (size_t p = 0; p < expected.samples.size(); p += 3) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int d = std::abs(expected.samples[p + c] - actual.samples[p + c]);
            sum += d;
            worst = std::max(worst, d);
        }
        differing += worst > 0;
        largest = std::max(largest, worst);
    }
    const double mean = expected.samples.empty() ? 0.0 : sum / static_cast<double>(expected.samples.size());
    std::printf("%s vs %s: largest difference %d, mean %.3f, %ld of %d pixels differ\n", argv[first], argv[first + 1],
                largest, mean, differing, expected.width * expected.height);
    if (meanTolerance >= 0.0) return mean <= meanTolerance ? 0 : 1;
    return largest <= tolerance ? 0 : 1;
}
