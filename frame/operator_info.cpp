// GetOperatorInfo: the operator's tag list and the reset of its settings.
#include <cstdint>

#include "frame/entry_points.h"
#include "frame/module_state.h"
#include "frame/settings.h"

namespace vyn::frame {
namespace {

constexpr uint16_t kActionCommand = 4;
constexpr uint16_t kScenePanelTitle = 110;
constexpr uint16_t kLightingPanelTitle = 180;
// The number under which runArchiveCommand also looks up its requester title.
constexpr uint16_t kArchiveTitle = 299;
constexpr uint16_t kSmoothingTitle = 190;
constexpr uint32_t kPanelActionValue = 2;
constexpr uintptr_t kTag13Value = 2;

// Serves object and function pointers alike. A tag holds only the address, so what it points to
// must outlive the call; the records therefore live in ModuleState.
template <typename T>
uintptr_t address(T* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Fills the records and the list; the smoothing choice (choice.current) is
// the host's and stays as it is.
void describeOperator(ModuleState& s) {
    const OperatorVariant& op = thisOperator();
    // Hands over the address of the live block, not a copy.
    s.settingsEntry = SettingsEntry{s.settings, op.settings.blockSize, 0};
    s.actionEntries[0] = ActionEntry{kActionCommand, kScenePanelTitle, kPanelActionValue};
    s.actionEntries[1] = ActionEntry{kActionCommand, kLightingPanelTitle, kPanelActionValue};
    s.actionEntries[2] = ActionEntry{kActionCommand, kArchiveTitle, op.archiveActionValue};
    // Set member by member, since assigning a whole ChoiceEntry would overwrite choice.current.
    s.choice.zero = 0;
    s.choice.titleString = kSmoothingTitle;
    s.choice.zero4 = 0;
    s.choice.choices = op.smoothingChoices.data();

    // Built locally, then copied into the state so that the returned pointer stays valid. The
    // entry of two zeros ends the list.
    const InfoTag tags[] = {
        {INFO_TAG(0), 0},
        {INFO_TAG(1), 0},
        {INFO_TAG(3), address(&OperatorAction)},
        {INFO_TAG(16), address(op.versionText)},
        {INFO_TAG(13), kTag13Value},
        {INFO_TAG(9), address(&s.settingsEntry)},
        {INFO_TAG(4), address(&s.actionEntries[0])},
        {INFO_TAG(5), address(&s.actionEntries[1])},
        {INFO_TAG(6), address(&s.choice)},
        {INFO_TAG(7), address(&s.actionEntries[2])},
        {0, 0},
    };
    // Adding a tag without enlarging ModuleState::tags stops the build here.
    static_assert(sizeof tags == sizeof s.tags);
    for (std::size_t i = 0; i < std::size(tags); ++i) s.tags[i] = tags[i];
}

} // namespace
} // namespace vyn::frame

extern "C" const InfoTag* GetOperatorInfo(void) {
    vyn::frame::ModuleState& state = vyn::frame::moduleState();
    vyn::frame::describeOperator(state);
    // Runs on every call, so words that have a default lose any edited value when the host asks
    // again.
    vyn::frame::writeDefaultSettings();
    return state.tags;
}
