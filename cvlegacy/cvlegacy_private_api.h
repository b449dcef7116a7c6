#ifndef CVLEGACY_PRIVATE_API_H
#define CVLEGACY_PRIVATE_API_H

// Marks the calls of the layer's own headers that inkflip and snapreel use.
// The programs link the shared library where it is built, so these are
// exported too, under the version node CVLEGACY_PRIVATE_0.1 of
// cmake/cvlegacy.map: no part of the public ABI (their headers are not
// installed), and free to change with any release. Without effect in the
// static library.
#if defined(__GNUC__) || defined(__clang__)
#define CVLEGACY_PRIVATE_API __attribute__((visibility("default")))
#else
#define CVLEGACY_PRIVATE_API
#endif

#endif
