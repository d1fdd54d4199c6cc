// SPDX-License-Identifier: MIT
#include "options.h"

#include "trace_error.h"

namespace {

Processor processor_named(const std::string& name) {
  for (const Processor processor : CPU_CHOICES) {
    if (name == cpu_option_name(processor)) {
      return processor;
    }
  }
  throw TraceError("--cpu takes 8086, 286, 386 or v86, not '" + name + "'");
}

} // namespace

std::string cpu_option_name(Processor processor) {
  switch (processor) {
  case Processor::I8086:
    return "8086";
  case Processor::I80286:
    return "286";
  case Processor::I80386:
    return "386";
  case Processor::I80386Virtual8086:
    return "v86";
  }
  return "";
}

Options parse_options(const std::vector<std::string>& arguments, const BuildInfo& defaults) {
  Options options;
  options.build = defaults;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) {
        throw TraceError(argument + " needs a value");
      }
      return arguments[++i];
    };
    if (argument == "--cpu") {
      options.choice.processor = processor_named(value());
    } else if (argument == "--careless-bios") {
      // The same as --bios careless: the last BIOS named is the one.
      options.choice.careless_bios = true;
      options.choice.real_bios = false;
    } else if (argument == "--bios") {
      const std::string& bios = value();
      if (bios != "model" && bios != "careless" && bios != "real") {
        throw TraceError("--bios is model, careless or real, not " + bios);
      }
      options.choice.careless_bios = bios == "careless";
      options.choice.real_bios = bios == "real";
    } else if (argument == "--instructions") {
      options.every_instruction = true;
    } else if (argument == "--wide") {
      options.wide = true;
    } else if (argument == "--json") {
      options.json = value();
      if (options.json.empty()) {
        throw TraceError("--json needs a file name, not an empty one");
      }
    } else if (argument == "--bios-json") {
      options.bios_json = value();
      if (options.bios_json.empty()) {
        throw TraceError("--bios-json needs a file name, not an empty one");
      }
    } else if (argument == "--map") {
      options.build.map = value();
    } else if (argument == "--linked") {
      options.build.linked = value();
    } else if (argument == "--sources") {
      options.build.source_root = value();
    } else if (argument == "--lines") {
      options.build.objects = value(); // the objects' folder, or one of the objects in it
    } else if (argument.starts_with("-") && argument != "-") {
      throw TraceError("unknown option " + argument);
    } else if (options.image.empty()) {
      options.image = argument;
    } else {
      throw TraceError("one image at a time: " + options.image + " and " + argument);
    }
  }
  if (options.image.empty()) {
    throw TraceError(std::string("no image given; ") + USAGE);
  }
  if (!options.bios_json.empty() && (options.json.empty() || !options.choice.real_bios)) {
    throw TraceError("--bios-json writes the BIOS's part beside --json FILE, of a run on "
                     "--bios real");
  }
  return options;
}
