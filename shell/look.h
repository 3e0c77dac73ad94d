#pragma once
// The black look of the program: one style and palette for every standard control.

class QApplication;

namespace kestrel {

void ApplyLook(QApplication& app);

}  // namespace kestrel
