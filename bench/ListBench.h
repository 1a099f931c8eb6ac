// `quorin-bench list DIR`: lists a folder as a pane does and compares with `ls -l`.
#pragma once

#include <QString>

namespace ListBench {
int run(const QString &folder);
// The milliseconds `ls -l` takes on the folder; negative when it fails.
double lsMilliseconds(const QString &folder);
} // namespace ListBench
