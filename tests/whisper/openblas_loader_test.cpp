// The program's own cblas_sgemm and openblas_set_num_threads, which open
// OpenBLAS at the first call: they compute what OpenBLAS computes, the library
// is not mapped before that call, and a library that cannot serve stops the
// process with a message that names it.
#include "whisper/blas/openblas_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tindlewick::whisper::blas {
namespace {

bool openblas_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libopenblas") != std::string::npos) return true;
  }
  return false;
}

struct Shape {
  CBLAS_ORDER order;
  CBLAS_TRANSPOSE trans_a;
  CBLAS_TRANSPOSE trans_b;
  int m, n, k;
  float alpha, beta;
};

// Element (row, column) of a matrix of `rows` x `cols` stored in `order`
// with leading dimension `ld`.
float at(const std::vector<float>& x, CBLAS_ORDER order, int ld, int row, int col) {
  return order == CblasRowMajor ? x[std::size_t(row) * ld + col] : x[std::size_t(col) * ld + row];
}

// C = alpha * op(A) * op(B) + beta * C, one element at a time.
std::vector<float> reference_sgemm(const Shape& s, const std::vector<float>& a, int lda,
                                   const std::vector<float>& b, int ldb, std::vector<float> c, int ldc) {
  for (int i = 0; i < s.m; ++i) {
    for (int j = 0; j < s.n; ++j) {
      double sum = 0.0;
      for (int p = 0; p < s.k; ++p) {
        const float x = s.trans_a == CblasNoTrans ? at(a, s.order, lda, i, p) : at(a, s.order, lda, p, i);
        const float y = s.trans_b == CblasNoTrans ? at(b, s.order, ldb, p, j) : at(b, s.order, ldb, j, p);
        sum += double(x) * double(y);
      }
      float& out = s.order == CblasRowMajor ? c[std::size_t(i) * ldc + j] : c[std::size_t(j) * ldc + i];
      out = float(s.alpha * sum + double(s.beta) * double(out));
    }
  }
  return c;
}

std::vector<float> filled(std::size_t n, int seed) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = float(int((i * 37 + seed * 11) % 19) - 9) / 8.0f;
  return out;
}

TEST(OpenBlasLoader, SgemmMatchesAReferenceForEveryLayout) {
  const std::vector<Shape> shapes = {
      {CblasRowMajor, CblasNoTrans, CblasNoTrans, 3, 4, 5, 1.0f, 0.0f},
      {CblasRowMajor, CblasNoTrans, CblasTrans, 7, 2, 9, 0.5f, 1.0f},
      {CblasRowMajor, CblasTrans, CblasNoTrans, 1, 6, 3, -2.0f, 0.25f},
      {CblasRowMajor, CblasTrans, CblasTrans, 5, 5, 1, 1.5f, -1.0f},
      {CblasColMajor, CblasNoTrans, CblasNoTrans, 4, 3, 6, 1.0f, 0.5f},
      {CblasColMajor, CblasTrans, CblasNoTrans, 64, 33, 17, 0.75f, 0.0f},
      {CblasColMajor, CblasNoTrans, CblasTrans, 2, 70, 40, 1.0f, 2.0f},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << "order " << s.order << " trans " << s.trans_a << "/" << s.trans_b
                                    << " " << s.m << "x" << s.n << "x" << s.k << " alpha " << s.alpha
                                    << " beta " << s.beta);
    // Rows and columns of each operand as stored; leading dimensions one
    // wider than needed, so a stride mistake shows.
    const bool row_major = s.order == CblasRowMajor;
    const int a_rows = s.trans_a == CblasNoTrans ? s.m : s.k;
    const int a_cols = s.trans_a == CblasNoTrans ? s.k : s.m;
    const int b_rows = s.trans_b == CblasNoTrans ? s.k : s.n;
    const int b_cols = s.trans_b == CblasNoTrans ? s.n : s.k;
    const int lda = (row_major ? a_cols : a_rows) + 1;
    const int ldb = (row_major ? b_cols : b_rows) + 1;
    const int ldc = (row_major ? s.n : s.m) + 1;
    const auto a = filled(std::size_t(lda) * (row_major ? a_rows : a_cols), 1);
    const auto b = filled(std::size_t(ldb) * (row_major ? b_rows : b_cols), 2);
    auto c = filled(std::size_t(ldc) * (row_major ? s.m : s.n), 3);
    const auto expected = reference_sgemm(s, a, lda, b, ldb, c, ldc);

    cblas_sgemm(s.order, s.trans_a, s.trans_b, s.m, s.n, s.k, s.alpha, a.data(), lda, b.data(), ldb, s.beta,
                c.data(), ldc);

    ASSERT_EQ(c.size(), expected.size());
    for (std::size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], expected[i], 1e-4f) << "element " << i;
  }
}

TEST(OpenBlasLoaderDeathTest, OpensTheLibraryOnlyAtTheFirstCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process: nothing in it has multiplied yet.
  EXPECT_EXIT(
      {
        const bool before = openblas_mapped();
        openblas_set_num_threads(1);
        const bool after = openblas_mapped();
        std::fprintf(stderr, "mapped before %d after %d\n", before, after);
        std::_Exit(!before && after ? 0 : 1);
      },
      testing::ExitedWithCode(0), "mapped before 0 after 1");
}

TEST(OpenBlasLoaderDeathTest, StopsWithAMessageNamingALibraryThatCannotServe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* library;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"libtindlewick-no-such-blas.so.0",
       "Speech recognition needs libtindlewick-no-such-blas.so.0, which could not be loaded: "
       "libtindlewick-no-such-blas.so.0: cannot open shared object file"},
      // A library that opens but has no BLAS in it.
      {"libm.so.6",
       "Speech recognition needs libm.so.6, which could not be loaded: .*undefined symbol: cblas_sgemm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    EXPECT_EXIT(open_openblas_or_exit(c.library), testing::ExitedWithCode(EXIT_FAILURE), c.message);
  }
}

}  // namespace
}  // namespace tindlewick::whisper::blas
