// The job processor module MELSKOqe.DLL: module identity. Its exports are
// listed in MELSKOqe.exports.
#include "winplat/module_entry.h"

WINPLAT_MODULE_VERSION(11, 1, 2439, 0)
