// Points LeakSanitizer at the suppressions for Qt's own leaks; included by one source file of
// each test program that starts Qt.
#pragma once

extern "C" const char* __lsan_default_options() { return "suppressions=" KV_QT_LEAK_SUPPRESSIONS; }
