// Character vectors held as codes into a pool of distinct texts (see
// coded_text.cpp).
#ifndef QUENFOLD_CODED_TEXT_H
#define QUENFOLD_CODED_TEXT_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

// Makes the class known to R; called once, as the library loads.
void register_coded_text(DllInfo* dll);

#endif
