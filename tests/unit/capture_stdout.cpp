/*
 * Points the standard output descriptor at a scratch file while a body runs, then restores it and
 * returns the file's text.
 */
#include "capture_stdout.h"

#include <unistd.h>

#include <cstdio>

#include "test_environment.h"

std::string capture_stdout(const std::function<void()>& body) {
  fflush(stdout);
  FILE* sink = open_scratch_file();
  if (sink == nullptr) {
    return "<no scratch file>";
  }
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(sink), STDOUT_FILENO);
  body();
  // Text still buffered here would otherwise reach the restored descriptor, not the sink.
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);

  std::string text;
  rewind(sink);
  char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, sink)) > 0) {
    text.append(chunk, got);
  }
  fclose(sink);
  return text;
}
