/*
 * Counts equal bytes through a table of three function pointers, which the public functions call
 * without any further test. The table is filled during static initialisation with the fastest set
 * the processor supports, and UseCompareLevel replaces it as a whole. All sets give the same
 * counts and differ only in how many bytes they take per step and how they treat the tail.
 * CountEqualAtLeast builds on CountEqual, block by block, to stop early. Code that runs in another
 * file's static initialisation must not rely on the table being filled yet.
 */
#include "tools/multirom/byte_compare.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>

namespace kestrel {
namespace {

std::size_t CountEqualPortable(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  // Sixteen byte counters, emptied before they can wrap: the compiler keeps them in
  // one vector register and compares 16 bytes a step.
  constexpr std::size_t kLanes = 16;
  // A counter grows by at most 1 a step, so 255 steps still fit in a byte, while a 256th could
  // bring it back to 0.
  constexpr std::size_t kMaxSteps = 255;
  std::size_t total = 0;
  std::size_t i = 0;
  while (n - i >= kLanes) {
    // For n = 5000 the first round takes 255 steps (4080 bytes) and the second 57 (912 bytes),
    // which leaves 8 bytes for the plain loop at the end.
    const std::size_t steps = std::min((n - i) / kLanes, kMaxSteps);
    std::uint8_t lanes[kLanes] = {};
    for (std::size_t s = 0; s < steps; ++s, i += kLanes)
      for (std::size_t j = 0; j < kLanes; ++j)
        lanes[j] = static_cast<std::uint8_t>(lanes[j] + (a[i + j] == b[i + j]));
    for (std::size_t j = 0; j < kLanes; ++j) total += lanes[j];
  }
  for (; i < n; ++i) total += a[i] == b[i];
  return total;
}

#if defined(__x86_64__)
// The 32 byte counters of `counts`, added up.
__attribute__((target("avx2"))) inline std::size_t SumBytes(__m256i counts) {
  // The sum of absolute differences from zero is the plain sum of the bytes, delivered as four
  // 64-bit totals of 8 bytes each. Even with all counters at 255 the result is just 8160.
  const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
  return static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                  _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
}

// 32 bytes a step; the byte counters are summed before 255 steps can wrap them.
__attribute__((target("avx2"))) std::size_t CountEqualAvx2(const std::uint8_t* a,
                                                           const std::uint8_t* b, std::size_t n) {
  std::size_t total = 0;
  std::size_t i = 0;
  const __m256i zero = _mm256_setzero_si256();
  while (n - i >= 32) {
    const std::size_t steps = std::min<std::size_t>((n - i) / 32, 255);
    __m256i counts = zero;
    for (std::size_t s = 0; s < steps; ++s, i += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
      // The compare yields 0xFF, that is -1, for each equal byte, so subtracting it adds 1 to that
      // byte's counter.
      counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(x, y));
    }
    total += SumBytes(counts);
  }
  // Fewer than 32 bytes are left here, so the portable code makes at most one step of 16 and then
  // goes byte by byte.
  return total + CountEqualPortable(a + i, b + i, n - i);
}
#endif

// One game's bytes against four windows: the game's bytes are loaded once for all.
void CountEqual4Portable(const std::uint8_t* a, const std::uint8_t* const* b, std::size_t n,
                         std::size_t* equal) {
  // Four separate passes over `a`, with the same results as the vector versions.
  for (int k = 0; k < 4; ++k) equal[k] = CountEqualPortable(a, b[k], n);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void CountEqual4Avx2(const std::uint8_t* a,
                                                     const std::uint8_t* const* b, std::size_t n,
                                                     std::size_t* equal) {
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  // The totals are added to after each round and again for the tail, so they have to start at
  // zero, whatever the caller's array held.
  for (int k = 0; k < 4; ++k) equal[k] = 0;
  while (n - i >= 32) {
    const std::size_t steps = std::min<std::size_t>((n - i) / 32, 255);
    // One set of counters for each stretch; all four take the same steps, so a single limit of 255
    // protects them all.
    __m256i c0 = zero, c1 = zero, c2 = zero, c3 = zero;
    for (std::size_t s = 0; s < steps; ++s, i += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
      c0 = _mm256_sub_epi8(
          c0, _mm256_cmpeq_epi8(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[0] + i))));
      c1 = _mm256_sub_epi8(
          c1, _mm256_cmpeq_epi8(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[1] + i))));
      c2 = _mm256_sub_epi8(
          c2, _mm256_cmpeq_epi8(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[2] + i))));
      c3 = _mm256_sub_epi8(
          c3, _mm256_cmpeq_epi8(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[3] + i))));
    }
    equal[0] += SumBytes(c0);
    equal[1] += SumBytes(c1);
    equal[2] += SumBytes(c2);
    equal[3] += SumBytes(c3);
  }
  for (int k = 0; k < 4; ++k) equal[k] += CountEqualPortable(a + i, b[k] + i, n - i);
}
#endif

std::size_t CountValuePortable(const std::uint8_t* a, std::uint8_t value, std::size_t n) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += a[i] == value;
  return total;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t CountValueAvx2(const std::uint8_t* a,
                                                           std::uint8_t value, std::size_t n) {
  // The cast changes only the type: a value of 0xFF keeps its bits and still matches bytes of
  // 0xFF, since the compare looks at equality alone.
  const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
  std::size_t total = 0;
  std::size_t i = 0;
  while (n - i >= 32) {
    const std::size_t steps = std::min<std::size_t>((n - i) / 32, 255);
    __m256i counts = _mm256_setzero_si256();
    for (std::size_t s = 0; s < steps; ++s, i += 32)
      counts = _mm256_sub_epi8(
          counts,
          _mm256_cmpeq_epi8(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i))));
    total += SumBytes(counts);
  }
  return total + CountValuePortable(a + i, value, n - i);
}

// AVX-512: 64 bytes a step, the equal bytes as bits of a mask and counted by popcount.
#define KESTREL_AVX512 __attribute__((target("avx512f,avx512bw,popcnt")))

KESTREL_AVX512 inline __m512i Load64(const std::uint8_t* p) {
  return _mm512_loadu_si512(reinterpret_cast<const void*>(p));
}

// The tail under 64 bytes, as a masked load of the bytes that are there.
KESTREL_AVX512 inline __mmask64 TailMask(std::size_t left) {
  // Shifting a 64-bit mask by 64 is undefined, so a full step is handled apart. With 3 bytes left
  // the mask is binary 111.
  return left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
}

KESTREL_AVX512 std::size_t CountEqualAvx512(const std::uint8_t* a, const std::uint8_t* b,
                                            std::size_t n) {
  std::size_t total = 0;
  std::size_t i = 0;
  // The popcount goes straight into a wide total, so no limit on the number of steps is needed as
  // in the byte-counter versions.
  for (; n - i >= 64; i += 64)
    total += static_cast<std::size_t>(
        _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(Load64(a + i), Load64(b + i))));
  if (i < n) {
    const __mmask64 m = TailMask(n - i);
    // The masked load does not touch memory past the end and puts zeros there. The compare needs
    // the mask too: those zeros are equal in both vectors and would otherwise be counted as
    // matches.
    total += static_cast<std::size_t>(_mm_popcnt_u64(_mm512_mask_cmpeq_epi8_mask(
        m, _mm512_maskz_loadu_epi8(m, a + i), _mm512_maskz_loadu_epi8(m, b + i))));
  }
  return total;
}

KESTREL_AVX512 void CountEqual4Avx512(const std::uint8_t* a, const std::uint8_t* const* b,
                                      std::size_t n, std::size_t* equal) {
  std::uint64_t e0 = 0, e1 = 0, e2 = 0, e3 = 0;
  std::size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const __m512i x = Load64(a + i);
    e0 += _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(x, Load64(b[0] + i)));
    e1 += _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(x, Load64(b[1] + i)));
    e2 += _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(x, Load64(b[2] + i)));
    e3 += _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(x, Load64(b[3] + i)));
  }
  if (i < n) {
    const __mmask64 m = TailMask(n - i);
    const __m512i x = _mm512_maskz_loadu_epi8(m, a + i);
    e0 += _mm_popcnt_u64(_mm512_mask_cmpeq_epi8_mask(m, x, _mm512_maskz_loadu_epi8(m, b[0] + i)));
    e1 += _mm_popcnt_u64(_mm512_mask_cmpeq_epi8_mask(m, x, _mm512_maskz_loadu_epi8(m, b[1] + i)));
    e2 += _mm_popcnt_u64(_mm512_mask_cmpeq_epi8_mask(m, x, _mm512_maskz_loadu_epi8(m, b[2] + i)));
    e3 += _mm_popcnt_u64(_mm512_mask_cmpeq_epi8_mask(m, x, _mm512_maskz_loadu_epi8(m, b[3] + i)));
  }
  // The results are stored once, after the tail, so the earlier contents of the array do not
  // matter.
  equal[0] = e0;
  equal[1] = e1;
  equal[2] = e2;
  equal[3] = e3;
}

KESTREL_AVX512 std::size_t CountValueAvx512(const std::uint8_t* a, std::uint8_t value,
                                            std::size_t n) {
  const __m512i v = _mm512_set1_epi8(static_cast<char>(value));
  std::size_t total = 0;
  std::size_t i = 0;
  for (; n - i >= 64; i += 64)
    total += static_cast<std::size_t>(_mm_popcnt_u64(_mm512_cmpeq_epi8_mask(v, Load64(a + i))));
  if (i < n) {
    const __mmask64 m = TailMask(n - i);
    // Without the mask on the compare, a search for the value 0 would also count the zeros that
    // the load puts past the end.
    total += static_cast<std::size_t>(
        _mm_popcnt_u64(_mm512_mask_cmpeq_epi8_mask(m, v, _mm512_maskz_loadu_epi8(m, a + i))));
  }
  return total;
}
#undef KESTREL_AVX512
#endif

// The three pointers are set together, so one level serves all the calls.
struct Kernels {
  std::size_t (*equal)(const std::uint8_t*, const std::uint8_t*, std::size_t);
  void (*equal4)(const std::uint8_t*, const std::uint8_t* const*, std::size_t, std::size_t*);
  std::size_t (*value)(const std::uint8_t*, std::uint8_t, std::size_t);
};

// The level is not checked against the processor. Only those returned by CompareLevels may be
// passed, as the vector functions are compiled for their instruction sets whatever the rest of the
// program is built for. Levels without a case in this build get the portable set.
Kernels KernelsOf(CompareLevel level) {
  switch (level) {
#if defined(__x86_64__)
    case CompareLevel::kAvx512:
      return {&CountEqualAvx512, &CountEqual4Avx512, &CountValueAvx512};
    case CompareLevel::kAvx2:
      return {&CountEqualAvx2, &CountEqual4Avx2, &CountValueAvx2};
#endif
    default:
      return {&CountEqualPortable, &CountEqual4Portable, &CountValuePortable};
  }
}

// Set once at start-up; tests try each level the processor runs.
Kernels kernels = KernelsOf(CompareLevels().back());

}  // namespace

std::vector<CompareLevel> CompareLevels() {
  // The order is part of the contract: the start-up choice takes the last entry, and the portable
  // level guarantees that there is one.
  std::vector<CompareLevel> levels = {CompareLevel::kPortable};
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) levels.push_back(CompareLevel::kAvx2);
  // All three features named in the target attribute of the AVX-512 functions are tested, since
  // the byte compares need avx512bw and the counting needs popcnt.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("popcnt"))
    levels.push_back(CompareLevel::kAvx512);
#endif
  return levels;
}

void UseCompareLevel(CompareLevel level) {
  // A plain assignment without a lock, so no other thread may be counting at the same time.
  kernels = KernelsOf(level);
}

std::size_t CountEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return kernels.equal(a, b, n);
}

void CountEqual4(const std::uint8_t* a, const std::uint8_t* const* b, std::size_t n,
                 std::size_t* equal) {
  kernels.equal4(a, b, n, equal);
}

std::size_t CountValue(const std::uint8_t* a, std::uint8_t value, std::size_t n) {
  return kernels.value(a, value, n);
}

std::size_t CountEqualAtLeast(const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                              std::size_t needed) {
  // More matches than bytes are impossible; leaving here also keeps the subtraction below from
  // wrapping.
  if (needed > n) return 0;
  constexpr std::size_t kBlock = 512;
  const std::size_t spare = n - needed;  // mismatches the window can afford
  std::size_t equal = 0;
  for (std::size_t i = 0; i < n;) {
    const std::size_t step = std::min(kBlock, n - i);
    equal += CountEqual(a + i, b + i, step);
    i += step;
    // i - equal is the number of mismatches so far. With n = 2048 and needed = 2000 the spare is
    // 48; a first block with 460 equal bytes has 52 mismatches, so 460 is returned. Such a partial
    // count is always below `needed`, which makes it good for that test but not as the true count.
    // Testing once per block leaves the kernels 512 bytes at a time.
    if (i - equal > spare) return equal;
  }
  return equal;
}

}  // namespace kestrel
