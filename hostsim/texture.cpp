// texture.cpp - texture pictures, tiling and the texture requester (hosttex).
//
// Texture preferences (TexturePrefs of host/hosttex.h): a NUL-terminated
// picture path in the first 104 bytes, the tiling choice, then zero.
//
// txGetOpImage hands out the named picture as a packed image, loaded by the
// application's picture loader (setPictureLoader). It gives null without a
// loader, for a path that is empty or not terminated within its 104 bytes,
// and when the loader fails or gives a picture the host refuses (a side of 0
// or above kMaxImageSide, pixels that do not match the size).
//
// txTileOpImagePrefs(dst, src, prefs, mode) fills the visible area of dst
// (W x H) from the visible area of src (w x h). Mode 4 is the plain layout;
// mode 12 is the plain layout mirrored left to right: pixel (x, y) of a
// mode-12 image is pixel (W - 1 - x, y) of the mode-4 image. Any mode with
// the bit 8 set is mirrored, any other mode plain. The plain layout by
// tiling choice, for destination pixel (x, y), with mod giving 0 .. n - 1:
//   TEXTURE_TILE     src(x mod w, y mod h): copies repeat from the top-left
//                    corner.
//   TEXTURE_CENTRE   src((x - ox) mod w, (y - oy) mod h) with
//                    ox = floor((W - w) / 2), oy = floor((H - h) / 2): the
//                    copies repeat so that one copy's top-left corner sits at
//                    (ox, oy), which centres that copy.
//   TEXTURE_STRETCH  src(((2x + 1) w) / (2W), ((2y + 1) h) / (2H)) in integer
//                    division: one copy scaled to the whole image, nearest
//                    neighbour taken at the destination pixel's centre.
// An unknown tiling choice counts as TEXTURE_TILE. Nothing is written when
// an argument is null or an image's record does not describe a visible area
// inside its buffer; only visible pixels of src are read and only visible
// pixels of dst written.
//
// The texture requester is a host object that holds the preferences it was
// given; txRequest asks the GUI driver, which may accept new preferences.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "host/hosttex.h"
#include "hostsim/internal.h"

namespace hostsim {
namespace {

constexpr int kMirrorBit = 8;
constexpr int kRequesterDidNotRun = -1;

struct TextureRequest {
    TexturePrefs prefs{};
    int types = 0;
    int status = 0;
};

struct TextureState {
    PictureLoader loader;
    std::map<const void*, std::unique_ptr<TextureRequest>> requests;
};

TextureState& state() {
    // Never destroyed: an operator may call the host while the process ends.
    static TextureState& texture = *new TextureState;
    return texture;
}

// The path of the preferences, or false when it is empty or unterminated.
bool pathOf(const TexturePrefs& prefs, std::string& path) {
    const void* end = std::memchr(prefs.path, '\0', sizeof prefs.path);
    if (!end || end == prefs.path) return false;
    path.assign(prefs.path, static_cast<const char*>(end));
    return true;
}

std::string prefsArg(const void* prefs) {
    if (!prefs) return "null";
    TexturePrefs copy;
    std::memcpy(&copy, prefs, sizeof copy);
    std::string path;
    const std::string pathText = pathOf(copy, path) ? detail::textArg(path.c_str()) : "unterminated";
    return "{" + pathText + ", " + detail::numberArg(copy.tiling) + "}";
}

// n mod m in 0 .. m - 1 for any n (m > 0).
long wrap(long n, long m) {
    const long r = n % m;
    return r < 0 ? r + m : r;
}

// floor(n / 2) for any n.
long halfDown(long n) { return n >= 0 ? n / 2 : -((-n + 1) / 2); }

struct Span {
    const OpImage& image;
    YCbCrPixel* row(int y) const {
        return image.pixels + static_cast<size_t>(y + image.yOrigin) * image.stride + image.xOrigin;
    }
};

// Column of src for destination column x of the plain layout.
long sourceColumn(uint32_t tiling, long x, long W, long w) {
    switch (tiling) {
    case TEXTURE_CENTRE: return wrap(x - halfDown(W - w), w);
    case TEXTURE_STRETCH: return ((2 * x + 1) * w) / (2 * W);
    default: return wrap(x, w);
    }
}

void tile(const OpImage& dst, const OpImage& src, uint32_t tiling, bool mirrored) {
    const long W = dst.width, H = dst.height, w = src.width, h = src.height;
    std::vector<long> columns(static_cast<size_t>(W));
    for (long x = 0; x < W; ++x) columns[static_cast<size_t>(x)] = sourceColumn(tiling, mirrored ? W - 1 - x : x, W, w);
    const Span to{dst}, from{src};
    for (long y = 0; y < H; ++y) {
        const YCbCrPixel* source = from.row(static_cast<int>(sourceColumn(tiling, y, H, h)));
        YCbCrPixel* target = to.row(static_cast<int>(y));
        for (long x = 0; x < W; ++x) target[x] = source[columns[static_cast<size_t>(x)]];
    }
}

TextureRequest* findRequest(void* request, const char* call) {
    auto found = state().requests.find(request);
    if (found != state().requests.end()) return found->second.get();
    if (request) detail::addFault(std::string(call) + " on a request the host did not give (or freed already)");
    return nullptr;
}

} // namespace

void setPictureLoader(PictureLoader loader) { state().loader = std::move(loader); }

namespace detail {

void resetTexture() { state() = TextureState{}; }

int liveTextureRequestCount() { return static_cast<int>(state().requests.size()); }

} // namespace detail
} // namespace hostsim

using namespace hostsim;
using detail::numberArg;
using detail::pointerArg;
using detail::reportCall;

extern "C" {

OpImage* txGetOpImage(void* prefs, int kind, int flags) {
    (void)kind;
    (void)flags;
    if (detail::injectedFailure(HostCall::getTexture)) return nullptr;
    if (!prefs || !state().loader) return nullptr;
    TexturePrefs copy;
    std::memcpy(&copy, prefs, sizeof copy);
    std::string path;
    if (!pathOf(copy, path)) return nullptr;
    Picture picture;
    if (!state().loader(path, picture) || !detail::sizeAccepted(picture.width, picture.height)) return nullptr;
    return detail::imageFromPicture(picture, ImageLayout{});
}

void txTileOpImagePrefs(OpImage* dst, OpImage* src, void* prefs, int mode) {
    if (detail::injectedFailure(HostCall::tileTexture)) return;
    if (!dst || !src || !prefs || !detail::hasSoundGeometry(dst) || !detail::hasSoundGeometry(src)) return;
    TexturePrefs copy;
    std::memcpy(&copy, prefs, sizeof copy);
    tile(*dst, *src, copy.tiling, (mode & kMirrorBit) != 0);
}

void* txAllocRequest(int flags) {
    reportCall("txAllocRequest", {numberArg(flags)});
    GuiDriver* driver = guiDriver();
    if (!driver || !driver->textureRequestAvailable()) return nullptr;
    auto request = std::make_unique<TextureRequest>();
    void* handle = request.get();
    detail::nameHandle(handle, detail::newHandleName("texture"));
    state().requests.emplace(handle, std::move(request));
    return handle;
}

void txSetPrefs(void* request, void* prefs) {
    reportCall("txSetPrefs", {pointerArg(request), prefsArg(prefs)});
    TextureRequest* texture = findRequest(request, "txSetPrefs");
    if (texture && prefs) std::memcpy(&texture->prefs, prefs, sizeof texture->prefs);
}

void txSetTypes(void* request, int types) {
    reportCall("txSetTypes", {pointerArg(request), numberArg(types)});
    if (TextureRequest* texture = findRequest(request, "txSetTypes")) texture->types = types;
}

int txRequest(void* request, int flags) {
    reportCall("txRequest", {pointerArg(request), numberArg(flags)});
    TextureRequest* texture = findRequest(request, "txRequest");
    GuiDriver* driver = guiDriver();
    if (!texture || !driver) return kRequesterDidNotRun;
    const TextureAnswer answer = driver->textureRequest(texture->prefs, texture->types);
    if (answer.result != 0) return answer.result;
    texture->status = answer.status;
    if (answer.status == 1) texture->prefs = answer.prefs;
    return 0;
}

int txGetStatus(void* request) {
    reportCall("txGetStatus", {pointerArg(request)});
    TextureRequest* texture = findRequest(request, "txGetStatus");
    return texture ? texture->status : 0;
}

void txGetPrefs(void* request, void* prefs, int size) {
    reportCall("txGetPrefs", {pointerArg(request), numberArg(size)});
    TextureRequest* texture = findRequest(request, "txGetPrefs");
    if (!texture || !prefs || size <= 0) return;
    std::memcpy(prefs, &texture->prefs, std::min(static_cast<size_t>(size), sizeof texture->prefs));
}

void txFreeRequest(void* request) {
    reportCall("txFreeRequest", {pointerArg(request)});
    if (!findRequest(request, "txFreeRequest")) return;
    detail::forgetHandle(request);
    state().requests.erase(request);
}

} // extern "C"
