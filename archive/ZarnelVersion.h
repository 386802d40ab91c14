// The library's version, for the preprocessor: ZARNEL_VERSION_MAJOR, _MINOR
// and _PATCH, ZARNEL_VERSION (one number, 10000 * major + 100 * minor + patch)
// and ZARNEL_VERSION_STRING, the text TZarnel::Version() gives when patch is 0.
// The shared library's SONAME carries the major number (libzarnel.so.9).
#pragma once

#define ZARNEL_VERSION_MAJOR 9
#define ZARNEL_VERSION_MINOR 0
#define ZARNEL_VERSION_PATCH 0
#define ZARNEL_VERSION (ZARNEL_VERSION_MAJOR * 10000 + ZARNEL_VERSION_MINOR * 100 + ZARNEL_VERSION_PATCH)
#define ZARNEL_VERSION_STRING "9.0"
