#include "coverage.h"

#include <array>
#include <atomic>
#include <cstring>

namespace {

constexpr std::size_t kEdgeBits = 16;
constexpr std::size_t kEdges = std::size_t{1} << kEdgeBits;

// Hit counters of the input running now, indexed by edge. Written without
// synchronisation by whatever instrumented thread runs; only the driver's
// thread reads them, between inputs.
std::array<std::uint8_t, kEdges> g_hits{};
thread_local std::uintptr_t g_previous_block = 0;
std::atomic<bool> g_any_hit{false};

unsigned bucket(std::uint8_t hits) {
  if (hits <= 3) return hits - 1u;  // 1, 2, 3 -> 0, 1, 2
  if (hits < 8) return 3;
  if (hits < 16) return 4;
  if (hits < 32) return 5;
  if (hits < 128) return 6;
  return 7;
}

}  // namespace

// Called by every instrumented basic block. The driver itself is compiled
// without the instrumentation, or this would call itself.
extern "C" __attribute__((no_sanitize_address, visibility("default"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t block = (pc * 0x9E3779B97F4A7C15ull) >> (64 - kEdgeBits);
  std::uint8_t& hits = g_hits[(block ^ g_previous_block) & (kEdges - 1)];
  if (hits != 0xFF) ++hits;
  g_previous_block = block >> 1;  // so that A->B and B->A differ
  if (!g_any_hit.load(std::memory_order_relaxed)) g_any_hit.store(true, std::memory_order_relaxed);
}

namespace tindlewick::fuzz {

CoverageMap::CoverageMap() : seen_(kEdges, 0) {}

void CoverageMap::reset_hits() {
  std::memset(g_hits.data(), 0, g_hits.size());
  g_previous_block = 0;
}

std::size_t CoverageMap::merge_new_features() {
  std::size_t fresh = 0;
  for (std::size_t edge = 0; edge < kEdges; ++edge) {
    const std::uint8_t hits = g_hits[edge];
    if (hits == 0) continue;
    const std::size_t feature = edge * 8 + bucket(hits);
    std::uint8_t& byte = seen_[feature / 8];
    const auto bit = static_cast<std::uint8_t>(1u << (feature % 8));
    if ((byte & bit) == 0) {
      byte |= bit;
      ++fresh;
    }
  }
  features_ += fresh;
  return fresh;
}

bool CoverageMap::instrumented() { return g_any_hit.load(std::memory_order_relaxed); }

}  // namespace tindlewick::fuzz
