// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "access_facts.h"
#include "last_writers.h"
#include "step_facts.h"

struct MemoryRead;
struct MemoryWrite;
struct ServiceRecord;

// One step as its derivations need it, the program's or the BIOS's.
struct DerivedStep {
  const InstructionFacts& instruction;
  const Operation& operation;
  const AccessFacts& access;
  std::span<const std::uint8_t> bytes;
  const CpuState& before;
  const CpuState& after;
  const std::vector<MemoryRead>& reads;
  const std::vector<MemoryWrite>& writes;
  const StepFacts& facts;
};

// Each location the step wrote, its registers and flags as its access facts
// give them and its bytes as it wrote them, with what it made each from:
// every input the location as it stood before the step, with its writer.
std::vector<Derivation> step_derivations(const DerivedStep& step, const LastWriters& writers);

// What the model BIOS or DOS made in an INT step, which runs no code of the
// PC's: the teletype's character from AL, its cursor from itself, the
// careless BIOS's registers and junk as its constants.
std::vector<Derivation> model_call_derivations(const DerivedStep& step, const ServiceRecord& call,
                                               const LastWriters& writers);
