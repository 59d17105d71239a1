// render_command.cpp - the road of one field, every step in order. The
// settings are decoded once; each later step takes that value and the
// buffers it works on. The operator's variant chooses the few steps that
// differ (background, slots, time course, passes) inside the steps.
#include "frame/render_command.h"

#include "drivers/background.h"
#include "drivers/field_light.h"
#include "drivers/render_field.h"
#include "drivers/render_passes.h"
#include "frame/field_decoding.h"
#include "frame/field_fetch.h"
#include "frame/module_state.h"
#include "host/hostop.h"

namespace vyn::frame {

int renderCommand(const ActionMessage& message) {
    ModuleState& state = moduleState();
    if (!state.initialised) return -1;
    RenderState& render = state.render;
    // What the pipeline knows of its buffers between fields rests on the
    // count of faces; under another poll it knows nothing.
    state.fieldMemory.countsFaces = pollCountsFaces(render);
    if (!state.fieldMemory.countsFaces) state.fieldMemory.forgetWorkingBuffers();

    const drivers::FieldSettings field = decodeFieldSettings(message); // frame/field_decoding.cpp
    drivers::FieldPictures pictures;
    if (fetchFieldPictures(message, field.backgroundColour, drivers::pictureSpare(field.rules.background), pictures) !=
        0)
        return -1; // frame/field_fetch.cpp

    setFrameGeometry(render, pictures.width, pictures.height); // engine/render/render_state.h
    drivers::setLight(field, state.fieldMemory, render);       // drivers/field_light.cpp
    drivers::fillColourTexture(field, state.fieldMemory);      // drivers/field_light.cpp
    const drivers::BackgroundOutcome outcome =                 // drivers/background.cpp
        drivers::layBackground(field, {state.firstTexture, state.secondTexture}, pictures, render, state.fieldMemory);
    applyBackgroundOutcome(outcome);                                                         // frame/field_decoding.cpp
    drivers::clearDepthAndOutlines(render, pictures.width * pictures.height, field.preview,
                                  state.fieldMemory); // drivers/render_field.cpp
    const drivers::FieldPlan plan =
        drivers::planField(field, state.fieldMemory, render, pictures); // drivers/render_passes.cpp
    drivers::renderField(render, plan);                                 // drivers/render_field.cpp
    drivers::writeOutputField(render, pictures, state.fieldMemory);     // drivers/render_field.cpp

    drivers::endBackground(field, render); // drivers/background.cpp
    freePictures(pictures);                // frame/field_fetch.cpp
    return opPutField(pictures.fieldA);
}

} // namespace vyn::frame
