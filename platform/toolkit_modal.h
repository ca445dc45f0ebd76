// Between the freeglut glue and the modal information box: both live in the shell and share
// one freeglut session, one main window and one event wait.
#pragma once

// The viewer window is still open (it has not been closed by the window system).
bool tkMainWindowOpen();
// The viewer stops taking input and the window-system close of another window no longer
// ends the loop; the picture on screen is kept so it can be put back.
void tkBeginModal();
// Input flows again, the close action is restored and the kept picture is presented again
// (nothing is redrawn, so the overlay shows the same figures as before).
void tkEndModal();
// Blocks until the X connection has an event to read (or has one buffered already).
void tkWaitForEvents();
