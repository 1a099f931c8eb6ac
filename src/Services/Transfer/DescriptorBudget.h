// How many folders a transfer holds open at once. Each open folder is a file descriptor, and a
// process has only as many as its open-file limit allows (ulimit -n): a copy shares out what the
// limit leaves among its helpers and folders, and a walk down a deep tree keeps only the upper
// part of its way open, coming back up through "..".
#pragma once

#include <sys/stat.h>

namespace DescriptorBudget {

struct Share {
    int helpers = 0; // helper jobs beside the calling thread
    int folders = 0; // folders held open at once, at least 3
};

// What a transfer that would use `helpers` helper jobs may use now: fewer helpers and folders
// where the process has few descriptors left, some always left to the program's other work.
Share forTransfer(int helpers);

// How many folders of its way down a walk keeps open; deeper ones it opens again from below.
constexpr int keptDepth = 8;

// Opens the folder that holds the open folder `child` again, when it is still the folder
// `expected` was taken of (device and inode): a walk's way back up that needs no descriptor
// while it is below. -1 with errno set otherwise (ENOENT when another folder is there now).
int openParent(int child, const struct stat &expected);

} // namespace DescriptorBudget
