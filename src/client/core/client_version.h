#pragma once

// The client's own version ("1.4.6.0" as built): what the update check compares and asks
// with, what the about box shows and what the engine's user agent carries.
//
// A release stamps its version into the built program without building it again: the
// text lives in the section ".kelvora_version" of the program file, 32 bytes, padded with
// NULs (the demo's update packages are made this way: `objcopy --update-section`).
const char* ClientVersion();

// Name and size of the stamp's section.
constexpr char kVersionStampSection[] = ".kelvora_version";
constexpr unsigned kVersionStampSize = 32;
