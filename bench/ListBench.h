// `quorin-bench list DIR`: lists a folder as a pane does and compares with `ls -l`.
#pragma once

#include <QString>

namespace ListBench {
int run(const QString &folder);
} // namespace ListBench
