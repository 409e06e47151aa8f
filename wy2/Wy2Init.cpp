// Library initialisation.
#include <cstring>
#include <new>

#include "wy2/Wy2.h"

namespace Wy2 {

int wyInitialised = 0;

int Wy2Init() {
  for (int i = 0; i < 8; ++i) n2f[i].length = static_cast<int>(std::strlen(n2f[i].name));
  // The ident counter is an atomic maximum and needs no set-up.
  try {
    Wy2AddSyntInit();
  } catch (const std::bad_alloc&) {
    // Without a table the synthesis answers -1; the library stays uninitialised.
    Wy2Synth_FreeStatic();
    return 1;
  }
  Wy2SdifInit();
  // Set last, so that a failed set-up never leaves a library that claims to be ready.
  wyInitialised = 1;
  return 1;
}

int Wy2InitCond() {
  if (wyInitialised != 0) return 1;
  return Wy2Init();
}

int Wy2DeInit() {
  if (wyInitialised == 0) return 0;
  Wy2Synth_FreeStatic();
  Wy2SdifDeInit();
  wyInitialised = 0;
  return 1;
}

}  // namespace Wy2
