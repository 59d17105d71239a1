/*
 * Turns a render command and the stored settings into one FieldSettings value, which renderCommand
 * decodes once per field before any drawing. The variant's pipeline rules are copied along and
 * also decide how the reverse word is read. After the background is laid, applyBackgroundOutcome
 * may write one word back, which the next field's decode then sees.
 */
#include "frame/field_decoding.h"

#include "frame/settings.h"
#include "ops/variant.h"

namespace vyn::frame {
namespace {

// A stored 2 counts as reversed under nonZero but not under exactlyOne.
bool reversedBy(ReverseRule rule, uint32_t reverse) {
    switch (rule) {
    case ReverseRule::never: return false;
    case ReverseRule::nonZero: return reverse != 0;
    case ReverseRule::exactlyOne: return reverse == 1;
    }
    return false;
}

} // namespace

drivers::FieldSettings decodeFieldSettings(const ActionMessage& message) {
    drivers::FieldSettings f;
    f.rules = thisOperator().pipeline;
    f.preview = (message.flags & ACTION_FLAG_PREVIEW) != 0;
    f.alternateTexture = (message.flags & ACTION_FLAG_ALTERNATE_TEXTURE) != 0;
    // Reads f.rules, so the pipeline must be copied first.
    f.reversed = reversedBy(f.rules.reverse, readSetting(Setting::reverse));
    f.fieldIndex = message.fieldIndex;
    f.fieldCount = message.fieldCount;
    f.lightPosition = readSetting(Setting::lightPosition);
    f.lightIntensity = readSignedSetting(Setting::lightIntensity);
    f.lightingMode = readSetting(Setting::lightingMode);
    f.lightColour = readSetting(Setting::lightColour);
    f.surfaceColour = readSetting(Setting::surfaceColour);
    f.mirrorMode = readSetting(Setting::mirrorMode);
    f.secondMirrorMode = readSetting(Setting::secondMirrorMode);
    f.backgroundMode = readSetting(Setting::backgroundMode);
    f.backgroundScene = readSetting(Setting::backgroundScene);
    // The default colour applies only when the operator has no such field; a stored 0 stays 0.
    f.backgroundColour = readSetting(Setting::backgroundColour, drivers::kDefaultBackground);
    return f;
}

void applyBackgroundOutcome(const drivers::BackgroundOutcome& outcome) {
    if (outcome.becomesColour) writeSetting(Setting::backgroundMode, 0);
}

} // namespace vyn::frame
