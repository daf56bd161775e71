// Sanitizer suppressions for the system's display libraries: they keep
// caches (font lists, type registries, bus connections) until the process
// ends, and their own threads share data in ways the thread checker cannot
// see, since they are not built with it. Include in exactly one file of each
// program that runs wx.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libdbus-1.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libatk-bridge-2.0.so\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "called_from_lib:libfontconfig.so\n"
           "called_from_lib:libdbus-1.so\n"
           "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libfontconfig.so\n"
           "race:libgtk-3.so\n"
           "race:libgdk-3.so\n"
           "race:libpango-1.0.so\n"
           "race:libcairo.so\n"
           "race:libdbus-1.so\n"
           "deadlock:libglib-2.0.so\n"
           "mutex:libgdk-3.so\n"
           "mutex:libglib-2.0.so\n"
           "mutex:libgtk-3.so\n";
}
