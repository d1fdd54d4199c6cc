// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "provenance.h"
#include "recording.h"
#include "why_location.h"

// A value's road back through the run, as the recording's derivations give
// it: each node a location as the step that last wrote it left it, and what
// that step made it from.

// One input of a node's step, and where following it led.
struct WhyLink {
  Input input;
  bool address = false;               // it chose where the value went, not what it is
  std::optional<std::uint32_t> value; // a Read's location as the step read it
  std::optional<std::size_t> node;    // a Read followed: its writer's node
  bool opened = false;                // this link reached that node first: its parent
};

struct WhyNode {
  Location location;
  Writer writer;
  std::optional<std::uint32_t> value;     // as the writer left it
  const Derivation* derivation = nullptr; // none before the first step
  // The real BIOS's INT step whose call the writer is inside: the location
  // passed out of the call through it.
  std::optional<std::size_t> through_call;
  std::vector<WhyLink> links; // the value's inputs, then the address's
};

struct WhyChain {
  WhyQuestion question;
  std::vector<WhyNode> nodes; // nodes[0]: the location's own writer; the rest as reached
  std::size_t left_out = 0;   // Reads not followed once most_nodes were reached
};

// The values a chain shows by default, the nearest of each branch; and the
// most --why-all follows, which bounds its time and memory on any run.
inline constexpr std::size_t SHOWN_WHY_NODES = 60;
inline constexpr std::size_t MOST_WHY_NODES = 1'000'000;

struct WhyFollow {
  bool addresses = false; // follow the address's inputs too, not only the value's
  std::size_t most_nodes = SHOWN_WHY_NODES;
};

// What an image byte, the registers at the start and the rest of memory
// were set by before the first step.
Writer initial_writer(const Location& location, const Recording& recording, std::size_t image_size);

// The step that last wrote the location before the question's step (or
// before the run's end), or what set it before the first step.
Writer last_writer(const Recording& recording, const Location& location,
                   std::optional<std::size_t> before_step, std::size_t image_size);

// The derivation of a location a step wrote; none where the recording has
// none for it.
const Derivation* derivation_of(const Recording& recording, const Writer& writer,
                                const Location& location);

// The chain, nodes reached breadth first, so that a node budget keeps the
// nearest steps of every branch.
WhyChain follow_why(const Recording& recording, const std::vector<std::uint8_t>& image,
                    const WhyQuestion& question, const WhyFollow& follow = {});
