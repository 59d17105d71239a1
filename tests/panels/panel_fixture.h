// panel_fixture.h - an operator with the scripted GUI driver attached: the
// panel commands as the host sends them, and the checks every panel run must
// pass (nothing of the host's left open, no misuse of its services).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "hostsim/gui.h"
#include "tests/frame/operator_harness.h"

namespace vyn::testing {

class PanelTest : public OperatorTest {
protected:
    void SetUp() override {
        OperatorTest::SetUp();
        hostsim::setGuiDriver(&gui);
    }
    void TearDown() override {
        EXPECT_EQ(hostsim::openWindows(), 0);
        EXPECT_EQ(hostsim::livePanels(), 0);
        EXPECT_EQ(hostsim::liveResourceTables(), 0);
        EXPECT_EQ(hostsim::liveTextureRequests(), 0);
        EXPECT_EQ(hostsim::faults(), 0) << (hostsim::faultMessages().empty() ? "" : hostsim::faultMessages()[0]);
        hostsim::setGuiDriver(nullptr);
        OperatorTest::TearDown();
    }

    int scenePanel() { return command(COMMAND_ACTION, 0); }
    int lightingPanel() { return command(COMMAND_ACTION, 1); }
    int archive() { return command(COMMAND_ACTION, 3); }

    std::vector<unsigned char> block() const {
        const auto* begin = state().settings;
        return {begin, begin + op().settings.blockSize};
    }
    void setBlock(const std::vector<unsigned char>& bytes) {
        std::memcpy(state().settings, bytes.data(), op().settings.blockSize);
    }
    // Every byte of the block set to a value no panel would choose.
    std::vector<unsigned char> patternBlock(int seed) const {
        std::vector<unsigned char> bytes(op().settings.blockSize);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + seed * 11 + 5);
        return bytes;
    }

    bool calledAny(const std::string& name) const { return !gui.callsNamed(name).empty(); }

    hostsim::ScriptedGuiDriver gui;
};

} // namespace vyn::testing
