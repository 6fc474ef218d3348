// avx_explain's command line: what each combination of options chooses,
// and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explain/command_line/options.h"

namespace {

// Puts the program name at index 0, where argv carries it, then hands over pointers into the
// strings themselves. The words come by value so that each has a writable buffer that lives until
// the parse returns. The insert must stay ahead of the loop, since growing the vector afterwards
// could move the strings and leave the pointers dangling.
bool parsed(std::vector<std::string> words, options& chosen, std::string& error) {
  words.insert(words.begin(), "avx_explain");
  std::vector<char*> argv;
  argv.reserve(words.size());
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  return parse_options(static_cast<int>(argv.size()), argv.data(), chosen, error);
}

TEST(FormatOptions, WhatEachCommandLineChooses) {
  const struct {
    std::vector<std::string> words;
    bool taken;
    output_format format;
    // In seconds, whatever unit the row's words use: 72h is 72 * 3600 = 259200 and 90m is 90 * 60
    // = 5400. Rows without --expiry expect the default even when the format is not nfd. Refused
    // rows hold 0 here, which is not compared.
    long expiry;
    const char* error;  // words the refusal must hold
  } cases[] = {
      {{}, true, output_format::text, default_expiry_seconds, ""},
      {{"--json"}, true, output_format::json, default_expiry_seconds, ""},
      {{"--format", "json", "--json"}, true, output_format::json, default_expiry_seconds, ""},
      {{"--format=prometheus"}, true, output_format::prometheus, default_expiry_seconds, ""},
      {{"--format", "env", "--require", "v3"},
       true,
       output_format::env,
       default_expiry_seconds,
       ""},
      {{"--format", "nfd", "--expiry", "72h"}, true, output_format::nfd, 72L * 3600, ""},
      {{"--format", "nfd", "--expiry=2d"}, true, output_format::nfd, 2L * 86400, ""},
      {{"--format", "nfd", "--expiry", "90m"}, true, output_format::nfd, 90L * 60, ""},
      {{"--format", "yaml"}, false, output_format::text, 0, "unknown format 'yaml'"},
      {{"--format"}, false, output_format::text, 0, "--format needs a value"},
      {{"--json", "--format", "env"}, false, output_format::text, 0, "does not go with"},
      {{"--format", "prometheus", "--all"}, false, output_format::text, 0, "--all is for the text"},
      {{"--expiry", "3d"}, false, output_format::text, 0, "--expiry is for --format nfd"},
      {{"--format", "nfd", "--expiry", "0h"}, false, output_format::text, 0, "a duration"},
      {{"--format", "nfd", "--expiry", "3"}, false, output_format::text, 0, "a duration"},
      {{"--format", "nfd", "--expiry", "-3d"}, false, output_format::text, 0, "a duration"},
      {{"--format", "nfd", "--expiry", "3w"}, false, output_format::text, 0, "a duration"},
      {{"--format", "nfd", "--expiry", "99999999999d"},
       false,
       output_format::text,
       0,
       "a duration"},
      {{"--format", "env", "--binary", "x"},
       false,
       output_format::text,
       0,
       "describe this machine"},
  };
  for (const auto& entry : cases) {
    std::string shown;
    for (const std::string& word : entry.words) {
      shown += word + " ";
    }
    SCOPED_TRACE(shown);
    options chosen;
    std::string error;
    // An assertion, so the first row with the wrong verdict ends the whole test, while the
    // expectations below let later rows run.
    ASSERT_EQ(parsed(entry.words, chosen, error), entry.taken) << error;
    if (entry.taken) {
      EXPECT_EQ(chosen.format, entry.format);
      EXPECT_EQ(chosen.expiry_seconds, entry.expiry);
    } else {
      // Looks for a fragment only, so the rest of the message can be reworded without touching the
      // table.
      EXPECT_NE(error.find(entry.error), std::string::npos) << error;
    }
  }
}

}  // namespace
