// Every feature class, for the core's own sources that call into them.
#pragma once

#include "Features/Archives/Archives.h"
#include "Features/Editor/Editor.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Gallery/Gallery.h"
#include "Features/Navigation/Navigation.h"
#include "Features/Viewer/Viewer.h"
