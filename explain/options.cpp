// Each option in one place; --option=VALUE and --option VALUE alike.
#include "options.h"

#include <cstring>

#include "cpu/baseline_build.h"
#include "printable.h"

namespace {

// The value of an option that takes one: after '=', or the next argument.
bool value_of(const char* option, int argc, char** argv, int& i, std::string& value,
              std::string& error) {
  // On the separate form i moves on to the value, so the caller's loop does not read it again as
  // an option.
  const size_t length = strlen(option);
  if (strncmp(argv[i], option, length) == 0 && argv[i][length] == '=') {
    value = argv[i] + length + 1;
    return true;
  }
  if (i + 1 >= argc) {
    error = std::string(option) + " needs a value";
    return false;
  }
  // Taken whatever it looks like: "--output --json" names a file called --json.
  value = argv[++i];
  return true;
}

// The name must end or meet '=' right after the match, so "--requires" is not taken for --require.
bool is_option(const char* argument, const char* option) {
  const size_t length = strlen(option);
  return strncmp(argument, option, length) == 0 &&
         (argument[length] == '\0' || argument[length] == '=');
}

bool set_mode(options& parsed, explain_mode mode, const char* option, std::string& error) {
  // machine is the default and stands for no mode chosen yet. Repeating a mode is accepted, but
  // "--run --list" fails.
  if (parsed.mode != explain_mode::machine && parsed.mode != mode) {
    error = std::string(option) + " does not go with the option before it";
    return false;
  }
  parsed.mode = mode;
  return true;
}

}  // namespace

bool parse_options(int argc, char** argv, options& parsed, std::string& error) {
  // Drops whatever the caller's object held, so the defaults apply to options that are not given.
  parsed = options();
  bool required = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    std::string value;
    if (strcmp(argument, "--json") == 0) {
      parsed.json = true;
    } else if (strcmp(argument, "--all") == 0) {
      parsed.all = true;
    } else if (is_option(argument, "--require")) {
      if (required) {
        error = "--require takes one level or list of features";
        return false;
      }
      required = true;
      if (!value_of("--require", argc, argv, i, value, error)) {
        // Replaces the message value_of has just set.
        error = "--require takes one level or list of features";
        return false;
      }
      if (!parse_need(value.c_str(), parsed.asked, error)) {
        return false;
      }
    } else if (is_option(argument, "--binary")) {
      if (!set_mode(parsed, explain_mode::binary, "--binary", error) ||
          !value_of("--binary", argc, argv, i, parsed.binary, error)) {
        return false;
      }
    } else if (is_option(argument, "--output")) {
      if (!value_of("--output", argc, argv, i, parsed.output, error)) {
        return false;
      }
      // "--output=" gives an empty value. It must be refused here, since main takes an empty name
      // to mean no --output at all.
      if (parsed.output.empty()) {
        error = "--output needs a file";
        return false;
      }
    } else if (strcmp(argument, "--run") == 0) {
      if (!set_mode(parsed, explain_mode::run, "--run", error)) {
        return false;
      }
    } else if (strcmp(argument, "--") == 0 && parsed.mode == explain_mode::run) {
      // The rest belongs to the program, so parsing stops here: in "--run -- prog --json" the
      // --json is the program's. Before --run, a "--" is an unknown option.
      parsed.command.assign(argv + i + 1, argv + argc);
      if (parsed.command.empty()) {
        error = "--run needs a program after --";
        return false;
      }
      break;
    } else if (strcmp(argument, "--list") == 0) {
      if (!set_mode(parsed, explain_mode::list, "--list", error)) {
        return false;
      }
    } else if (strcmp(argument, "--help") == 0) {
      // Overrides any mode and returns at once, skipping the checks at the end, so "--run --help"
      // works. A mistake earlier on the line is still reported first.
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
  // Catches --run with no "--", where the loop ends without filling command.
  if (parsed.mode == explain_mode::run && parsed.command.empty()) {
    error = "--run needs -- and a program after it";
    return false;
  }
  // Conflicts are checked after the loop, so the order of the options on the line does not matter.
  if (required && (parsed.mode == explain_mode::binary || parsed.mode == explain_mode::run)) {
    error = "--require asks of this machine; --binary and --run ask what a program needs";
    return false;
  }
  if (parsed.json && parsed.all) {
    error = "--all is for the text; --json has every feature";
    return false;
  }
  return true;
}
