// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "fixture/service_call.h"

// A platform that records every call instead of acting on it. The record
// lives in memory shared with child processes, so a run that ends the
// process can still be read back by its parent. The end of program records
// its call and then ends the process with AL as the status.

void clear_recording();
std::vector<ServiceCall> recorded_calls();
