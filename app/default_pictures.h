// default_pictures.h - the two pictures vyn renders when no clip is given.
//
// Both are drawn procedurally at any size, so that a transition can be shown
// with no input files: A is a set of colour bars over a grey ramp with a
// large letter "A", B a ring-and-checker pattern in other hues with a large
// letter "B". They differ everywhere, so every pixel of a transition shows
// which picture it came from.
#pragma once

#include "hostsim/host.h"

namespace vyn::app {

hostsim::Picture defaultPictureA(int width, int height);
hostsim::Picture defaultPictureB(int width, int height);

} // namespace vyn::app
