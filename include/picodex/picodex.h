// Everything a host needs to drive the plug-in.
#ifndef PICODEX_PICODEX_H_
#define PICODEX_PICODEX_H_

#include "picodex/com_ptr.h"
#include "picodex/guids.h"
#include "picodex/interfaces.h"
#include "picodex/types.h"

#endif  // PICODEX_PICODEX_H_
