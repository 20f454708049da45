// Deleting the current page (being built).
#include "form1.h"

void Form1::ShockwaveFlash5_Activate() {}
