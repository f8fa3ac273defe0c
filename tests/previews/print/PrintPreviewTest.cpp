// The print preview window, its dialogs and the printing functions, driven offscreen.
