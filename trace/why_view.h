// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "program_code.h"
#include "recording.h"
#include "why_query.h"

// A chain as the terminal prints it: the question, then each value with the
// step that wrote it (its instruction, CS:IP, routine or label and source
// line) and what that step made it from, each input numbered and below it.
// A value made from one other reads straight down; where it was made from
// more, each is indented under it. Every line within width, a cut marked by
// "...".
void print_why(std::ostream& out, const ProgramCode& program, const Recording& recording,
               const WhyChain& chain, std::size_t width);
