// What libquorlin.so exports: everything else in the library is hidden.
#pragma once

#define JOV_EXPORT __attribute__((visibility("default")))
// A member of an exported class that stays inside the library.
#define JOV_HIDDEN __attribute__((visibility("hidden")))
