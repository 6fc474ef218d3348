// The machine's answer where operators look: node_exporter's textfile
// collector (--format prometheus), node-feature-discovery's local source
// (--format nfd) and a shell's or a CI job's environment (--format env).
// Each is made whole as a text, then printed a line at a time; the names in
// them are the formats' interface, documented in avx_explain(1).
#pragma once

#include <ctime>
#include <string>

#include "explain/judgement/answer.h"

// The highest level the loader accepts here (levels[].supported), 0 for none.
int highest_supported_level(const explain_answer& answer);

// The Prometheus text exposition format: HELP and TYPE before each gauge,
// no timestamps; features labelled by their /proc/cpuinfo flag.
std::string prometheus_text(const explain_answer& answer);

// Lines of name=value that follow Kubernetes' label rules, after NFD's
// expiry directive: the labels go when now + expiry_seconds has passed
// without the file being rewritten.
std::string nfd_text(const explain_answer& answer, std::time_t now, long expiry_seconds);

// X86_64_LEVEL, GOAMD64 and OCI_PLATFORM, one NAME=value line each, safe to
// source in a shell under set -u.
std::string env_text(const explain_answer& answer);

// Any of them, to the answer's stream.
void print_lines_of(const std::string& text);
