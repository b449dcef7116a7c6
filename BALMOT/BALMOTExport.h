#ifndef BALMOT_EXPORT_H
#define BALMOT_EXPORT_H

/// @file
/// The mark of the library's exported operations.

/// @def BALMOT_API
/// Marks the library's public operations. The shared library is built with
/// hidden visibility: only what carries BALMOT_API is exported, and the
/// library's own helpers stay internal. Without effect in the static library.
#if defined(__GNUC__) || defined(__clang__)
#define BALMOT_API __attribute__((visibility("default")))
#else
#define BALMOT_API
#endif

#endif
