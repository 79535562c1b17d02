// The page frames of a laid-out sheet as PCL XL: a thin black frame around
// the page's cell and a shadow along its right and bottom edges, drawn in
// sheet units with the page's rotation and scale undone around them.
#pragma once

#include "graphics/render/layout/page_placement.h"

struct PDEV;

// The graphics module's frame writer (the default of SetNupFrameWriter).
int WriteNupFrames(PDEV* device, const NupFrameShapes& shapes);
