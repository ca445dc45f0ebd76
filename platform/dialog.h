// A modal information box owned by the viewer window: the text split into lines at carriage
// returns, an OK button; the viewer takes no input until it is dismissed (OK, Return, Escape
// or closing it). Returns when dismissed.
#pragma once

void showMessageBox(const char* caption, const char* text);
