// The 45 stars that twinkle inside the opening's core.
#pragma once

#include "PluginEditor.h"

#include <vector>

// The same stars in every editor on every machine: Park-Miller minimal
// standard from seed 7, spread over a disc of radius 53 about the core's
// centre. Message thread (the editor's constructor).
std::vector<VorluneEditor::Star> makeStarField();
