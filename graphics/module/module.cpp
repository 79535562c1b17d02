// The graphics module TORVAqe.DLL: module identity. Its exports are
// listed in TORVAqe.exports.
#include "winplat/module_entry.h"

WINPLAT_MODULE_VERSION(11, 1, 2439, 0)
