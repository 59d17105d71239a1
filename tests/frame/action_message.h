// action_message.h - the messages the tests send to OperatorAction, built
// from the fields that matter to each: message({.command = COMMAND_RENDER,
// .fieldCount = 10}). Every other byte of the record is 0.
#pragma once

#include <cstdint>

#include "host/operator.h"

namespace vyn::testing {

struct MessageFields {
    uint16_t command = 0;
    uint16_t subCommand = 0;
    uint8_t flags = 0;
    uint32_t fieldCount = 0;
    uint32_t fieldIndex = 0;
    int16_t scaleNumerator = 0;
    int16_t scaleDenominator = 0;
};

inline ActionMessage message(const MessageFields& f) {
    ActionMessage m{};
    m.command = f.command;
    m.subCommand = f.subCommand;
    m.flags = f.flags;
    m.fieldCount = f.fieldCount;
    m.fieldIndex = f.fieldIndex;
    m.scaleNumerator = f.scaleNumerator;
    m.scaleDenominator = f.scaleDenominator;
    return m;
}

} // namespace vyn::testing
