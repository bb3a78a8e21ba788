#pragma once

// Included by one source file of each test binary that opens WebKit pages.

// What GTK, WebKit and the libraries under them keep for the life of the process. Their frames have
// no frame pointers, so a stack may end at GLib's allocator (full unwinding deadlocks at thread exit).
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:g_malloc\n";
}
