#pragma once
// OpenBLAS, opened when the engine first multiplies matrices rather than when
// the program starts.
//
// ggml's BLAS backend calls two OpenBLAS functions, cblas_sgemm and
// openblas_set_num_threads. The program defines both itself (with OpenBLAS's
// own signatures, checked against its cblas.h) and forwards each call to
// libopenblas.so.0, opened with dlopen at the first call. So neither the
// program nor a test needs the library at start-up: loading it (with gfortran
// and quadmath) and its constructor, which starts OpenBLAS's thread pool, cost
// nothing until the first decode.
//
// The two definitions are hidden, so the program never exports them: the
// library, once open, binds its own calls to its own functions.

#include <cblas.h>

namespace tindlewick::whisper::blas {

// The library every call forwards to.
inline constexpr const char* kOpenBlasLibrary = "libopenblas.so.0";

// The functions the program forwards to, resolved in one library.
struct OpenBlasFunctions {
  decltype(&cblas_sgemm) sgemm = nullptr;
  decltype(&openblas_set_num_threads) set_num_threads = nullptr;
};

// Opens `library` and resolves both functions in it. When the library cannot
// be opened or lacks either function, logs at error with dlerror's text,
// writes the reason to stderr and ends the process with EXIT_FAILURE: the
// engine cannot compute without them, just as the program could not start
// when it was linked against the library. Any thread.
OpenBlasFunctions open_openblas_or_exit(const char* library);

// The process's functions, from kOpenBlasLibrary: opened at the first call,
// once, whichever threads race to it; later calls only read. Any thread.
const OpenBlasFunctions& openblas();

}  // namespace tindlewick::whisper::blas
