// gallery.h - `vyn gallery [OP] -o DIR`: a static web page with one looping
// preview of every scene, to choose a scene by.
//
// Each preview is an animated WebP of a whole transition rendered by the
// operator itself (through a Session, from the installation tree), holding
// its first and last field a little longer, with the generated pictures of
// vyn render or the pictures given as A and B fitted to the preview's size.
// The page labels each preview with its operator, scene number, the scene's
// name where the installation has one, and the vyn render flags that play
// it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ops/variant.h"

namespace vyn::tools {

struct GalleryRequest {
    std::vector<const OperatorVariant*> variants; // in this order
    std::string directory;                        // written into (created when missing)
    std::string a, b;                             // picture files; empty: the generated pictures
    int width = 256;
    int height = 192;
    int frames = 25; // fields of each transition
};

// One preview of the page.
struct GalleryEntry {
    const OperatorVariant* variant = nullptr;
    int scene = 0;             // sceneNumber
    std::optional<int> second; // VYN2: secondSceneNumber
    std::string name;          // the scene's name; empty when the installation has none
    std::string file;          // the preview's file name inside the directory
    std::string renderFlags;   // "vyn render vyn4 --scene 2"
};

// Renders every preview and writes the page (index.html). Returns the
// entries in page order. Throws app::RunError when an operator cannot be
// loaded or initialised, a picture cannot be read or a file not written.
std::vector<GalleryEntry> writeGallery(const GalleryRequest& request);

// The page for `entries`, each preview `width` x `height`.
std::string galleryPage(const std::vector<GalleryEntry>& entries, int width, int height);

// `vyn gallery ...` (argv[0] is "gallery"); returns the exit status.
int galleryCommand(int argc, char** argv);

} // namespace vyn::tools
