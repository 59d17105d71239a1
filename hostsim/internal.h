// internal.h - what the stand-in host's service modules share inside the
// library. Each module keeps its own state and puts it back in its reset
// function, which reset() calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/hostlist.h"
#include "hostsim/gui.h"
#include "hostsim/host.h"

namespace hostsim::detail {

// Images (images.cpp).
// A registered image of width x height visible pixels laid out as `layout`,
// every pixel kPaddingPixel; null when the size is refused.
OpImage* newImage(int width, int height, const ImageLayout& layout);
// The same, with the picture's pixels copied into the visible area.
OpImage* imageFromPicture(const Picture& picture, const ImageLayout& layout);
bool isLiveImage(const OpImage* image);
// Words in the image's buffer when the host made it, else 0.
size_t imageCapacity(const OpImage* image);
// True when the image's record describes a visible area that lies inside its
// buffer (for a host image: inside the buffer the host allocated).
bool hasSoundGeometry(const OpImage* image);
bool sizeAccepted(int width, int height);
void resetImages();

// Previews (host.cpp): true while opPreview runs; the fields handed back
// meanwhile go to the preview sink, whose result opPutField returns.
bool previewRunning();
int putPreviewField(const Picture& field);

// Faults (host.cpp).
void addFault(const std::string& message);
// Counts one call of `call`; true when fault injection makes this one fail.
bool injectedFailure(HostCall call);

// GUI services (gui.cpp and the modules that report calls).
bool guiCallsWanted();
void reportCall(const char* name, std::vector<std::string> args);
std::string textArg(const char* text);
std::string numberArg(long long value);
std::string colourArg(uint32_t colour);
std::string pointerArg(const void* handle);  // host name of any GUI handle
std::string entryArg(const EntryNode* node); // a popup entry as GuiCall shows it
void nameHandle(const void* handle, std::string name);
void forgetHandle(const void* handle);
std::string newHandleName(const char* prefix);
void resetGui();
void resetResources();
void resetTexture();
void resetLists();
int openWindowCount();
int livePanelCount();
int liveTableCount();
int liveTextureRequestCount();

} // namespace hostsim::detail
