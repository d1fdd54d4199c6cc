// SPDX-License-Identifier: MIT
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>

#include "trace_error.h"

namespace {

// The names --cpu knows, joined: "8086|286|386|v86", "8086, 286, 386 or v86".
std::string cpu_names(const char* between, const char* before_last) {
  std::string names;
  for (std::size_t i = 0; i < PROCESSORS.size(); ++i) {
    names += (i == 0 ? "" : i + 1 == PROCESSORS.size() ? before_last : between);
    names += PROCESSORS[i].option;
  }
  return names;
}

Processor processor_named(const std::string& name) {
  for (const ProcessorNames& names : PROCESSORS) {
    if (name == names.option) {
      return names.processor;
    }
  }
  throw TraceError("--cpu takes " + cpu_names(", ", " or ") + ", not '" + name + "'");
}

// A row or column in decimal digits, no sign, blank or leading zero,
// within [0, last]; none otherwise.
std::optional<int> place_named(const std::string& text, int last) {
  constexpr std::size_t MOST_DIGITS = 2;
  if (text.empty() || text.size() > MOST_DIGITS || (text.size() > 1 && text[0] == '0') ||
      !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int value = std::stoi(text);
  return value <= last ? std::optional<int>(value) : std::nullopt;
}

constexpr int LAST_ROW = TeletypeScreen::ROWS - 1;
constexpr int LAST_COLUMN = TeletypeScreen::COLUMNS - 1;

void start_at(RunChoice& choice, int row, int column) {
  choice.start_row = row;
  choice.start_column = column;
}

std::string file_named(const std::string& option, const std::string& name) {
  if (name.empty()) {
    throw TraceError(option + " needs a file name, not an empty one");
  }
  return name;
}

// Each option as -h shows it and what it sets. A value is checked as it is
// read, so the first wrong argument is the one refused, and of options
// that set the same thing the last given wins. Descriptions keep -h within
// 80 columns.
void add_options(CLI::App& app, Options& options) {
  app.add_option_function<std::string>(
         "--cpu",
         [&](const std::string& name) { options.choice.processor = processor_named(name); },
         "the processor the run is recorded on\n(default 8086; v86: a 386 in virtual-8086 mode)")
      ->type_name(cpu_names("|", "|"));
  app.add_option_function<std::string>(
         "--bios",
         [&](const std::string& bios) {
           if (bios != "model" && bios != "careless" && bios != "real") {
             throw TraceError("--bios is model, careless or real, not " + bios);
           }
           options.choice.careless_bios = bios == "careless";
           options.choice.real_bios = bios == "real";
         },
         "the BIOS the program calls: the model (default),\nthe model that changes registers "
         "in its calls,\nor the open 8088 BIOS's own code")
      ->type_name("model|careless|real");
  app.add_flag_callback(
      "--careless-bios",
      [&] {
        options.choice.careless_bios = true;
        options.choice.real_bios = false;
      },
      "the same as --bios careless");
  app.add_option_function<std::string>(
         "--start-row",
         [&](const std::string& text) {
           const std::optional<int> row = place_named(text, LAST_ROW);
           if (!row) {
             throw TraceError("--start-row takes a row from 0 to " + std::to_string(LAST_ROW) +
                              ", not '" + text + "'");
           }
           start_at(options.choice, *row, 0);
         },
         "the row the cursor starts on, below earlier lines\n(default 0: a blank screen)")
      ->type_name("ROW");
  app.add_option_function<std::string>(
         "--cursor",
         [&](const std::string& text) {
           const std::size_t comma = text.find(',');
           const std::optional<int> row = comma == std::string::npos
                                              ? std::nullopt
                                              : place_named(text.substr(0, comma), LAST_ROW);
           const std::optional<int> column =
               row ? place_named(text.substr(comma + 1), LAST_COLUMN) : std::nullopt;
           if (!column) {
             throw TraceError("--cursor takes ROW,COL, a row from 0 to " +
                              std::to_string(LAST_ROW) + " and a column from 0 to " +
                              std::to_string(LAST_COLUMN) + ", not '" + text + "'");
           }
           start_at(options.choice, *row, *column);
         },
         "where the cursor starts: --start-row ROW, at COL;\nof the two, the last given wins")
      ->type_name("ROW,COL");
  app.add_flag("--instructions", options.every_instruction,
               "a line per instruction, not a line per call");
  app.add_flag("--wide", options.wide, "the view's columns whole, past 80");
  app.add_option_function<std::string>(
         "--json", [&](const std::string& name) { options.json = file_named("--json", name); },
         "write the recording to FILE as JSON, for the\nweb page's step view, in place of the "
         "lines")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--bios-json",
         [&](const std::string& name) { options.bios_json = file_named("--bios-json", name); },
         "with --bios real and --json: write the BIOS's\npart of the recording to FILE")
      ->type_name("FILE");
  app.add_option("--map", options.build.map, "the image's map from wlink")->type_name("FILE");
  app.add_option("--lines", options.build.objects,
                 "the objects' folder, or an object in it: their\nline numbers name each "
                 "instruction's line")
      ->type_name("FILE-OR-DIR");
  app.add_option("--linked", options.build.linked, "the image as the link wrote it")
      ->type_name("FILE");
  app.add_option("--sources", options.build.source_root, "the source tree the objects name")
      ->type_name("DIR");
  app.add_option("IMAGE", options.image, "the .COM image to run, as its build linked it")
      ->type_name("");
  for (CLI::Option* option : app.get_options()) {
    if (!option->get_positional() && option != app.get_help_ptr() &&
        option != app.get_version_ptr()) {
      option->trigger_on_parse();
    }
  }
}

constexpr const char* ABOUT =
    "Runs a .COM image on the emulated PC and records each instruction beside\n"
    "the source line that made it: printed as a line per BIOS or DOS call, or\n"
    "written as JSON for the web page's step view.";

constexpr const char* DEFAULTS =
    "--map, --lines, --linked and --sources default to the build this recorder\n"
    "was built in. An error is one line on standard error, and the status 1.";

// The usage line, from the options themselves.
std::string usage(const CLI::App& app) {
  std::string line = "usage: alphamsg-trace";
  std::string positionals;
  for (const CLI::Option* option : app.get_options()) {
    if (option == app.get_help_ptr() || option == app.get_version_ptr()) {
      continue;
    }
    if (option->get_positional()) {
      positionals += " " + option->get_name();
      continue;
    }
    line += " [" + option->get_name();
    if (!option->get_type_name().empty()) {
      line += " " + option->get_type_name();
    }
    line += "]";
  }
  return line + positionals;
}

// -h's usage line is short: the options follow it.
class Help : public CLI::Formatter {
public:
  std::string make_usage(const CLI::App* /*app*/, std::string name) const override {
    return "\nusage: " + name + " [OPTIONS] IMAGE\n";
  }
};

void describe_recorder(CLI::App& app, Options& options) {
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", "alphamsg-trace " ALPHAMSG_VERSION,
                       "print the version and exit");
  app.footer(DEFAULTS);
  app.formatter(std::make_shared<Help>());
  app.get_formatter()->column_width(28);
  // Unknown options and a second image are refused below, in the
  // recorder's own words.
  app.allow_extras();
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  add_options(app, options);
}

} // namespace

Options parse_options(const std::vector<std::string>& arguments, const BuildInfo& defaults) {
  Options options;
  options.build = defaults;
  CLI::App app(ABOUT, "alphamsg-trace");
  describe_recorder(app, options);
  try {
    // CLI11 reads the arguments from the last.
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
  } catch (const CLI::CallForHelp&) {
    options.reply = app.help();
    return options;
  } catch (const CLI::CallForVersion& version) {
    options.reply = std::string(version.what()) + "\n";
    return options;
  } catch (const CLI::ArgumentMismatch&) {
    // Only an option that ends the arguments is left without its value.
    const std::string& last = arguments.back();
    throw TraceError(last.substr(0, last.find('=')) + " needs a value");
  } catch (const CLI::ParseError& error) {
    throw TraceError(error.what());
  }
  for (const std::string& extra : app.remaining()) {
    if (extra.starts_with("-") && extra != "-") {
      throw TraceError("unknown option " + extra);
    }
    throw TraceError("one image at a time: " + options.image + " and " + extra);
  }
  if (options.image.starts_with("-") && options.image != "-") {
    throw TraceError("unknown option " + options.image);
  }
  if (options.image.empty()) {
    throw TraceError("no image given; " + usage(app));
  }
  if (!options.bios_json.empty() && (options.json.empty() || !options.choice.real_bios)) {
    throw TraceError("--bios-json writes the BIOS's part beside --json FILE, of a run on "
                     "--bios real");
  }
  return options;
}
