// Swap interval through GLX_EXT_swap_control or GLX_MESA_swap_control, used only when the
// extension is listed for the screen (a non-null function pointer proves nothing under glvnd).
#pragma once

// Any non-zero flag asks for interval 1, zero for 0. Does nothing without the extension.
void setSwapInterval(int flag);
