// ZARNEL_API marks what the shared library libzarnel.so exports: the public
// classes and routines. The library is built with hidden visibility, so that
// everything else (the coders' tables, the operations' building blocks) stays
// inside it. In the static libraries and in programs the mark does nothing.
#pragma once

// ZARNEL_INTERNAL keeps a class nested in an exported one (which would take
// its visibility) inside the library.
#if defined(__GNUC__) || defined(__clang__)
#define ZARNEL_API __attribute__((visibility("default")))
#define ZARNEL_INTERNAL __attribute__((visibility("hidden")))
#else
#define ZARNEL_API
#define ZARNEL_INTERNAL
#endif
