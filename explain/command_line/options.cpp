// Each option in one place; --option=VALUE and --option VALUE alike.
#include "options.h"

#include <cstring>

#include "cpu/baseline_build.h"
#include "explain/words/printable.h"

namespace {

// The value of an option that takes one: after '=', or the next argument.
bool value_of(const char* option, int argc, char** argv, int& i, std::string& value,
              std::string& error) {
  // The option may come as --output=FILE in one argument or as --output FILE in two. Only the
  // second form moves i, so the loop in parse_options does not read the value again as an option.
  const size_t length = strlen(option);
  // Whatever follows the first '=' is the value, even nothing: --output= gives an empty string and
  // still returns true, which parse_options then refuses for that option.
  if (strncmp(argv[i], option, length) == 0 && argv[i][length] == '=') {
    value = argv[i] + length + 1;
    return true;
  }
  if (i + 1 >= argc) {
    error = std::string(option) + " needs a value";
    return false;
  }
  // The next argument is taken whatever it looks like, so --output --json names a file called
  // --json.
  value = argv[++i];
  return true;
}

// Matches the whole name, alone or before '=': --format and --format=json match, --formats does
// not. Reading argument[length] stays within the string, since the comparison before it has shown
// that the argument is at least that long.
bool is_option(const char* argument, const char* option) {
  const size_t length = strlen(option);
  return strncmp(argument, option, length) == 0 &&
         (argument[length] == '\0' || argument[length] == '=');
}

struct format_name {
  const char* name;
  output_format format;
};
const format_name format_names[] = {{"text", output_format::text},
                                    {"json", output_format::json},
                                    {"prometheus", output_format::prometheus},
                                    {"nfd", output_format::nfd},
                                    {"env", output_format::env}};

// --json and --format json alike; two that differ are refused.
bool set_format(options& parsed, bool& chosen, output_format format, const std::string& option,
                std::string& error) {
  // The format starts out as text, so parsed.format alone cannot tell a default from a choice;
  // chosen does. --json --format json passes, --format text --json is refused.
  if (chosen && parsed.format != format) {
    error = option + " does not go with the format chosen before it";
    return false;
  }
  chosen = true;
  parsed.format = format;
  return true;
}

// machine is the mode options starts with, so it doubles as "none chosen yet". The same mode twice
// is accepted, two different ones are not: --run --list fails at --list.
bool set_mode(options& parsed, explain_mode mode, const char* option, std::string& error) {
  if (parsed.mode != explain_mode::machine && parsed.mode != mode) {
    error = std::string(option) + " does not go with the option before it";
    return false;
  }
  parsed.mode = mode;
  return true;
}

}  // namespace

bool parse_options(int argc, char** argv, options& parsed, std::string& error) {
  // Starts from the defaults, so nothing the caller left in parsed survives. On a false return
  // parsed may be half filled.
  parsed = options();
  bool required = false;
  bool format_chosen = false;
  // expiry_seconds has a default, so its value cannot show whether --expiry was given; the check
  // after the loop needs to know.
  bool expiry_given = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    std::string value;
    if (strcmp(argument, "--json") == 0) {
      if (!set_format(parsed, format_chosen, output_format::json, "--json", error)) {
        return false;
      }
    } else if (is_option(argument, "--format")) {
      if (!value_of("--format", argc, argv, i, value, error)) {
        return false;
      }
      const format_name* found = nullptr;
      for (const format_name& each : format_names) {
        // Runs through the whole table without stopping; as its names are distinct, at most one
        // row is ever found.
        found = value == each.name ? &each : found;
      }
      if (found == nullptr) {
        error = "unknown format " + quoted_in_part(value) +
                " (--format takes text, json, prometheus, nfd or env)";
        return false;
      }
      if (!set_format(parsed, format_chosen, found->format, "--format " + value, error)) {
        return false;
      }
    } else if (is_option(argument, "--expiry")) {
      if (!value_of("--expiry", argc, argv, i, value, error)) {
        return false;
      }
      if (!parse_duration(value, parsed.expiry_seconds)) {
        error = "--expiry takes a duration such as 72h or 3d, not " + quoted_in_part(value);
        return false;
      }
      expiry_given = true;
    } else if (strcmp(argument, "--all") == 0) {
      parsed.all = true;
    } else if (is_option(argument, "--require")) {
      // A second --require is refused even when it repeats the first, because parse_need starts
      // its result afresh and would drop what the first one asked.
      if (required) {
        error = "--require takes one level or list of features";
        return false;
      }
      required = true;
      if (!value_of("--require", argc, argv, i, value, error)) {
        // Replaces the message value_of has just set with the one a repeated option gets.
        error = "--require takes one level or list of features";
        return false;
      }
      if (!parse_need(value.c_str(), parsed.asked, error)) {
        return false;
      }
    } else if (is_option(argument, "--binary")) {
      // The mode is settled before the value is read, so a clash such as --run --binary FILE is
      // reported as a clash, and value_of does not run.
      if (!set_mode(parsed, explain_mode::binary, "--binary", error) ||
          !value_of("--binary", argc, argv, i, parsed.binary, error)) {
        return false;
      }
    } else if (is_option(argument, "--output")) {
      if (!value_of("--output", argc, argv, i, parsed.output, error)) {
        return false;
      }
      if (parsed.output.empty()) {
        error = "--output needs a file";
        return false;
      }
    } else if (strcmp(argument, "--run") == 0) {
      if (!set_mode(parsed, explain_mode::run, "--run", error)) {
        return false;
      }
    } else if (is_option(argument, "--as")) {
      if (!set_mode(parsed, explain_mode::as, "--as", error) ||
          !value_of("--as", argc, argv, i, parsed.target, error)) {
        return false;
      }
    } else if (is_option(argument, "--writable")) {
      if (!value_of("--writable", argc, argv, i, value, error)) {
        return false;
      }
      // Gathers one folder for each time the option is given, in order, where most other options
      // keep only the last value.
      parsed.writable.push_back(value);
    } else if (strcmp(argument, "--") == 0 &&
               (parsed.mode == explain_mode::run || parsed.mode == explain_mode::as)) {
      // Everything after -- belongs to the command, even what looks like an option here. For
      // avx_explain --run -- ls -l, i is 2 and the command becomes ls and -l. With -- as the last
      // argument both ends of the range are argv + argc, which gives an empty command. Without
      // --run or --as before it, -- falls through to the unknown options.
      parsed.command.assign(argv + i + 1, argv + argc);
      if (parsed.command.empty()) {
        error = parsed.mode == explain_mode::run ? "--run needs a program after --"
                                                 : "--as needs a command after --";
        return false;
      }
      break;
    } else if (strcmp(argument, "--list") == 0) {
      if (!set_mode(parsed, explain_mode::list, "--list", error)) {
        return false;
      }
    } else if (strcmp(argument, "--help") == 0) {
      // Sets the mode directly and returns at once, past set_mode, the arguments still to come and
      // the checks below. An error in an earlier argument has already ended the parse.
      parsed.mode = explain_mode::help;
      return true;
    } else if (strcmp(argument, "--version") == 0) {
      parsed.mode = explain_mode::version;
      return true;
    } else {
      error = "unknown option " + quoted_in_part(argument) + " (avx_explain --help lists them)";
      return false;
    }
  }
  // The checks from here on wait for the end of the loop, because options may come in any order
  // and only now are mode and format final. An empty command here means that -- was never met; one
  // with nothing after it has already failed above.
  if (parsed.mode == explain_mode::run && parsed.command.empty()) {
    error = "--run needs -- and a program after it";
    return false;
  }
  if (parsed.mode == explain_mode::as && parsed.command.empty()) {
    error = "--as needs -- and a command after it";
    return false;
  }
  if (!parsed.writable.empty() && parsed.mode != explain_mode::as) {
    error = "--writable is for --as, whose command writes only where it is allowed to";
    return false;
  }
  if (required && parsed.mode == explain_mode::as) {
    error = "--require asks of this machine; --as runs a command as TARGET would";
    return false;
  }
  if (required && (parsed.mode == explain_mode::binary || parsed.mode == explain_mode::run)) {
    error = "--require asks of this machine; --binary and --run ask what a program needs";
    return false;
  }
  if (parsed.all && parsed.format != output_format::text) {
    error = "--all is for the text; the other formats have every feature";
    return false;
  }
  if (expiry_given && parsed.format != output_format::nfd) {
    error = "--expiry is for --format nfd, whose labels expire";
    return false;
  }
  // These three formats go with the machine mode alone; text and json go with each mode.
  const bool of_the_machine = parsed.format == output_format::prometheus ||
                              parsed.format == output_format::nfd ||
                              parsed.format == output_format::env;
  if (of_the_machine && parsed.mode != explain_mode::machine) {
    error =
        "--format prometheus, nfd and env describe this machine; --binary, --run, --as and "
        "--list take text or json";
    return false;
  }
  return true;
}

// Writes seconds only on success, so a refused text leaves the caller's value alone. "3d" gives a
// count of 3 and a unit of 86400, so 259200.
bool parse_duration(const std::string& text, long& seconds) {
  // Up to ten years, which no expiry needs, keeps the product in range.
  constexpr long longest = 10L * 366 * 24 * 3600;
  // The shortest duration is one digit and its unit. The last character is read as the unit next,
  // so an empty text has to be turned away first.
  if (text.size() < 2 || text.size() > 12) {
    return false;
  }
  long unit = 0;
  switch (text.back()) {
    case 's':
      unit = 1;
      break;
    case 'm':
      unit = 60;
      break;
    case 'h':
      unit = 3600;
      break;
    case 'd':
      unit = 24L * 3600;
      break;
    default:
      return false;
  }
  long count = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    count = count * 10 + (text[i] - '0');
    // Tested after each digit, so the count stops growing as soon as it passes longest, 316224000.
    if (count > longest) {
      return false;
    }
  }
  // Dividing the limit checks the product before it is formed. For days the limit is 316224000 /
  // 86400 = 3660, so 3660d passes and 3661d is refused, as is a count of zero.
  if (count == 0 || count > longest / unit) {
    return false;
  }
  seconds = count * unit;
  return true;
}
