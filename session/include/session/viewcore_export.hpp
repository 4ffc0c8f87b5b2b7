#pragma once
// Marks the functions that libviewcore.so exports; everything else stays inside the library.
#define VIEWCORE_API extern "C" __attribute__((visibility("default")))
