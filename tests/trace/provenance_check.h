// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "recorded_fixture.h"

// Every step of the run, the program's and the BIOS's: each register part,
// flag and byte it changed is among its instruction's declared writes and
// its derivations' written locations, and each byte it read among its
// derivations' inputs, which name only what the instruction reads. An INT
// a BIOS or DOS answered is held to its derivations alone. Each failure
// names the step.
void expect_true_access(const Recorded& recorded);

// Every input of every derivation names the writer that last wrote its
// location, replayed in the order the run ran, and what stood before the
// first step only where no step wrote it: the image's bytes, the loader's
// registers and segment, the BIOS's set-up. So every chain ends at a
// constant, a port or one of those, never at an unknown.
void expect_known_chains(const Recorded& recorded);

// A location's name in a failure: "AL", "ZF", "B8000h".
std::string shown(const Location& location);
