/*
 * Forwards ggml's two OpenBLAS calls, cblas_sgemm and openblas_set_num_threads, to a library
 * opened at run time. Whichever call comes first makes openblas() open the library and resolve
 * both symbols; later calls go straight through the stored pointers. A failure at any step ends in
 * exit_without, so a caller that gets the functions back never has to test them for null.
 */
#include "whisper/blas/openblas_loader.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "whisper/engine_log.h"

namespace tindlewick::whisper::blas {

namespace {

[[noreturn]] void exit_without(const char* library, const char* reason) {
  const std::string text =
      fmt::format("Speech recognition needs {}, which could not be loaded: {}", library, reason);
  auto& log = engine::engine_log();
  log.error("[Whisper] {}", text);
  // std::_Exit flushes no buffers, so both the log and stderr must be flushed by hand or the
  // reason could be lost.
  log.flush();
  std::fprintf(stderr, "tindlewick: %s\n", text.c_str());
  std::fflush(stderr);
  // Other threads may be mid-work; exit runs no destructors under their feet.
  std::_Exit(EXIT_FAILURE);
}

template <typename Function>
Function resolve(void* handle, const char* library, const char* name) {
  // Clears any older error, so that the dlerror text read below belongs to this dlsym call.
  dlerror();
  void* found = dlsym(handle, name);
  if (found == nullptr) {
    const char* reason = dlerror();
    exit_without(library, reason != nullptr ? reason : fmt::format("{} is missing", name).c_str());
  }
  return reinterpret_cast<Function>(found);
}

}  // namespace

OpenBlasFunctions open_openblas_or_exit(const char* library) {
  // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a decode. The handle
  // is not closed, because the resolved pointers must stay valid until the process ends.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    exit_without(library, reason != nullptr ? reason : "dlopen failed");
  }
  OpenBlasFunctions functions;
  functions.sgemm = resolve<decltype(functions.sgemm)>(handle, library, "cblas_sgemm");
  functions.set_num_threads =
      resolve<decltype(functions.set_num_threads)>(handle, library, "openblas_set_num_threads");
  return functions;
}

const OpenBlasFunctions& openblas() {
  static const OpenBlasFunctions functions = open_openblas_or_exit(kOpenBlasLibrary);
  return functions;
}

}  // namespace tindlewick::whisper::blas

// The definitions ggml's BLAS backend links against. Their declarations come
// from OpenBLAS's cblas.h, so a signature that differs fails to compile.
extern "C" {

__attribute__((visibility("hidden"))) void cblas_sgemm(
    OPENBLAS_CONST enum CBLAS_ORDER Order, OPENBLAS_CONST enum CBLAS_TRANSPOSE TransA,
    OPENBLAS_CONST enum CBLAS_TRANSPOSE TransB, OPENBLAS_CONST blasint M, OPENBLAS_CONST blasint N,
    OPENBLAS_CONST blasint K, OPENBLAS_CONST float alpha, OPENBLAS_CONST float* A, OPENBLAS_CONST blasint lda,
    OPENBLAS_CONST float* B, OPENBLAS_CONST blasint ldb, OPENBLAS_CONST float beta, float* C,
    OPENBLAS_CONST blasint ldc) {
  tindlewick::whisper::blas::openblas().sgemm(Order, TransA, TransB, M, N, K, alpha, A, lda, B, ldb, beta, C,
                                              ldc);
}

__attribute__((visibility("hidden"))) void openblas_set_num_threads(int num_threads) {
  tindlewick::whisper::blas::openblas().set_num_threads(num_threads);
}

}  // extern "C"
