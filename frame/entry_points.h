// entry_points.h - the three functions every operator library exports.
//
// The libraries are built with hidden visibility; these are marked visible
// and the version script of ops/ lets exactly them through.
#pragma once

#include "host/operator.h"

#define VYN_EXPORT __attribute__((visibility("default")))

extern "C" {
VYN_EXPORT const InfoTag* GetOperatorInfo(void);
VYN_EXPORT int OperatorAction(const ActionMessage* message);
VYN_EXPORT char* strupr(char* text);
}
