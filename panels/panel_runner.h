// panel_runner.h - the two settings panels and the one runner behind them.
//
// A panel run opens a request window of the host titled by the panel's
// title text, with an upper group area of one row per setting and a lower
// group area holding the preview button. Rows edit the settings block in
// place, so a preview asked for meanwhile sees the edits; the window's
// cancel button (or a message of kind 6) puts the block back byte for byte
// as it was when the window opened, its confirm button (or kind 7) keeps it.
// Everything the run obtained from the host is given back before it returns.
//
// Order of one run, as the host sees it:
//   1. the "vyn_ops" text table (and, for the scene panel, its pictures);
//   2. the request (width 422, the panel's height, title, a new message
//      queue, flags 0x0010001E); a request that does not open ends the run;
//   3. upper, then lower group area;
//   4. the entry lists, each initialised and filled in index order;
//   5. the rows from the top, then the preview button;
//   6. the enabling rule (lighting panel), which here only disables;
//   7. keyboard shortcuts in row order, the preview button's last;
//   8. the message loop, until keep or restore;
//   9. the lists released, the group areas removed (upper first), the
//      request deleted; then the pictures and the text table freed.
//
// Sizes: fh is the default monitor's font height and ah the height a control
// adds to it, both asked of the host for every quantity computed from them;
// all sums are 16-bit unsigned. A row is fh + ah + 4 high at
// 8 + k * (fh + ah + 8); n rows give a window (n + 1) * (fh + ah) + 8n + 42
// high.
#pragma once

#include <cstddef>
#include <span>

#include "ops/panel_variant.h"

namespace vyn::panels {

// `settings` is this operator's settings block, which the shell hands over
// and the panel edits in place.
void runScenePanel(std::span<unsigned char> settings);
void runLightingPanel(std::span<unsigned char> settings);

// The panel described by `spec`, edited on `settings`.
void runPanel(const PanelSpec& spec, std::span<unsigned char> settings);

// Where the entry lists' headers and nodes come from: a zero-filled block
// like calloc's, which the host's list release frees with free(). A test may
// replace it to see a run without that memory; null puts calloc back.
using EntryAllocator = void* (*)(std::size_t count, std::size_t size);
void setEntryAllocator(EntryAllocator allocator);

} // namespace vyn::panels
