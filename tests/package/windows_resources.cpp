// Reads a program's resources as Windows does for its Properties dialog and
// its loader: the version resource's fixed version and strings, and the
// application manifest.   windows_resources PROGRAM.exe
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

const wchar_t* const string_names[] = {L"CompanyName",  L"FileDescription", L"FileVersion",
                                       L"InternalName", L"LegalCopyright",  L"OriginalFilename",
                                       L"ProductName",  L"ProductVersion"};

// Only a version resource that is absent or can't be read makes this false; a missing string is
// printed as such and still counts as success.
bool print_version(const wchar_t* program) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
  if (size == 0) {
    printf("no version resource (error %lu)\n", GetLastError());
    return false;
  }
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(program, 0, size, data.data())) {
    printf("unreadable version resource\n");
    return false;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query returns a pointer into data rather than a copy, so data must outlive fixed and,
  // below, value.
  if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    // Each DWORD packs two parts, high word first: 0x00010002 and 0x00030004 print as 1.2.3.4.
    printf("fixed file version: %u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
           unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
           unsigned{LOWORD(fixed->dwFileVersionLS)});
  }
  for (const wchar_t* name : string_names) {
    wchar_t path[128];
    // The strings are looked up under one table only, language 0409 (US English) with code page
    // 04b0 (Unicode); strings stored under another are reported missing.
    swprintf(path, 128, L"\\StringFileInfo\\040904b0\\%ls", name);
    wchar_t* value = nullptr;
    if (VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&value), &length) && value) {
      printf("%ls: %ls\n", name, value);
    } else {
      printf("%ls: (missing)\n", name);
    }
  }
  return true;
}

bool print_manifest(const wchar_t* program) {
  // Mapped as data, the program runs none of its code.
  HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    printf("cannot load the program as data (error %lu)\n", GetLastError());
    return false;
  }
  // Type 24 is RT_MANIFEST, and ID 1 is the one used for an executable's own manifest.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const char* text = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (text == nullptr) {
    printf("no manifest\n");
    FreeLibrary(module);
    return false;
  }
  // Resource bytes carry no promised terminator, so the size bounds the print; text points into
  // the module, which must stay loaded until then.
  printf("manifest:\n%.*s\n", static_cast<int>(SizeofResource(module, found)), text);
  FreeLibrary(module);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    printf("usage: windows_resources PROGRAM.exe\n");
    return 2;
  }
  // Both calls run before the results are combined, so a missing version doesn't suppress the
  // manifest's output.
  const bool version = print_version(argv[1]);
  const bool manifest = print_manifest(argv[1]);
  return version && manifest ? 0 : 1;
}
