// The library exports every host service under its C name, so that the
// operator libraries find them when they are loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Loads the host library at run time and looks up each listed service by its plain, unmangled
// name. The lookups go through the handle from the load, so a name that is present only in the
// test program does not count. A service compiled without C linkage would carry a mangled C++ name
// and be reported here.
TEST(HostExports, EveryServiceIsExportedWithCLinkage) {
    // RTLD_NOW binds undefined functions at load time, so one that cannot be resolved fails here
    // and not at its first call.
    void* library = dlopen(VYN_HOSTSIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // Stops the test on failure, as the lookups below need a valid handle.
    ASSERT_NE(library, nullptr) << dlerror();
    const char* const services[] = {
        "opGetField",
        "opPutField",
        "opPreview",
        "opChkAbort",
        "opAllocImage",
        "opFreeImage",
        "txGetOpImage",
        "txTileOpImagePrefs",
        "txAllocRequest",
        "txSetPrefs",
        "txSetTypes",
        "txRequest",
        "txGetStatus",
        "txGetPrefs",
        "txFreeRequest",
        "hostlogMessage",
        "mainGetSceneLengthFromID",
        "mainGetFieldFromSceneID",
        "mainSelectSceneRequester",
        "mainVersion",
        "hgGetDefaultMonitor",
        "hgGetFontHeightMonitor",
        "hgGetAddHeight",
        "hgGetGuiResource",
        "hgCreatePanel",
        "hgRemovePanel",
        "hgAddPopup",
        "hgAddTextButton",
        "hgAddPaletteButton",
        "hgAddSlider",
        "hgChangeElement",
        "hgEnableElement",
        "hgDisableElement",
        "hgMsgQReceive",
        "hgPointerBeep",
        "resLoadStrings",
        "resGetString",
        "resFreeStrings",
        "resLoadImages",
        "resGetImage",
        "resFreeImages",
        "hreqCreateRequest",
        "hreqDeleteRequest",
        "hreqPaletteRequest",
        "hreqArchivesRequest",
        "hreqFileRequest",
        "msgQCreate",
        "hostListInit",
        "hostListAppend",
        "hostListRelease",
    };
    // EXPECT lets the loop go on, so one run names every missing service.
    for (const char* name : services) EXPECT_NE(dlsym(library, name), nullptr) << name;
    dlclose(library);
}

} // namespace
