#pragma once
// The plain search, the yardstick of the fast one: the tests compare their rows and
// the benchmark their times. Not part of the program.

#include "tools/multirom/analyser.h"

namespace kestrel::test {

// One game after the other in name order, one window after the other read from the
// dump file and compared in full; then a stable sort on (begin, rank) of the grid's
// texts. Counts, unreadable games and progress as Analyse has them.
void AnalyseReference(const AnalyseRequest& request, AnalyseResult& result,
                      Progress* progress = nullptr);

}  // namespace kestrel::test
