// host.cpp - the stand-in host's settings and counters, the log (hostlog),
// abort polling and previews (hostop), the version (hostmain), and reset().
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "host/hostlog.h"
#include "host/hostmain.h"
#include "host/hostop.h"
#include "hostsim/internal.h"
#include "hostsim/text.h"

namespace hostsim {
namespace {

constexpr int kDefaultFieldWidth = 720;
constexpr int kDefaultFieldHeight = 576;
constexpr int kDefaultVersion = 700;

// All of this module's mutable state sits in one struct, so that reset() restores it with a single
// assignment. A field added here needs a default initialiser that is its start value.
struct HostState {
    int fieldWidth = kDefaultFieldWidth;
    int fieldHeight = kDefaultFieldHeight;
    int version = kDefaultVersion;
    bool abort = false;
    int abortPolls = 0;
    std::vector<LogLine> log;
    std::FILE* logEcho = nullptr;
    std::vector<std::string> faults;

    OperatorActionFunction previewTarget = nullptr;
    int16_t previewNumerator = 1;
    int16_t previewDenominator = 2;
    uint32_t previewFieldCount = 3;
    uint32_t previewFieldIndex = 1;
    FieldSink previewSink;
    bool previewRunning = false;
    int previewCalls = 0;

    int calls[kHostCallCount] = {};
    int failAt[kHostCallCount] = {}; // the call (counted since reset) that fails, 0 none
};

HostState& state() {
    // Never destroyed: an operator may call the host while the process ends.
    static HostState& host = *new HostState;
    return host;
}

// Clamps instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t toInt16(int value) {
    return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

} // namespace

std::string LogLine::formatted() const {
    char id[16];
    // The cast prints a negative identifier as its 32-bit pattern (-1 gives 0xffffffff). Ten
    // characters and the terminator fit in the 16 bytes.
    std::snprintf(id, sizeof id, "0x%08" PRIx32, static_cast<uint32_t>(operatorId));
    return std::to_string(level) + ' ' + std::to_string(code) + ' ' + printableText(source) + ' ' + id + " '" +
           printableText(text) + "'";
}

void reset() {
    // The GUI first: it forgets every handle name, which the other modules
    // then give their persistent objects again.
    detail::resetGui();
    // Assigns into the existing object, so references from state() stay valid. The echo file is
    // only forgotten here, not closed; closing it stays with the caller.
    state() = HostState{};
    detail::resetImages();
    detail::resetTexture();
    detail::resetResources();
    detail::resetLists();
}

bool setFieldSize(int width, int height) {
    // The same limit guards image creation, so opAllocImage(-1, -1, ...) is never refused because
    // of the project size.
    if (!detail::sizeAccepted(width, height)) return false;
    state().fieldWidth = width;
    state().fieldHeight = height;
    return true;
}

int fieldWidth() { return state().fieldWidth; }
int fieldHeight() { return state().fieldHeight; }

// Refers to the live vector: the next hostlogMessage may reallocate it, so pointers to single
// lines do not last.
const std::vector<LogLine>& log() { return state().log; }
void clearLog() { state().log.clear(); }
void setLogEcho(std::FILE* file) { state().logEcho = file; }

void setAbort(bool abort) { state().abort = abort; }
int abortPolls() { return state().abortPolls; }
void setVersion(int version) { state().version = version; }

const char* hostCallName(HostCall call) {
    switch (call) {
    case HostCall::allocImage: return "opAllocImage";
    case HostCall::getField: return "opGetField";
    case HostCall::fieldFromScene: return "mainGetFieldFromSceneID";
    case HostCall::getTexture: return "txGetOpImage";
    case HostCall::tileTexture: return "txTileOpImagePrefs";
    case HostCall::count: break;
    }
    return "unknown";
}

void failCall(HostCall call, int n) {
    const int i = static_cast<int>(call);
    // Keeps HostCall::count, and values cast from other integers, from indexing past the arrays.
    if (i < 0 || i >= kHostCallCount) return;
    // Turns the relative n into an absolute call number: with 5 calls made, n = 2 stores 7, so the
    // seventh call fails. A new value replaces one still pending.
    state().failAt[i] = n > 0 ? state().calls[i] + n : 0;
}

int callCount(HostCall call) {
    const int i = static_cast<int>(call);
    return i >= 0 && i < kHostCallCount ? state().calls[i] : 0;
}

void failImageAllocation(int n) { failCall(HostCall::allocImage, n); }

int faults() { return static_cast<int>(state().faults.size()); }
const std::vector<std::string>& faultMessages() { return state().faults; }

void setPreviewTarget(OperatorActionFunction operatorAction, int numerator, int denominator) {
    state().previewTarget = operatorAction;
    state().previewNumerator = toInt16(numerator);
    state().previewDenominator = toInt16(denominator);
}

void setPreviewPosition(uint32_t fieldCount, uint32_t fieldIndex) {
    state().previewFieldCount = fieldCount;
    state().previewFieldIndex = fieldIndex;
}

void setPreviewSink(FieldSink sink) { state().previewSink = std::move(sink); }
int previewCalls() { return state().previewCalls; }

namespace detail {

void addFault(const std::string& message) { state().faults.push_back(message); }

// The services ask this before they check their arguments, so calls refused for bad arguments are
// counted too. The index is not checked: pass a real call, not HostCall::count.
bool injectedFailure(HostCall call) {
    HostState& host = state();
    const int i = static_cast<int>(call);
    ++host.calls[i];
    // The count already includes the current call, which is why it is compared with the stored
    // number directly.
    if (host.failAt[i] == 0 || host.calls[i] != host.failAt[i]) return false;
    host.failAt[i] = 0;
    return true;
}

bool previewRunning() { return state().previewRunning; }

int putPreviewField(const Picture& field) { return state().previewSink ? state().previewSink(field) : 0; }

} // namespace detail
} // namespace hostsim

using namespace hostsim;

extern "C" {

int hostlogMessage(int level, int code, const char* source, int operatorId, const char* text) {
    LogLine line{level, code, source ? source : "", operatorId, text ? text : ""};
    // The echo must come before the push_back, which moves the strings out of the line.
    if (state().logEcho) {
        std::fprintf(state().logEcho, "%s\n", line.formatted().c_str());
        std::fflush(state().logEcho);
    }
    state().log.push_back(std::move(line));
    return 0;
}

int opChkAbort(void) {
    ++state().abortPolls;
    // Polling does not clear the request: each poll answers 1 until setAbort(false) or reset().
    return state().abort ? 1 : 0;
}

// One field of the operator's current state, rendered with the preview flag
// at the host's preview position and scale. A preview asked for while one
// runs fails.
int opPreview(int mode) {
    HostState& host = state();
    // Refused previews are counted and reported as well, since both happen before the check for a
    // target.
    ++host.previewCalls;
    if (detail::guiCallsWanted()) detail::reportCall("opPreview", {detail::numberArg(mode)});
    // The running check stops recursion when the target's own render asks for a preview.
    if (!host.previewTarget || host.previewRunning) return -1;
    ActionMessage message{};
    message.command = COMMAND_RENDER;
    message.flags = ACTION_FLAG_PREVIEW;
    message.fieldCount = host.previewFieldCount;
    message.fieldIndex = host.previewFieldIndex;
    message.scaleNumerator = host.previewNumerator;
    message.scaleDenominator = host.previewDenominator;
    // While this is set, opPutField hands fields to the preview sink and leaves fieldsPut
    // unchanged, so it has to enclose the whole call of the target.
    host.previewRunning = true;
    const int result = host.previewTarget(&message);
    state().previewRunning = false;
    // Only -1 counts as failure; a target result of 5, for instance, comes back as 0.
    return result == -1 ? -1 : 0;
}

int mainVersion(int which) {
    if (detail::guiCallsWanted()) detail::reportCall("mainVersion", {detail::numberArg(which)});
    // The argument is only reported; the answer is the same for every value of it.
    return state().version;
}

} // extern "C"
