// contact_sheet.h - `vyn sheet OP`: every scene of an operator, rendered by
// the operator itself, as one picture.
//
// Each scene is one row of cells at evenly spaced progress (by default 0,
// 0.25, 0.5, 0.75 and 1: fields 0, 10, 20, 30 and 40 of a transition of 41
// fields). The operator library renders every cell through a Session, from
// the installation tree ($HOSTHOME or the tree of the build), with the
// command's two generated pictures (or two picture files, fitted to the cell)
// as clips A and B and the operator's
// default settings unless the request changes them. Every cell carries a
// label with the scene number (the sceneNumber setting; VYN2 "first+second")
// and the progress.
#pragma once

#include <optional>
#include <string>

#include "app/session.h"
#include "hostsim/host.h"
#include "ops/variant.h"

namespace vyn::tools {

struct SheetRequest {
    const OperatorVariant* variant = nullptr;
    int cellWidth = 192;
    int cellHeight = 144;
    int steps = 5;                  // cells per row, progress 0 .. 1
    std::optional<int> scene;       // only this scene (sceneNumber)
    std::optional<int> secondScene; // VYN2: this second scene in every row; else the next one
    app::SessionSettings settings;  // written before every row (lighting, smoothing, ...)
    std::string a, b;               // picture files fitted to the cell; empty: the generated pictures
};

// Fields of the transition the sheet renders: ten fields per step.
int sheetFieldCount(int steps);

// Renders the sheet. Throws app::RunError when the operator cannot be
// loaded, a scene cannot be initialised or a field cannot be rendered.
hostsim::Picture renderSheet(const SheetRequest& request);

// `vyn sheet ...` (argv[0] is "sheet"); returns the exit status. The sheet is
// written atomically as a PNG.
int sheetCommand(int argc, char** argv);

} // namespace vyn::tools
