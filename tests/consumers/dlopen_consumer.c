/* Loads the shared library at run time, as a plugin host or another
 * language's runtime does, and asks every function of its C interface:
 *   dlopen_consumer LIBRARY
 * One line of answers, for the test to compare with the report's. */
#include <dlfcn.h>
#include <stdio.h>

/* Stringizes the name, so ASK(int_of_void, x86_64_level) declares a local x86_64_level holding the
   address of avx_report_x86_64_level. It expects a handle named library in scope, and a failed
   lookup leaves the pointer NULL. */
#define ASK(type, name) type name = (type)dlsym(library, "avx_report_" #name)

/* dlsym returns a plain void*, so these types must match the library's signatures exactly: the
   compiler cannot check the cast. */
typedef int (*int_of_void)(void);
typedef int (*int_of_int)(int);
typedef void (*void_of_int)(int);
typedef const char* (*name_of_int)(int);
typedef const char* (*name_of_void)(void);
typedef void (*set_stream)(FILE*);
typedef void (*set_callback)(void (*)(const char*, void*), void*);

static int lines_seen = 0;
static void count_line(const char* line, void* user) {
  (void)line;
  ++*(int*)user;
}

int main(int argc, char** argv) {
  void* library;
  /* The argument count is tested first, so dlopen runs, and dlerror is asked, only when a path was
     given. RTLD_NOW makes an unresolved function fail here instead of at its first call. */
  if (argc != 2 || (library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) == NULL) {
    fprintf(stderr, "dlopen_consumer: %s\n",
            argc == 2 ? dlerror() : "usage: dlopen_consumer LIBRARY");
    return 2;
  }
  {
    ASK(name_of_void, version);
    ASK(int_of_int, has_cpu_flag);
    ASK(void_of_int, restrict_cpu_flags);
    ASK(name_of_int, cpu_flag_name);
    ASK(int_of_void, haswell_features_available);
    ASK(int_of_void, custom_avx_check);
    ASK(int_of_void, custom_avx2_check);
    ASK(set_stream, set_diagnostics_stream);
    ASK(set_callback, set_diagnostics_callback);
    ASK(int_of_void, x86_64_level);
    ASK(name_of_int, level_name);
    ASK(int_of_int, feature_usable);
    ASK(name_of_int, feature_name);
    ASK(int_of_void, haswell_failing_stage);
    ASK(name_of_int, haswell_stage_name);
    if (!version || !has_cpu_flag || !restrict_cpu_flags || !cpu_flag_name ||
        !haswell_features_available || !custom_avx_check || !custom_avx2_check ||
        !set_diagnostics_stream || !set_diagnostics_callback || !x86_64_level || !level_name ||
        !feature_usable || !feature_name || !haswell_failing_stage || !haswell_stage_name) {
      fprintf(stderr, "dlopen_consumer: a function is missing: %s\n", dlerror());
      dlclose(library);
      return 1;
    }
    /* Installed before the first query, so that a line reported during detection is counted in
       lines_seen. */
    set_diagnostics_callback(count_line, &lines_seen);
    printf(
        "version %s haswell %d avx %d avx2 %d custom_avx %d custom_avx2 %d level %s stage %s "
        "flag %s feature %s usable %d",
        version(), haswell_features_available(), has_cpu_flag(0x200) != 0, has_cpu_flag(0x400) != 0,
        custom_avx_check(), custom_avx2_check(),
        level_name(x86_64_level()) ? level_name(x86_64_level()) : "none",
        haswell_stage_name(haswell_failing_stage()) ? haswell_stage_name(haswell_failing_stage())
                                                    : "none",
        cpu_flag_name(0x400), feature_name(16), feature_usable(16));
    restrict_cpu_flags(-1);
    set_diagnostics_stream(NULL);
    /* Printed by a separate call because C leaves the evaluation order of arguments open: beside
       the queries above, the count could be read too early. */
    printf(" lines %d\n", lines_seen);
  }
  dlclose(library);
  return 0;
}
