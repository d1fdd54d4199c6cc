// SPDX-License-Identifier: MIT
#pragma once

#include <ostream>

#include "program_code.h"
#include "recording.h"

// The run as a terminal shows it: one line per BIOS or DOS call, or with
// every_instruction one per instruction in DEBUG's columns; then what each
// source line cost.
void print_run(std::ostream& out, const ProgramCode& program, const Recording& recording,
               bool every_instruction);

// The chain of routines running at each step, outermost first, as the
// calls and returns so far have made it.
std::vector<std::vector<std::size_t>> routine_chains(const ProgramCode& program,
                                                     const Recording& recording);
