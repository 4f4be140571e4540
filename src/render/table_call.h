// How the renderers call through their kernel tables.
#pragma once

// Calls through a table. Clang's function-type sanitizer would check every indirect call with
// a handler that only its C++ runtime carries, and the library is linked into C programs too;
// the tables hold functions of exactly the declared types, so the check is left out here.
#if defined(__clang__)
#define MELLARIN_TABLE_CALL __attribute__((no_sanitize("function")))
#else
#define MELLARIN_TABLE_CALL
#endif
