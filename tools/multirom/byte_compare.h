#pragma once
// The compare kernels of the analyser: equal bytes of two stretches, counted 64 bytes a
// step with AVX-512 or 32 with AVX2 where the processor has them (chosen once, at
// start-up), 16 a step in portable code elsewhere.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

// Equal bytes of a and b over n bytes.
std::size_t CountEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
// Equal bytes of `a` against each of the four stretches `b[0..3]`, n bytes each, into
// equal[0..3]: a's bytes are loaded once for all four.
void CountEqual4(const std::uint8_t* a, const std::uint8_t* const* b, std::size_t n,
                 std::size_t* equal);
// Bytes of `a` equal to `value`, over n bytes.
std::size_t CountValue(const std::uint8_t* a, std::uint8_t value, std::size_t n);
// The same as CountEqual, but gives up (returns a value below `needed`) as soon as the
// bytes left cannot bring the count to `needed`.
std::size_t CountEqualAtLeast(const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                              std::size_t needed);

enum class CompareLevel { kPortable, kAvx2, kAvx512 };
// The levels this processor runs, the fastest last: the one used from the start.
std::vector<CompareLevel> CompareLevels();
// Another of them, for tests that try every kernel; while no search runs.
void UseCompareLevel(CompareLevel level);

}  // namespace kestrel
