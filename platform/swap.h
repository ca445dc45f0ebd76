// Swap interval of the window's context; the driver decides whether it can be changed.
#pragma once

// Any non-zero flag asks for interval 1, zero for 0. Does nothing where unsupported.
void setSwapInterval(int flag);
