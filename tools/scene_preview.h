// scene_preview.h - a contact sheet of scenes drawn with flat test pictures,
// for looking at scene data without the operators.
//
// Each scene file gives one row of frames at evenly spaced scene times (time
// 0 on the left). The scenes are loaded and placed by the engine; the drawing
// is a plain depth-buffered rasteriser with the operators' projection and
// back-face rule, no light and no smoothing. The operator is taken from the
// file name ("vyn4_03.sce"): VYN4 maps its pictures planar, VYN3 draws back
// faces, VYN1 draws the incoming picture over the outgoing one. Picture A is
// red with a white "F", B blue with a yellow "F": a mirrored or turned
// picture shows in the letter.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vyn::tools {

struct PreviewRequest {
    std::vector<std::string> sceneFiles;
    std::string objectsDirectory; // no trailing separator
    std::string output;           // PNG file
    int frameWidth = 160, frameHeight = 120;
    int frames = 6;               // per scene
};

// False (with a message) when a file cannot be read or written.
bool writePreview(const PreviewRequest& request, std::ostream& messages);

// `scene preview` with its arguments (argv[0] is "preview").
int scenePreviewCommand(int argc, char** argv, std::ostream& out, std::ostream& err);

} // namespace vyn::tools
